# Upstream behaviour kept: the kernel's own network selftests that fit the
# guest pass on the platform kernel, and ping and nc between namespaces
# without a VRF id behave as upstream.
. /tests/lib/tap.sh
. /tests/lib/netns.sh
. ./selftests.list

for p in $SELFTESTS; do
	check "selftest $p" unshare -n sh -c "ip link set lo up && ./$p"
done

A=$(ns_new); B=$(ns_new)
veth_pair $A a0 $B b0
in_ns $A sh -c 'ip addr add 10.2.0.1/24 dev a0 && ip -6 addr add fd02::1/64 dev a0'
in_ns $B sh -c 'ip addr add 10.2.0.2/24 dev b0 && ip -6 addr add fd02::2/64 dev b0'
check "ping over veth" in_ns $A ping -c2 -W5 10.2.0.2
check "ping6 over veth" in_ns $A ping6 -c2 -W5 fd02::2

# listening: the port in state LISTEN (0A) in B's table
listening() {
	local i=0 port=$(printf '%04X' $1)
	while ! grep -q ":$port 00000000:0000 0A" /proc/$B/net/tcp /proc/$B/net/tcp6 2>/dev/null; do
		i=$((i + 1)); [ $i -gt 300 ] && return 1; usleep 10000
	done
}
in_ns $B sh -c 'nc -l -p 5555 > /tmp/nc.out' & L=$!
listening 5555
in_ns $A sh -c 'echo hello-over-veth | nc -w 5 10.2.0.2 5555'
wait $L
expect_eq "nc: a TCP stream from A reaches B" "hello-over-veth" "$(cat /tmp/nc.out)"
in_ns $B sh -c 'nc -l -p 5556 > /tmp/nc6.out' & L=$!
listening 5556
in_ns $A sh -c 'echo hello-v6 | nc -w 5 fd02::2 5556'
wait $L
expect_eq "nc over IPv6" "hello-v6" "$(cat /tmp/nc6.out)"
check "nc to a closed port is refused (reset)" sh -c \
	"nsenter -t $A -n sh -c 'echo x | nc -w 5 10.2.0.2 5557' 2>&1 | grep -q 'refused'"
ns_del $A; ns_del $B
