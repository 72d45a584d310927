# Platform packet metadata on IPv4 sockets and the instance-aware UDP lookup
# (over loopback, which keeps a send's metadata), then metadata filled on
# receive by the metadata tap (outside/pmetatap).
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG

run_tap ./pmeta
check "pmetatap loads" insmod /modules/pmetatap.ko
check "portprobe loads" insmod /modules/portprobe.ko
run_tap ./tap
check "portprobe unloads" rmmod portprobe
check "pmetatap unloads" rmmod pmetatap
