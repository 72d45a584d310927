# The platform's device ioctls from 64- and 32-bit programs, the added
# /proc/net/dev columns, the lookup of devices by opaque index, and the
# neighbour protocol's multicast address in a VRF-2 namespace.
. /tests/lib/tap.sh
. /tests/lib/netns.sh

for prog in ./ioctls ./ioctls.32; do
	N=$(ns_new)
	in_ns $N sh -c 'ip link add d0 type veth && ip link set d0 up'
	run_tap in_ns $N $prog d0
	ns_del $N
done

# dev_get_by_opqindex, through the stand-in caller
insmod /modules/netlookup.ko
L=/sys/kernel/debug/netlookup
P=$(ns_new); Q=$(ns_new)
in_ns $P ip link add p0 type veth
in_ns $Q ip link add q0 type veth
in_ns $Q ./ioctls setopq q0 5
in_ns $P ./ioctls setopq p0 5
byopq() { echo "$1" > $L/opqindex && cat $L/opqindex; }
expect_eq "index 5 in two namespaces: the device of the older one" "dev p0 ns $(ns_inum $P)" "$(byopq 5)"
expect_eq "index 0, every device's own until one is set, finds no device" "none" "$(byopq 0)"
expect_eq "an index no device has" "none" "$(byopq 123456)"
qwant="dev q0 ns $(ns_inum $Q)"
ns_del $P
# the namespace leaves the list when its dismantling has run
i=0
while [ "$(byopq 5)" != "$qwant" ] && [ $i -lt 500 ]; do usleep 10000; i=$((i + 1)); done
expect_eq "after that namespace is gone: the other device" "$qwant" "$(byopq 5)"
ns_del $Q
rmmod netlookup

# VRF 2: a device with an opaque index holds 01:1e:3d:dd:dd:dd once
T=$(ns_new)
in_ns $T sh -c 'ip link add t0 type veth && echo 2 > /proc/sys/net/core/vrfid'
mc() { in_ns $T grep -c ' t0 *[0-9]* *[0-9]* *011e3ddddddd$' /proc/net/dev_mcast; }
# the address's reference count on t0, 0 when it is not there
mcref() { in_ns $T awk '$2 == "t0" && $5 == "011e3ddddddd" { n = $3 } END { print n + 0 }' /proc/net/dev_mcast; }
expect_eq "VRF 2 before: no neighbour-protocol address" 0 "$(mc)"
check "VRF 2: setting the opaque index succeeds" in_ns $T ./ioctls setopq t0 9
expect_eq "VRF 2 after: the neighbour-protocol address is on the device" 1 "$(mc)"
# table: opaque index set (or "vrf N"), the address's references afterwards
for c in "9 1" "9 1" "10 1" "0 0" "11 1" "vrf3 0" "vrf2 0" "12 1"; do
	set -- $c
	case $1 in
	vrf*) in_ns $T sh -c "echo ${1#vrf} > /proc/sys/net/core/vrfid" ;;
	*) in_ns $T ./ioctls setopq t0 $1 ;;
	esac
	expect_eq "VRF 2: after '$1' the address has $2 reference(s)" "$2" "$(mcref)"
done
in_ns $T sh -c 'echo 3 > /proc/sys/net/core/vrfid'
in_ns $T ip link add u0 type veth
check "VRF 3: setting the index" in_ns $T ./ioctls setopq u0 9
expect_eq "VRF 3: no neighbour-protocol address" 0 \
	"$(in_ns $T grep -c ' u0 .*011e3ddddddd$' /proc/net/dev_mcast)"
ns_del $T
