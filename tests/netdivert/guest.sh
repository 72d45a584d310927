# Dualstack diverter chain and the receive-path diversion points.  The
# stand-in module "diverter" owns two diverters, a and b, whose verdicts
# are set and whose offers are logged in debugfs.
. /tests/lib/tap.sh
. /tests/lib/netns.sh

V=/sys/kernel/debug/diverter
insmod /modules/diverter.ko
ctl() { echo "$1" > $V/ctl; }
A=$(ns_new); B=$(ns_new)
veth_pair $A a0 $B b0
in_ns $A sh -c 'ip addr add 10.1.0.1/24 broadcast 10.1.0.255 dev a0 && ip -6 addr add fd01::1/64 dev a0 &&
	ip route add 10.99.0.0/16 via 10.1.0.2 && ip -6 route add fd99::/64 via fd01::2'
in_ns $B sh -c 'ip addr add 10.1.0.2/24 broadcast 10.1.0.255 dev b0 && ip -6 addr add fd01::2/64 dev b0 &&
	echo 300 > /proc/sys/net/core/vrfid && echo 0 > /proc/sys/net/ipv4/icmp_ratelimit &&
	echo 0 > /proc/sys/net/ipv6/icmp/ratelimit'
check "A reaches B over IPv4" in_ns $A ping -c1 -W5 10.1.0.2
check "A reaches B over IPv6" in_ns $A ping6 -c1 -W5 fd01::2

# The chain: offers of a probe packet on b0 (VRF 300: rx_vrfid 44)
probe() { : > $V/log; in_ns $B sh -c "echo 'probe b0' > $V/ctl"; cat $V/probe; }
# the probe's own offers (bytes 0, 1, 2, ...): packets that b0 receives
# meanwhile (neighbour discovery, for one) are offered to the chain too
callers() { grep ' proto 255 vrf 44 len 20 data 000102' $V/log | cut -c1 | tr -d '\n'; }
expect_eq "empty chain: not taken, rx_vrfid set" "result 1 rx_vrfid 44" "$(probe)"
ctl "register a"; ctl "register b"
expect_eq "a then b registered: b is asked first, then a" "result 1 rx_vrfid 44 ba" "$(probe) $(callers)"
echo "b 255 0" > $V/verdict
expect_eq "b takes it: a is not asked" "result 0 rx_vrfid 44 b" "$(probe) $(callers)"
echo "b 255 5" > $V/verdict
expect_eq "b returns 5: passed on to a" "result 1 rx_vrfid 44 ba" "$(probe) $(callers)"
echo "a 255 0" > $V/verdict
expect_eq "a takes it after b passed" "result 0 rx_vrfid 44 ba" "$(probe) $(callers)"
echo "a 255 1" > $V/verdict
check "registering a twice is refused (File exists)" \
	sh -c "echo 'register a' 2>&1 > $V/ctl | grep -q 'File exists'"
expect_eq "the chain is unchanged by the refused registration" "result 1 rx_vrfid 44 ba" "$(probe) $(callers)"
check "removing b" ctl "deregister b"
expect_eq "a alone on the chain" "result 1 rx_vrfid 44 a" "$(probe) $(callers)"
check "removing b again: ENOENT" sh -c "echo 'deregister b' 2>&1 > $V/ctl | grep -q 'No such file'"
check "b registered, removed and registered again" sh -c \
	"echo 'register b' > $V/ctl && echo 'deregister b' > $V/ctl && echo 'register b' > $V/ctl && echo 'deregister b' > $V/ctl"
: > $V/log
expect_eq "a packet without a device: not taken, rx_vrfid untouched, no diverter asked" \
	"result 1 rx_vrfid 90 " "$(ctl 'probe -'; cat $V/probe) $(callers)"

# Diversion points: a alone, declining everything unless told otherwise
echo "b 255 1" > $V/verdict
run_tap ./points $A $B

# ARP is offered and still answered, whatever the diverter returns
echo "a 255 0" > $V/verdict
: > $V/log
in_ns $A ip neigh flush dev a0
check "ARP taken by the diverter is still answered" in_ns $A ping -c1 -W5 10.1.0.2
check "the ARP request was offered with 255 at the ARP header" \
	grep -q '^a proto 255 vrf 44 len [0-9]* data 0001080006040001' $V/log
echo "a 255 1" > $V/verdict

# Neighbour-protocol frames (LLC/SNAP 00:1e:3d 0x2000): received in the
# initial namespace, offered, then dropped; elsewhere never offered
I=$$
ip link add n0 type veth
peer=$(ip link show n0 | sed -n '1s/^[0-9]*: [^@]*@\([^:]*\):.*/\1/p')
ip link set "$peer" name a1 && ip link set a1 netns $A && ip link set n0 up && in_ns $A ip link set a1 up
: > $V/log
in_ns $A ./llcsend a1 001e3d2000 NBRPDATA
in_ns $B sh -c 'echo 5 > /proc/sys/net/core/vrfid'
in_ns $A ./llcsend a0 001e3d2000 NBRPVRF5
# a ping through the same path orders the check after the frames
in_ns $A ping -c1 -W5 10.1.0.2 >/dev/null
check "an NBRP frame in the initial namespace is offered with 255 behind the SNAP header" \
	grep -q '^a proto 255 vrf 0 len [0-9]* data 4e42525044415441' $V/log
check "an NBRP frame in a namespace with VRF id 5 is not offered" \
	sh -c "! grep -q 4e4252505652463 $V/log"
: > $V/log
in_ns $A ./llcsend a1 001e3d2001 OTHERID1
in_ns $A ping -c1 -W5 10.1.0.2 >/dev/null
check "a SNAP frame with another protocol id is not offered" sh -c "! grep -q 4f5448455249 $V/log"
ip link del n0

ctl "deregister a"
rmmod diverter
ns_del $A; ns_del $B
