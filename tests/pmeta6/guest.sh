# Platform packet metadata on IPv6 sockets and in the packets the stack
# builds by itself (TCP resets, SYN-ACKs, accepted sockets), and the first
# MSS of new TCP connections: over loopback, then through the metadata tap
# (outside/pmetatap), which plays the driver that fills received metadata.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG

run_tap ./pmeta6
check "pmetatap loads" insmod /modules/pmetatap.ko
run_tap ./reply
check "pmetatap unloads" rmmod pmetatap
