# A package of size 0 passes the check and is empty.
. /tests/lib/tap.sh
. ../bootpkg/lib.sh

boot_has "empty package accepted" '^Tavrel Package at 0x40000000 - 0x40000000 \(0 bytes\)$'
check "consumer loads" insmod /modules/bootconsumer.ko
expect_eq "empty package published" "start 0x40000000 end 0x40000000 size 0 reserved 0/0" \
	"$(head -1 $BC/package)"
freed "handing back nothing frees nothing" all 0
check "consumer unloads" rmmod bootconsumer
