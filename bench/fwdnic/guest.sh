# The forwarding-ASIC DMA benchmark in the guest (bench/run.sh boots it):
# punted packets a second per interface with timer and with affinity
# polling and injected packets a second on a zero-copy family, and the copy-
# mode family's MB/s both ways, each against a veth pair moving the same
# frames.  Prints one line per figure; a set-up step that fails stops it.
# COUNT, BIGCOUNT and REPS (kernel command line bench.count= ...) size it.

arg() {
	for w in $(cat /proc/cmdline); do
		case "$w" in "$1="*) echo "${w#*=}"; return ;; esac
	done
}
COUNT=$(arg bench.count); COUNT=${COUNT:-2000}		# 64-byte frames
BIGCOUNT=$(arg bench.bigcount); BIGCOUNT=${BIGCOUNT:-300}	# 9000-byte frames
REPS=$(arg bench.reps); REPS=${REPS:-5}

DBG=/sys/kernel/debug
SB=$DBG/simboard
FM=$DBG/fwdnicmodel
PARAM=/sys/module/fwdnic/parameters
fail() { echo "fwdnic bench: set-up failed: $*"; exit 1; }
step() { "$@" > /tmp/step.out 2>&1 || fail "$* ($(tr '\n' ' ' < /tmp/step.out))"; }
pciaddr() { awk '/^pci:/ { print $2 }' $SB/devices/$1/info; }
pcidir() { echo /sys/bus/pci/devices/$(pciaddr $1); }
uioidx() { ls $(pcidir $1)/uio 2>/dev/null | sed 's/uio//'; }
nic() { printf '%s\0' "$3" > $(pcidir $1)/quessa_nic$2; }

# no router solicitations or other traffic of the stack's own on the links
echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6
echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6
# the receive backlog holds a whole poll's frames
echo 10000 > /proc/sys/net/core/netdev_max_backlog

# The reference: a veth pair
step ip link add vb0 type veth
peer=$(cat /sys/class/net/vb0/iflink)
VB1=$(for d in /sys/class/net/*; do [ "$(cat $d/ifindex)" = "$peer" ] && basename $d; done)
[ -n "$VB1" ] || fail "no peer of vb0"
for i in vb0 $VB1; do step ip link set $i mtu 10240; step ip link set $i up; done

step insmod /modules/simboard.ko
step insmod /modules/fwdnicmodel.ko
step insmod /modules/fwdnic.ko

# dev DEV PROFILE ID: a device with the engine model
dev() {
	step sh -c "echo '$1 $2' > $SB/new_device"
	step sh -c "echo '$1 $3' > $FM/attach"
	echo 1 > $(pcidir $1)/sdk_kernel_compat_version
}
# ifup DEV SLOT: interface SLOT on channel SLOT, active and up
ifup() {
	step nic $1 $2 1
	step nic $1 $2 A
	n=quessa$(uioidx $1)_$2
	step ip link set $n mtu 10240
	step ip link set $n up
}
ifdown() { step nic $1 $2 0; }

# ---- zero copy (Marrak): two interfaces, timer polling, then affinity ----
dev m fwdnic-marrak 0xa001
M=quessa$(uioidx m)
for mode in timer affinity; do
	[ $mode = affinity ] && echo 1 > $PARAM/m_enable_cpu_affinity
	ifup m 0
	ifup m 1
	for s in 0 1; do
		./fwdbench punt "punt $(printf %-8s $mode) if$s" ${M}_$s m $s 64 $COUNT $REPS vb0 $VB1
	done
	./fwdbench inject "inject $(printf %-8s $mode) if0" ${M}_0 m 0 64 $COUNT $REPS vb0 $VB1
	ifdown m 0
	ifdown m 1
	echo 0 > $PARAM/m_enable_cpu_affinity
done
step sh -c "echo m > $FM/detach"
step sh -c "echo m > $SB/del_device"

# ---- copy mode (Solenne): MB/s of 9000-byte frames, both ways ----
dev s fwdnic-solenne 0xabcd
ifup s 0
S=quessa$(uioidx s)
./fwdbench -b punt "copy-mode punt   if0" ${S}_0 s 0 9000 $BIGCOUNT $REPS vb0 $VB1
./fwdbench -b inject "copy-mode inject if0" ${S}_0 s 0 9000 $BIGCOUNT $REPS vb0 $VB1
ifdown s 0
step sh -c "echo s > $FM/detach"
step sh -c "echo s > $SB/del_device"

step rmmod fwdnic
step rmmod fwdnicmodel
step rmmod simboard
ip link del vb0
exit 0
