# lsmpi_buffer_size=1024: every built-in profile's buffers double.
. /tests/lib/tap.sh
. ../lsmpi/lib.sh

boot_has "parameter logged" '^LSMPI buffer size set to 1024$'
check "consumer loads" insmod /modules/bootconsumer.ko
expect_regions "buffer size 1024" 1024 \
"komd 12902400 1024 1 3150/3150 1 0|app0 25927680 1024 1 6330/6330 1 0|\
app1 12902400 1024 1 3150/3150 1 0|app2 12902400 1024 1 3150/3150 1 0|$EMPTY_SLOTS"
boot_has "KOMD size line" '^Default profile mem_size is 12902400 for KOMD Instance$'
check "consumer unloads" rmmod bootconsumer
