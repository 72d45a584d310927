# A package beyond directly mapped low memory is refused at boot.
. /tests/lib/tap.sh
. ../bootpkg/lib.sh

boot_has "refused with its end and the limit" \
	'^Tavrel Package: uvard extends beyond end of low memory \(0xc0100000 > 0x[0-9a-f]+\) - disabling uvard$'
check "consumer loads" insmod /modules/bootconsumer.ko
expect_eq "no package published" none "$(head -1 $BC/package)"
expect_eq "nothing to hand back" ENODEV "$(sysw $BC/free all)"
check "consumer unloads" rmmod bootconsumer
