# The chips on I2C: vregmon, trimvolt and pelluxpwr on simi2c register
# chips, clockmon and trimvolt on i2c-stub, boardmgr's FPGA and the PSoC
# controller (psumon); the race unbinds and rebinds a client.
races="client"
S=$DBG/simi2c
client() { echo "$2 $3" > $DEVS/i2c-$1/new_device; }
fixtures() {
	ins i2c-stub chip_addr=0x68,0x48 && ins simi2c && ins psocmodel && ins pmbus_core || return 1
	STUB=$(for d in $DEVS/i2c-*; do [ "$(cat $d/name)" = "SMBus stub driver" ] && echo ${d##*-}; done)
	for r in "0x01 0x02" "0x0d 0x0a" "0xfe 0x0f" "0x02 0x95" "0x0e 0x5c"; do i2cset -y $STUB 0x68 $r; done
	echo "regs 0x58 pages=2" > $S/new_chip
	for p in 0 1; do echo "0x58 p$p 0x20 22" > $S/regs; echo "0x58 p$p 0x8b 51 00" > $S/regs; done
	echo "regs 0x4b" > $S/new_chip
	echo "regs 0x59 pages=2" > $S/new_chip
	for r in "p0 0x88 0c 00" "p1 0x88 07 00" "p0 0x8b 0c 00" "p1 0x8b 05 00" "p0 0x8d 1a"; do
		echo "0x59 $r" > $S/regs
	done
	echo "bmcfpga 0x40" > $S/new_chip && echo "0x40 0x20 0x00000030" > $S/regs
	echo "psoc 0x10 pages=2" > $S/new_chip && echo "psoc 0x11 pages=2" > $S/new_chip
}
drivers() {
	local sim=$(cat $S/adapter)
	STUB=$(for d in $DEVS/i2c-*; do [ "$(cat $d/name)" = "SMBus stub driver" ] && echo ${d##*-}; done)
	for m in vregmon trimvolt clockmon pelluxpwr boardmgr psumon; do ins $m || return 1; done
	client $STUB clockmon 0x68; client $STUB trimvolt 0x48
	client $sim vregmon 0x58; client $sim trimvolt 0x4b; client $sim pelluxpwr 0x59
	client $sim boardmgr 0x40; client $sim psumon 0x10; client $sim psumon 0x11
	return 0
}
remove() { local sim=$(cat $S/adapter); echo $sim-0010 > /sys/bus/i2c/drivers/psumon/unbind; echo $sim-0058 > /sys/bus/i2c/drivers/vregmon/unbind; }
restore() { local sim=$(cat $S/adapter); echo $sim-0010 > /sys/bus/i2c/drivers/psumon/bind; echo $sim-0058 > /sys/bus/i2c/drivers/vregmon/bind; }
teardown() {
	local c b
	for c in $DEVS/[0-9]*-00*; do
		b=${c##*/}
		echo 0x${b#*-} > $DEVS/i2c-${b%%-*}/delete_device 2>/dev/null
	done
	unload psumon boardmgr pelluxpwr clockmon trimvolt vregmon psocmodel pmbus_core simi2c i2c-stub
}
