# fwdnic with kernel networking: a zero-copy (Vetrin) and a copy-mode
# (Solenne) ASIC with the engine model, the SDK's compatibility version,
# host interfaces on both, the control families; the races remove a
# device and reload the module.
races="remove-a module"
pcidir() { echo /sys/bus/pci/devices/$(pciaddr $1); }
nic() { printf '%s\0' "$3" > $(pcidir $1)/quessa_nic$2; }
dev() {
	newdev "$1 $2" && echo "$1 $3" > $DBG/fwdnicmodel/attach &&
	echo 1 > $(pcidir $1)/sdk_kernel_compat_version && nic $1 0 1 && nic $1 0 A
}
fixtures() { ins simboard && ins fwdnicmodel; }
drivers() {
	ins fwdnic m_enable_kernel_networking=1 && dev a fwdnic-vetrin 0xa005 &&
	dev b fwdnic-solenne 0xabcd || return 1
	for i in /sys/class/net/quessa*; do ip link set ${i##*/} up; done
	return 0
}
remove() { case $1 in remove-a) deldev a ;; module) rmmod fwdnic ;; esac; }
restore() {
	case $1 in
	remove-a) dev a fwdnic-vetrin 0xa005 ;;
	module) deldev a b; drivers ;;
	esac
}
teardown() { unload fwdnic; deldev a b; unload fwdnicmodel simboard; }
