# VRF id of network namespaces: the per-namespace sysctl, its range and
# errors, the id in /proc/net/dev, the lookup by id for outside modules and
# the id that packets offered to the diverters carry.
. /tests/lib/tap.sh
. /tests/lib/netns.sh

expect_eq "initial namespace: VRF id 0" 0 "$(cat /proc/sys/net/core/vrfid)"
A=$(ns_new)
expect_eq "new namespace: VRF id -1" -1 "$(in_ns $A cat /proc/sys/net/core/vrfid)"
check "the vrfid sysctl is mode 0644" \
	sh -c "ls -l /proc/sys/net/core/vrfid | grep -q '^-rw-r--r--'"

# range: table of value, accepted?, value afterwards
in_ns $A sh -c 'echo 12 > /proc/sys/net/core/vrfid'
for c in "65536 no 12" "-1 no 12" "0 yes 0" "65535 yes 65535" "abc no 65535" "300 yes 300"; do
	set -- $c
	if in_ns $A sh -c "echo $1 > /proc/sys/net/core/vrfid" 2>/dev/null; then r=yes; else r=no; fi
	expect_eq "write $1: accepted $2, reads $3" "$2 $3" "$r $(in_ns $A cat /proc/sys/net/core/vrfid)"
done
check "writing 65536 fails with EINVAL" sh -c \
	"nsenter -t $A -n sh -c 'echo 65536 > /proc/sys/net/core/vrfid' 2>&1 | grep -q 'Invalid argument'"

insmod /modules/netlookup.ko
L=/sys/kernel/debug/netlookup
lookup() { echo "$1" > $L/vrfid && cat $L/vrfid; }
# A namespace that an earlier group left behind while its last sockets
# close is older than B: while it lives it is the answer for id -1, and
# once gone B is.
older=$(lookup -1)

# /proc/net/dev: three columns behind transmit "compressed", each after a blank
B=$(ns_new)
row_tail() { in_ns $1 sed -n "s/^ *lo: //p" /proc/net/dev | awk '{ print $(NF-3), $(NF-2), $(NF-1), $NF }'; }
expect_eq "/proc/net/dev of a namespace without id: compressed 0, then 4294967295 0 0" \
	"0 4294967295 0 0" "$(row_tail $B)"
# ends_with TEXT ROW SUFFIX
ends_with() {
	case "$2" in *"$3") ok "$1" ;; *) notok "$1"; echo "# row '$2' does not end with '$3'" ;; esac
}
lorow() { in_ns $1 sed -n 's/^ *lo: //p' /proc/net/dev; }
ends_with "/proc/net/dev row format in a namespace without id" \
	"$(lorow $B)" "$(printf '%10u %3u %8u %8u' 0 4294967295 0 0)"
ends_with "/proc/net/dev row format in the initial namespace" \
	"$(lorow $$)" "$(printf '%10u %3u %8u %8u' 0 0 0 0)"
ends_with "/proc/net/dev of VRF 300" "$(lorow $A)" "$(printf ' %3u %8u %8u' 300 0 0)"
expect_eq "/proc/net/dev first header line is the upstream one" \
	"Inter-|   Receive                                                |  Transmit" \
	"$(in_ns $A sed -n 1p /proc/net/dev)"
expect_eq "/proc/net/dev second header line: upstream, then the three added names" \
	" face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed vrfid opqattr1 opqattr2" \
	"$(in_ns $A sed -n 2p /proc/net/dev)"
# every row splits into as many fields as the header names
fields_agree() {
	in_ns $1 awk 'NR == 2 { gsub(/\|/, " "); n = NF } NR > 2 { sub(/:/, " "); if (NF != n) bad = bad " " $1 } END { print (n > 0 && bad == "") ? "agree" : "differ:" bad }' /proc/net/dev
}
expect_eq "/proc/net/dev of a namespace without id: fields and names agree" agree "$(fields_agree $B)"
expect_eq "/proc/net/dev of the initial namespace: fields and names agree" agree "$(fields_agree $$)"

# a namespace owned by another user namespace exports no core sysctls
check "user-namespace owned namespace: no vrfid sysctl" \
	unshare -U -n -r sh -c '! test -e /proc/sys/net/core/vrfid'
expect_eq "user-namespace owned namespace keeps VRF id -1" "4294967295" \
	"$(unshare -U -n -r sh -c "sed -n 's/^ *lo: //p' /proc/net/dev" | awk '{ print $(NF-2) }')"

# lookup by id, through the stand-in caller
C=$(ns_new); D=$(ns_new)
in_ns $C sh -c 'echo 7 > /proc/sys/net/core/vrfid'
in_ns $D sh -c 'echo 7 > /proc/sys/net/core/vrfid'
expect_eq "two namespaces with id 7: the older one" "ns $(ns_inum $C)" "$(lookup 7)"
ns_del $C
expect_eq "after the older is gone: the other one" "ns $(ns_inum $D)" "$(lookup 7)"
expect_eq "id 0: the initial namespace" "ns $(ns_inum $$)" "$(lookup 0)"
got=$(lookup -1)
[ "$older" != none ] && [ "$got" = "$older" ] && got="ns $(ns_inum $B)"
expect_eq "id -1: the oldest namespace that never had an id" "ns $(ns_inum $B)" "$got"
expect_eq "an id no namespace has" "none" "$(lookup 4242)"
expect_eq "id 300" "ns $(ns_inum $A)" "$(lookup 300)"
ns_del $D
rmmod netlookup

# packets offered to the diverters carry the low 8 bits of the id
insmod /modules/diverter.ko
V=/sys/kernel/debug/diverter
expect_eq "empty chain: not taken, rx_vrfid 300 & 255 = 44" "result 1 rx_vrfid 44" \
	"$(in_ns $A sh -c "echo 'probe lo' > $V/ctl" && cat $V/probe)"
expect_eq "namespace without id: rx_vrfid 255" "result 1 rx_vrfid 255" \
	"$(in_ns $B sh -c "echo 'probe lo' > $V/ctl" && cat $V/probe)"
in_ns $A sh -c 'echo 16 > /proc/sys/net/core/vrfid'
expect_eq "id 16: rx_vrfid 16" "result 1 rx_vrfid 16" \
	"$(in_ns $A sh -c "echo 'probe lo' > $V/ctl" && cat $V/probe)"
rmmod diverter

ns_del $A
ns_del $B
