# VRF-16 rules of the IPv4/IPv6 stack and TCP.  Two equal set-ups, one whose
# sending namespace V has VRF id 16 and one whose N has VRF id 7, each
# with a peer (P, Q) on a veth pair; vrf16.c runs every case on both.
# The stand-in IAF table (outside/iafhook) gives the flows of some connects
# a route word.
. /tests/lib/tap.sh
. /tests/lib/netns.sh

V=$(ns_new); P=$(ns_new); N=$(ns_new); Q=$(ns_new)
check "veth pair V-P" veth_pair $V s0 $P p0
check "veth pair N-Q" veth_pair $N s0 $Q p0
for ns in $V $N; do
	check "set-up of $ns" in_ns $ns sh -c '
		ip addr add 10.16.0.1/24 dev s0 && ip -6 addr add fd16::1/64 dev s0 &&
		echo 1 > /proc/sys/net/ipv4/ip_forward &&
		echo 1 > /proc/sys/net/ipv6/conf/all/forwarding &&
		echo 0 > /proc/sys/net/ipv4/icmp_ratelimit &&
		echo 0 > /proc/sys/net/ipv6/icmp/ratelimit &&
		ip route add 10.99.0.0/24 via 10.16.0.2 &&
		ip -6 route add fd99::/64 via fd16::2'
done
for ns in $P $Q; do
	check "set-up of peer $ns" in_ns $ns sh -c '
		ip addr add 10.16.0.2/24 dev p0 && ip -6 addr add fd16::2/64 dev p0 &&
		echo 0 > /proc/sys/net/ipv4/tcp_timestamps &&
		ip route add 10.99.0.0/24 via 10.16.0.1 &&
		ip route add 10.77.0.0/24 via 10.16.0.1 &&
		ip -6 route add fd99::/64 via fd16::1'
done
check "V gets VRF id 16" in_ns $V sh -c 'echo 16 > /proc/sys/net/core/vrfid'
check "N gets VRF id 7" in_ns $N sh -c 'echo 7 > /proc/sys/net/core/vrfid'
check "V reaches P over IPv4 and IPv6" in_ns $V sh -c 'ping -c1 -W5 10.16.0.2 && ping6 -c1 -W5 fd16::2'
check "N reaches Q over IPv4 and IPv6" in_ns $N sh -c 'ping -c1 -W5 10.16.0.2 && ping6 -c1 -W5 fd16::2'

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
check "iafhook loads" insmod /modules/iafhook.ko
check "netlookup loads" insmod /modules/netlookup.ko
run_tap ./vrf16 $V $P $N $Q
check "netlookup unloads" rmmod netlookup
check "iafhook unloads" rmmod iafhook

for ns in $V $P $N $Q; do ns_del $ns; done

