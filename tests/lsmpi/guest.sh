# Punt-buffer regions of the built-in profiles at the default buffer size
# (512): sizes, one reserved block each, the size lines in the boot log.
# This boot has no package parameters either: the package is disabled.
. /tests/lib/tap.sh
. ./lib.sh

check "consumer loads" insmod /modules/bootconsumer.ko
# Each region is one block of 2^order pages, aligned to its size; its pages
# up to the region's end reserved, the rest of the block not.
expect_regions "default profiles" 512 \
"komd 6606848 512 1 1613/1613 1 0|app0 13340672 512 1 3257/3257 1 0|\
app1 6606848 512 1 1613/1613 1 0|app2 6606848 512 1 1613/1613 1 0|$EMPTY_SLOTS"

boot_has "platform line" '^tasq_platform platform, dual komd is disabled and number of app instance:3$'
boot_has "KOMD size line" '^Default profile mem_size is 6606848 for KOMD Instance$'
boot_has "application size line" '^kfx_app0 profile mem_size is 13340672 for App instance 0$'
boot_lacks "no size-part dump by default" 'iomem_size :'
boot_lacks "no allocation failure" 'lsmpi_region_init for'
boot_lacks "no ring-size warning for the built-in profiles" 'not power of 2'
boot_lacks "no buffer-size message without the parameter" 'LSMPI buffer size set'
boot_has "no package parameters: package disabled" '^Tavrel Package: invalid params - disabling uvard$'
expect_eq "no package published" none "$(head -1 $BC/package)"
check "consumer unloads" rmmod bootconsumer
