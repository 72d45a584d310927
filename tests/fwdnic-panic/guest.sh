# fwdnic-panic: the forwarding-ASIC reset at panic.  The test runs the
# panic notifier chain without a panic, which also tells the kernel's own
# notifiers that a panic happened: it has a boot of its own.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
SB=$DBG/simboard
FM=$DBG/fwdnicmodel

check "simboard loads" insmod /modules/simboard.ko
check "the DMA engine model loads" insmod /modules/fwdnicmodel.ko

# ---- panic reset ----
echo "g fwdnic-marrak" > $SB/new_device
echo "g 0xa001" > $FM/attach
insmod /modules/fwdnic.ko
echo 1 > $FM/panic
expect_eq "no reset at panic by default" "g a001 resets" "$(grep '^g ' $FM/state)"
rmmod fwdnic
insmod /modules/fwdnic.ko m_reset_hw_in_panic=1
echo 1 > $FM/panic
expect_eq "m_reset_hw_in_panic: the reset register gets 0 then 1" "g a001 resets 0 1" "$(grep '^g ' $FM/state)"
check "  with the message" sh -c "dmesg | grep -q 'Resetting the quessa ASIC to avoid fake ports states.'"
rmmod fwdnic
echo g > $FM/detach
echo g > $SB/del_device

check "model unloads" rmmod fwdnicmodel
check "simboard unloads" rmmod simboard
