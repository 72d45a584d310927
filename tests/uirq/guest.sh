# User-level interrupt files: a process takes a simulated-board function's
# MSI through /proc/irq/<line>/irq; shared instances with the prologue and
# epilogue of the ulldsrc stand-in; the ioctls from 64- and 32-bit callers.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG

check "simboard loads" insmod /modules/simboard.ko
check "function with one MSI vector" sh -c "echo 'u0 test id=1e3d:fff8 msi=1' > $DBG/simboard/new_device"
check "ulldsrc binds it" insmod /modules/ulldsrc.ko
line=$(cat $DBG/ulldsrc/line 2>/dev/null)
# The line's /proc directory comes with its first handler.
echo 1 > $DBG/ulldsrc/claim; echo 0 > $DBG/ulldsrc/claim
check "/proc/irq/$line/irq is there, mode 0600" sh -c "ls -l /proc/irq/$line/irq | grep -q '^-rw-------'"

run_tap ./uirq
run_tap ./uirq_compat.32

# The kernel's lines end without a newline: the next one closes them.
echo "uirq: log checked" > /dev/kmsg
dmesg > /tmp/uirq.klog
check "a second prologue is refused and logged" grep -q "Error, only 1 prologue handler allowed" /tmp/uirq.klog

check "ulldsrc unloads" rmmod ulldsrc
check "function removed" sh -c "echo u0 > $DBG/simboard/del_device"
check "simboard unloads" rmmod simboard
