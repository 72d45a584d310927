# fabpower and fabzone on a simulated PCIe FPGA: the sequencer started at
# probe with its power-good word logged; no power command from the reboot
# notifier chain, which runs before the devices (the eMMC's cache flush)
# are shut down (the model's "reboot" file runs that chain with an event
# code, as the kernel's reboot would, without rebooting the guest).  The
# commands themselves come at the guest's own restart, after the flush:
# final.sh readies it, console.sh reads the order from the console log.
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
check "the model logged the start command" logged pseq "fabmodel: power sequencer command 0x2"
# restart, halt, power-off and other event codes: nothing before the devices
# are shut down
bad=""
for ev in 1 2 3 0 5; do
	zero
	mark ev$ev
	echo $ev > $M/reboot
	[ "$(words)" = "0x00000000 0x00000000" ] || bad="$bad [event $ev: $(words)]"
	logged ev$ev power && bad="$bad [event $ev: a power message]"
done
expect_eq "the reboot notifier chain writes no power command" "" "$bad"
check "fabpower unloads" rmmod fabpower
check "fabzone unloads" rmmod fabzone
fab_down
