# Shared by the pcifixup groups: simulated devices of vendor 0x1E3D and what
# the kernel's header fix-ups made of them.
DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
SB=$DBG/simboard

new() { echo "$*" > $SB/new_device; }
del() { echo "$1" > $SB/del_device; }
# pcidev NAME: the device's sysfs folder
pcidev() { echo /sys/bus/pci/devices/$(sed -n 's/^pci: //p' $SB/devices/$1/info); }
# bar_flags NAME: flags of BARs 0, 2 and 4 as sysfs shows them (0x0 when gone)
bar_flags() {
	sed -n '1p;3p;5p' $(pcidev $1)/resource |
		awk '{ printf "%s%s", sep, $3; sep = " " }' | sed 's/0x0*\([0-9a-f]\)/0x\1/g'
}
# command NAME: the PCI command register
command() { od -An -tx2 -j4 -N2 $(pcidev $1)/config | tr -d ' '; }
