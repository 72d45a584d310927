# The kernel's own additions: the platform prctls, socket options 100 to
# 106 and their control messages, the device ioctls, the system page and
# statistics files, and a user-level interrupt file (/proc/irq/N/irq) of
# a simulated function owned by the ulldsrc stand-in.  The IAF and
# diverter stand-ins are loaded so that their hooks run under the calls.
races="ulld"
fixtures() {
	ins simboard && newdev "u0 test id=1e3d:fff8 msi=1" && ins ulldsrc &&
	ins iafhook && ins diverter && ins netlookup &&
	ip link add fz0 type veth && ip addr add 10.99.0.1/24 dev fz0 && ip link set fz0 up
}
# the line's /proc file comes with its first handler
drivers() { echo 1 > $DBG/ulldsrc/claim && echo 0 > $DBG/ulldsrc/claim; }
extra() {
	for k in prctl sockopt cmsg devioctl; do echo kernel:$k; done
	for f in /proc/oom_stats /proc/exiting_bays /proc/sys/vm/syspage_uaddr \
		 /proc/sys/vm/syspage_tz_string /proc/sys/vm/syspage_log_level \
		 /proc/sys/vm/syspage_chassis_type /proc/sys/net/core/vrfid; do
		[ -e $f ] && echo file:$f
	done
	echo file:/proc/self/fault_notify
}
remove() { rmmod ulldsrc; }
restore() { ins ulldsrc && echo 1 > $DBG/ulldsrc/claim && echo 0 > $DBG/ulldsrc/claim; }
teardown() {
	ip link del fz0 2>/dev/null
	unload ulldsrc netlookup diverter iafhook
	deldev u0
	unload simboard
}
