# lsmpi_buffer_size=70000: accepted, the profiles keep its low 16 bits
# (4464).  The KOMD region (53 MiB, a 64 MiB block) is allocated; the first
# application region would need a 128 MiB block, more than the allocator's
# largest: set-up stops there and the later regions stay empty.
. /tests/lib/tap.sh
. ../lsmpi/lib.sh

boot_has "parameter logged" '^LSMPI buffer size set to 70000$'
boot_has "failure reported for application 0" \
	'^lsmpi_region_init for App Instance 0 failed \(insufficient memory\)$'
boot_lacks "no later failure" 'App Instance [1-7] failed'
check "consumer loads" insmod /modules/bootconsumer.ko
expect_regions "buffer size 70000" 70000 \
"komd 55200640 4464 1 13477/13477 1 0|app0 110496640 4464 0 0/0 0 0|\
app1 55200640 4464 0 0/0 0 0|app2 55200640 4464 0 0/0 0 0|$EMPTY_SLOTS"
check "consumer unloads" rmmod bootconsumer
