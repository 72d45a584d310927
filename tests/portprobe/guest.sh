# Port-in-use probes and the packet-socket instance hook, called by the
# stand-in module outside/portprobe.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG

check "portprobe loads" insmod /modules/portprobe.ko
run_tap ./probes
check "portprobe unloads" rmmod portprobe
