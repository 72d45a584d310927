# pkg_size before pkg_start, with a size that is not whole pages: the range
# is reserved once both are known (never from physical 0), in whole pages,
# and the package keeps its exact end.
. /tests/lib/tap.sh
. ../bootpkg/lib.sh

boot_has "size logged" '^Tavrel Package: size=0x00100800$'
boot_has "start logged" '^Tavrel Package: start=0x0000000050000000$'
boot_has "package accepted in either order" \
	'^Tavrel Package at 0x50000000 - 0x50100800 \(1050624 bytes\)$'
check "consumer loads" insmod /modules/bootconsumer.ko
expect_eq "exact end, whole pages reserved" \
	"start 0x50000000 end 0x50100800 size 1050624 reserved 257/257" \
	"$(head -1 $BC/package)"
freed "the whole package and its last partial page handed back" all 1028
check "consumer unloads" rmmod bootconsumer
