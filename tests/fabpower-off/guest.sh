# The guest's own power-off ends this boot (platform.end=poweroff): the
# PCIe FPGA's power blocks and an eMMC card with a cache are readied and
# left in place; console.sh reads from the console log, on the host, that
# the power-off commands came after the card's cache flush.
. /tests/lib/tap.sh
. /tests/fab/chain.sh
. /tests/fabpower/ready.sh
DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG

check "power blocks and an eMMC card with its cache on, left for the power-off" \
	ready_for_shutdown fabpower-off
expect_eq "the card's cache is on: its block device writes back" "write back" \
	"$(cat /sys/block/mmcblk0/queue/write_cache 2>/dev/null)"
