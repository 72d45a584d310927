# ready_for_shutdown GROUP: the PCIe FPGA with its power blocks (fabpower,
# fabzone) and the board FPGA's eMMC host with a card that has a cache,
# left in place; then "fab-power-ready GROUP" in the kernel log, from
# where order.sh reads the shutdown that follows: the card's cache flush
# and the power commands, both logged by the models.  Sourced after
# chain.sh; fails when the card did not come up with its cache on.
ready_for_shutdown() {
	local i=0
	insmod /modules/simboard.ko &&
	new fab fab-fpga &&
	mainchain fab &&
	insmod /modules/fabmodel.ko &&
	insmod /modules/fabhost.ko &&
	insmod /modules/fabpower.ko &&
	insmod /modules/fabzone.ko &&
	echo "sd sdhost-fpga" > $SB/new_device &&
	echo "1 0x04 0x3290" > $SB/devices/sd/regs &&
	insmod /modules/emmcmodel.ko cache_kib=64 &&
	insmod /modules/sdhost.ko || return 1
	while ! grep -q 'write back' /sys/block/mmcblk0/queue/write_cache 2>/dev/null &&
	      [ $i -lt 200 ]; do
		usleep 100000; i=$((i + 1))
	done
	grep -q 'write back' /sys/block/mmcblk0/queue/write_cache || return 1
	echo "fab-power-ready $1" > /dev/kmsg
}
