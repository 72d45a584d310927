# IAF hook table: the stand-in table module (outside/iafhook) installs its
# tables and sets each hook's answer; the tests see the stack follow them.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG

check "iafhook loads" insmod /modules/iafhook.ko
run_tap ./iaf
check "iafhook unloads" rmmod iafhook
