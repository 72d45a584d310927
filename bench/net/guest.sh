# The loopback network benchmark in the guest (bench/net/run.sh boots it, in
# the platform kernel and in the kernel without our patches): rounds of the
# four measures of netbench, one after the other, so that both kernels see
# the same sequence.  Prints "net ROUND MEASURE FIGURE" a line (round 0 is a
# warm-up the host does not count) and, first, what kernel this is.  Needs
# none of our modules: the comparison kernel cannot load them.
# ROUNDS, WARM and RUN (kernel command line bench.rounds= bench.warm=
# bench.run=, milliseconds) size it.  Both ends of a measure run on CPU 0
# when the guest has one CPU, on CPUs 0 and 1 otherwise.

arg() {
	for w in $(cat /proc/cmdline); do
		case "$w" in "$1="*) echo "${w#*=}"; return ;; esac
	done
}
ROUNDS=$(arg bench.rounds); ROUNDS=${ROUNDS:-5}
WARM=$(arg bench.warm); WARM=${WARM:-20}
RUN=$(arg bench.run); RUN=${RUN:-100}
SAME=; [ "$(nproc)" = 1 ] && SAME=-s

# The platform kernel has the network namespace's VRF id; the other not.
[ -e /proc/sys/net/core/vrfid ] && kind=platform || kind=upstream
echo "# kernel $kind $(uname -r)"
echo "# cpus $(nproc)${SAME:+, both ends on one}"

ip link set lo up || exit 1
# The kernel moves from the early TSC clock to the calibrated one about a
# second after boot, which shifts the clock's rate a little: not within a
# round.
cs=/sys/devices/system/clocksource/clocksource0/current_clocksource
for i in $(seq 30); do [ "$(cat $cs)" = tsc-early ] || break; sleep 0.1; done
# No TIME_WAIT sockets: the closing side ends at once, so that the last
# connection of a run costs what the first did (TIME_WAIT sockets would
# pile up by the thousand through the run, and connects would start to
# meet them).
echo 0 > /proc/sys/net/ipv4/tcp_max_tw_buckets || exit 1

for r in $(seq 0 "$ROUNDS"); do
	for m in udp udprr tcp crr; do
		v=$(./netbench $SAME $m "$WARM" "$RUN") || { echo "netbench $m failed"; exit 1; }
		echo "net $r $m $v"
	done
done
echo "# clocksource $(cat $cs)"
# Datagrams lost at a full receive queue (they cost without counting).
awk '/^Udp:/ { if (!n++) for (i = 2; i <= NF; i++) col[$i] = i; else print "# udp datagrams dropped: " $col["RcvbufErrors"] " of " $col["InDatagrams"] + $col["RcvbufErrors"] }' /proc/net/snmp
exit 0
