# The PCIe FPGA's function blocks: fabhost with the full block chain and
# every block driver but the watchdog (profile fabdog), spidev on the
# flash controller; the races unbind and remove the FPGA.
races="unbind remove"
. /tests/fab/chain.sh
up() { newdev "fab fab-fpga" && mainchain fab; }
spi() {
	local nor=$(child fab fabnor) ctl sd
	[ -n "$nor" ] || return 0
	echo $nor > $M/spi 2>/dev/null
	ctl=$(ls /sys/bus/platform/devices/$nor/spi_master/ 2>/dev/null)
	sd=$ctl.0
	[ -e /sys/bus/spi/devices/$sd ] || return 0
	echo spidev > /sys/bus/spi/devices/$sd/driver_override
	echo $sd > /sys/bus/spi/drivers/spidev/bind 2>/dev/null
	return 0
}
# the model's SPI client goes before its controller can (the model keeps it)
spi_down() {
	local d
	for d in /sys/bus/spi/drivers/spidev/spi*; do [ -e $d ] && echo ${d##*/} > /sys/bus/spi/drivers/spidev/unbind; done
	echo - > $M/spi 2>/dev/null
	return 0
}
fixtures() { ins simboard && up && ins fabmodel; }
drivers() {
	ins fabhost && for m in fabtwi fabnor fabpower fabzone fabuser; do ins $m || return 1; done
	spi
}
remove() { spi_down; case $1 in unbind) unbind fab ;; remove) deldev fab ;; esac; }
restore() {
	case $1 in
	unbind) echo $(pciaddr fab) > $DRV/bind ;;
	remove) up ;;
	esac
	spi
}
teardown() {
	spi_down
	unbind fab
	unload fabuser fabzone fabpower fabnor fabtwi fabhost fabmodel
	deldev fab
	unload simboard
}
