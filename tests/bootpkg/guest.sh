# Boot package handed over by the loader: 16 MiB at 0x48000000, which the
# command line first reserves with memmap= (as firmware would list it) and
# the package parameters turn into RAM kept out of the allocator; the
# stand-in loader (qemu's generic loader) put package.txt at its start.
# The stand-in consumer reads it and hands it back in two parts.
. /tests/lib/tap.sh
. ./lib.sh

boot_has "start logged" '^Tavrel Package: start=0x0000000048000000$'
boot_has "size logged" '^Tavrel Package: size=0x01000000$'
boot_has "range accepted with its size" '^Tavrel Package at 0x48000000 - 0x49000000 \(16777216 bytes\)$'
boot_lacks "no invalid-params message" 'invalid params'
# Top-level /proc/iomem entries over the package: RAM only (memmap= alone
# would have left "Reserved" there).
names=$(grep -E '^[0-9a-f]+-[0-9a-f]+ : ' /proc/iomem | while IFS= read -r l; do
	r=${l%% : *}
	[ $((0x${r%-*})) -le $((0x48ffffff)) ] && [ $((0x${r#*-})) -ge $((0x48000000)) ] &&
		echo "${l#* : }"
done | sort -u)
expect_eq "the firmware-reserved range became System RAM" "System RAM" "$names"

check "consumer loads" insmod /modules/bootconsumer.ko
expect_eq "consumer sees the package, every page reserved" \
	"start 0x48000000 end 0x49000000 size 16777216 reserved 4096/4096" \
	"$(head -1 $BC/package)"
check "board-information address published" grep -Eq '^bdinfo 0x[0-9a-f]+$' $BC/package
len=$(wc -c < package.txt)
check "the package holds what the loader placed" sh -c \
	"head -c $len $BC/package_data | cmp -s - package.txt"
expect_eq "package_data is the whole package" 16777216 "$(wc -c < $BC/package_data)"

freed "first half handed back" "0 0x800000" 8192
check "freeing logged with the crash-kernel bounds" sh -c \
	"dmesg | grep -Eq 'free_uvard_mem:[0-9]+ - rd_start 0x[0-9a-f]*48000000 rd_end 0x[0-9a-f]*48800000 crashk_start (0x[0-9a-f]+) crashk_end \\1\$'"
check "page allocator took 8 MiB of uvard memory" sh -c "dmesg | grep -q 'Freeing uvard memory memory: 8192K'"
expect_eq "half of the pages stay reserved" "reserved 2048/4096" \
	"$(head -1 $BC/package | awk '{ print $7, $8 }')"
check "package bytes no longer offered once freeing began" test ! -e $BC/package_data
expect_eq "an overlapping part is refused" EBUSY "$(sysw $BC/free '0x7ff000 0x2000')"
expect_eq "a part past the end is refused" ERANGE "$(sysw $BC/free '0x800000 0x801000')"
freed "second half handed back" "0x800000 0x800000" 8192
expect_eq "globals unchanged after freeing" \
	"start 0x48000000 end 0x49000000 size 16777216 reserved 0/4096" \
	"$(head -1 $BC/package)"
check "consumer unloads" rmmod bootconsumer

kunit_builtin tavrel_boot
