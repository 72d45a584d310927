# fabpower and fabzone on a simulated PCIe FPGA: the sequencer started at
# probe with its power-good word logged, and the command words their
# reboot notifiers write for restart, halt and power-off (the model's
# "reboot" file runs both notifiers with an event code, as the kernel's
# reboot path would, without rebooting the guest), nothing for other
# events and nothing once the devices are gone.
. /tests/lib/tap.sh
. /tests/fab/chain.sh
DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
words() { echo "$(reg fab 0xb8c) $(reg fab 0xc3c)"; }
zero() { reg fab 0xb8c 0 >/dev/null; reg fab 0xc3c 0 >/dev/null; }

fab_up
mark pseq
check "fabpower loads" insmod /modules/fabpower.ko
check "fabzone loads" insmod /modules/fabzone.ko
expect_eq "sequencer started at probe, zone block untouched" "0x00000002 0x00000000" "$(words)"
check "power good logged" logged pseq "power good 0x0000001f"
# event code : sequencer word : zone word
for ev in 1:8:0x40 2:4:8 3:4:8 0:0:0 5:0:0 0x4321fedc:0:0; do
	set -- $(echo $ev | tr : ' ')
	zero
	mark ev$1
	echo $1 > $M/reboot
	expect_eq "reboot event $1: sequencer and zone words" "$(printf '0x%08x 0x%08x' $2 $3)" "$(words)"
done
both() { logged $1 "$2" && logged $1 "$3"; }
nolog() { ! logged "$@"; }
check "restart messages" both ev1 'user power cycle' 'power cycle zone1'
check "halt messages" both ev2 'user power off' 'power off zone1'
check "power-off messages" both ev3 'user power off' 'power off zone1'
check "no message for another event" nolog ev5 'power'
check "fabpower unloads" rmmod fabpower
check "fabzone unloads" rmmod fabzone
zero
echo 1 > $M/reboot
echo 3 > $M/reboot
expect_eq "after removal restart and power-off write nothing" "0x00000000 0x00000000" "$(words)"
fab_down
