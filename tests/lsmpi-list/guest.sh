# lsmpi_buffer_size=1024,2 is not one plain integer: ignored silently.
. /tests/lib/tap.sh
. ../lsmpi/lib.sh

boot_lacks "no message" 'LSMPI buffer size set'
check "consumer loads" insmod /modules/bootconsumer.ko
expect_regions "list ignored" 512 \
"komd 6606848 512 1 1613/1613 1 0|app0 13340672 512 1 3257/3257 1 0|\
app1 6606848 512 1 1613/1613 1 0|app2 6606848 512 1 1613/1613 1 0|$EMPTY_SLOTS"
check "consumer unloads" rmmod bootconsumer
