# Network-namespace helpers for the guest groups: source after tap.sh.
# A namespace is held by a sleeping process; commands run in it through
# nsenter.  Namespaces are named by their holder's pid.

# ns_new: start a holder of a fresh network namespace and print its pid
# once the holder is inside it.
ns_new() {
	local p i=0 self
	self=$(readlink /proc/self/ns/net)
	unshare -n sleep 100000 </dev/null >/dev/null 2>&1 &
	p=$!
	while [ "$(readlink /proc/$p/ns/net 2>/dev/null)" = "$self" ] && [ $i -lt 200 ]; do
		usleep 10000; i=$((i + 1))
	done
	echo "$p"
}

# ns_del PID: end a holder (its namespace goes when nothing else holds it).
# The holder was started in ns_new's subshell, so it is not this shell's
# child to wait for: watch it leave /proc instead.
ns_del() {
	local i=0
	kill "$1" 2>/dev/null
	while [ -d "/proc/$1" ] && [ $i -lt 500 ]; do
		usleep 10000; i=$((i + 1))
	done
	return 0
}

# ns_inum PID: the namespace's inode number
ns_inum() { readlink "/proc/$1/ns/net" | sed 's/.*\[\(.*\)\]/\1/'; }

# in_ns PID CMD...: run CMD inside the namespace
in_ns() { local p=$1; shift; nsenter -t "$p" -n "$@"; }

# veth_pair PID_A NAME_A PID_B NAME_B: a veth pair between two namespaces,
# both ends up, IPv6 duplicate address detection off on both sides.
veth_pair() {
	local peer
	ip link add "$2" type veth || return 1
	peer=$(ip link show "$2" | sed -n '1s/^[0-9]*: [^@]*@\([^:]*\):.*/\1/p')
	ip link set "$peer" name "$4" || return 1
	ip link set "$4" netns "$3" || return 1
	ip link set "$2" netns "$1" || return 1
	for side in "$1 $2" "$3 $4"; do
		set -- $side
		in_ns "$1" sh -c "echo 0 > /proc/sys/net/ipv6/conf/all/accept_dad;
			echo 0 > /proc/sys/net/ipv6/conf/default/accept_dad;
			echo 0 > /proc/sys/net/ipv6/conf/$2/accept_dad;
			ip link set lo up && ip link set $2 up" || return 1
	done
}
