# sdhost with the eMMC model: the host's files and the card's block device.
races="module"
fixtures() {
	ins simboard && newdev "sd sdhost-fpga" && ins emmcmodel &&
	echo "1 0x04 0x3290" > $SB/devices/sd/regs
}
drivers() { ins sdhost && wait_for 20 test -b /dev/mmcblk0; }
remove() { rmmod sdhost; }
restore() { ins sdhost && wait_for 20 test -b /dev/mmcblk0; }
teardown() { unload sdhost emmcmodel; deldev sd; unload simboard; }
