# lcburn (the line-card flash RAM disk and programmer) against line-card
# FPGAs of both SPI engine generations on the simulated board: the disk
# "vcda1", its geometry and bounds, the addresses it accepts, the
# accessors looked up from whichever CPLD module is loaded, nothing
# erased at load, and the image programmed into every listed card at
# unload, sector by sector, read back from each card's flash.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
SB=$DBG/simboard
F=$DBG/lcflashmodel
IO=./vcd_io
IMG=28311552
SECT=65536

mark() { echo "lcburn-test-$1" > /dev/kmsg; }
since() { dmesg | sed -n "/lcburn-test-$1\$/,\$p"; }
logged() { since "$1" | grep -qF -- "$2"; }
bar0() { awk '/^bar0:/ { print $2 }' $SB/devices/$1/info; }
stats() { cat $F/$1/stats; }
# md5 of the first N bytes of a card's flash
flashsum() { head -c ${2:-$IMG} $F/$1/flash | md5sum | cut -d' ' -f1; }
ffsector() { tr '\000' '\377' < /dev/zero | head -c $SECT; }

check "simboard loads" insmod /modules/simboard.ko
# lc0: second-generation engine (version 0x6xxx), lc1: first (0x5xxx)
check "line cards created" sh -c "echo 'lc0 quillam-lc reg=0:0x8=0x00006123' > $SB/new_device &&
	echo 'lc1 quillam-lc reg=0:0x8=0x00005123' > $SB/new_device"
check "flash model loads" insmod /modules/lcflashmodel.ko cards=lc0,lc1
L0=$(bar0 lc0); L1=$(bar0 lc1)
OLD=$(head -c $SECT /dev/zero | tr '\000' '\245' | md5sum | cut -d' ' -f1)

# ---- without a card, and without a CPLD module ----
mark empty
check "loads with no card and no CPLD module" insmod /modules/lcburn.ko
expect_eq "disk vcda1: 55296 sectors of 512 bytes" "28311552 512 55296" \
	"$($IO size /dev/vcda1) $(cat /sys/block/vcda1/size)"
expect_eq "block major named vcd; first minor 16" "vcd 16" \
	"$(awk '$2 == "vcd" { print $2 }' /proc/devices) $(cut -d: -f2 /sys/block/vcda1/dev)"
expect_eq "HDIO_GETGEO" "16 32 108 0" "$($IO geo /dev/vcda1)"
while IFS='|' read -r op off len want; do
	expect_eq "disk $op at $off, $len bytes" "$want" "$($IO $op /dev/vcda1 $off $len 0x5a)"
done <<'T'
pwrite|28310528|512|ok 512
pread|28310528|512|ok 512 46080
pwrite|0|65536|ok 65536
pread|0|4096|ok 4096 368640
pwrite|28311552|512|E28
pread|28311552|512|ok 0 0
T
mark empty-unload
check "unloads" rmmod lcburn
expect_eq "no card: unload only finishes" \
	"vcd: LC SR: Finished removal|vcd: unregistered" \
	"$(since empty-unload | grep -o 'vcd: .*' | tr '\n' '|' | sed 's/|$//')"

# ---- addresses ----
while IFS='|' read -r what arg want; do
	mark "addr-$what"
	insmod /modules/lcburn.ko "addr_arr=$(eval echo $arg)" 2>/dev/null
	rc=$?
	[ $rc = 0 ] && rmmod lcburn
	expect_eq "address $what: load $want" "$want" "$([ $rc = 0 ] && echo loads || echo refused)"
done <<'T'
in RAM|0x1000000|refused
past the window's BAR|$((L0 + 0x1000))|refused
not page aligned|$((L0 + 4))|refused
a card, no CPLD module|$L0|refused
T
check "refusals name the address" logged 'addr-in RAM' 'address 0x1000000 is not a line card window'
check "no CPLD module: refusal says so" logged 'addr-a card, no CPLD module' 'no CPLD module'
expect_eq "no fixed dependency on a board's module" "depends=" "$(tr '\0' '\n' < /modules/lcburn.ko | grep '^depends=')"
expect_eq "a refused load erased nothing" "erases=0 programs1=0 programs2=0 bad=0 unenabled=0" "$(stats lc0)"

# ---- two cards through hollinctl's accessors ----
check "hollinctl loads" insmod /modules/hollinctl.ko
mark load
check "loads with two cards" insmod /modules/lcburn.ko addr_arr=$L0,0,$L1
expect_eq "the CPLD module is held while lcburn has its accessors" "held" \
	"$(rmmod hollinctl 2>/dev/null && echo removed || echo held)"
expect_eq "load erased nothing: both cards keep their old image" "$OLD $OLD 0 0" \
	"$(flashsum lc0 $SECT) $(flashsum lc1 $SECT) $(stats lc0 | cut -d' ' -f1 | cut -d= -f2) $(stats lc1 | cut -d' ' -f1 | cut -d= -f2)"
# the image: 27 MiB of varied bytes (a random part, a counting part)
head -c 4194304 /dev/urandom > /tmp/img
i=0; while [ $i -lt 92 ]; do printf '%0256d' $i; i=$((i + 1)); done > /tmp/pat
while [ $(stat -c %s /tmp/pat) -lt $IMG ]; do cat /tmp/pat /tmp/pat > /tmp/pat2; mv /tmp/pat2 /tmp/pat; done
cat /tmp/img /tmp/pat | head -c $IMG > /tmp/image; rm -f /tmp/img /tmp/pat
check "image written to vcda1" dd if=/tmp/image of=/dev/vcda1 bs=65536 conv=fsync
expect_eq "image reads back from vcda1" "$(md5sum < /tmp/image)" "$(md5sum < /dev/vcda1)"
# sector 5 of lc0 and sector 7 of lc1 never finish erasing
echo $((5 * SECT)) > $F/lc0/stuck
echo $((7 * SECT)) > $F/lc1/stuck
mark unload
check "unload programs both cards" rmmod lcburn
expected() {	# the image with sector $1 erased and never programmed
	{ head -c $(($1 * SECT)) /tmp/image; ffsector;
	  tail -c +$((($1 + 1) * SECT + 1)) /tmp/image; } | md5sum | cut -d' ' -f1
}
expect_eq "lc0 (second generation): flash equals the image but the stuck sector" \
	"$(expected 5)" "$(flashsum lc0)"
expect_eq "lc1 (first generation): flash equals the image but the stuck sector" \
	"$(expected 7)" "$(flashsum lc1)"
expect_eq "lc0: 432 erases, 431 programs through the second engine" \
	"erases=432 programs1=0 programs2=431 bad=0 unenabled=0" "$(stats lc0)"
expect_eq "lc1: 432 erases, 431 programs through the first engine" \
	"erases=432 programs1=431 programs2=0 bad=0 unenabled=0" "$(stats lc1)"
expect_eq "flash past the image untouched" "$OLD $OLD" \
	"$(tail -c +$((IMG + 1)) $F/lc0/flash | head -c $SECT | md5sum | cut -d' ' -f1) $(tail -c +$((IMG + 1)) $F/lc1/flash | head -c $SECT | md5sum | cut -d' ' -f1)"
for l in "vcd: LC SR: Entered into remove for address $(printf %u $L0)" \
	 "vcd: LC SR: Entered into remove for address $(printf %u $L1)" \
	 "failed spi transaction timeout" "vcd: failed to erase sector at address 0x50000" \
	 " spi transaction timeout" "failed to erase sector at address 0x70000" \
	 "vcd: LC SR: Finished removal" "vcd: unregistered"; do
	check "unload logged '$l'" logged unload "$l"
done

# ---- an image never written is not programmed ----
echo -1 > $F/lc0/stuck
before=$(stats lc0)
mark unwritten
check "loads again" insmod /modules/lcburn.ko addr_arr=$L0
$IO pread /dev/vcda1 0 4096 >/dev/null
check "unloads" rmmod lcburn
expect_eq "nothing erased or programmed" "$before" "$(stats lc0)"
check "unload says why" logged unwritten 'no image was written'

check "hollinctl unloads" rmmod hollinctl
check "flash model unloads" rmmod lcflashmodel
check "simboard unloads" rmmod simboard
rm -f /tmp/image
