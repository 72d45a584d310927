# The forwarding-ASIC DMA benchmark in the guest (bench/run.sh boots it):
# punted packets a second per interface with timer and with affinity
# polling and injected packets a second on a zero-copy family, and the copy-
# mode family's MB/s both ways, each against a veth pair moving the same
# frames, run in turn with it.  Prints one line per figure (median and
# spread); after each fwdnic case a comment line with how the rings were
# met: the driver's punts a poll, the engine's inject drains and the times
# a punt burst found the ring full.  A set-up step that fails stops it.
# CPU 0 is the host's (senders, receivers, timer polling), CPU 1 the
# device's (the engine model's punts and inject drains; in affinity mode
# interface 1's polling thread too, bound there by the driver).
# COUNT, BIGCOUNT and REPS (kernel command line bench.count= ...) size it;
# bench.profile=1 adds, per case, a profile of three more fwdnic runs and
# three more veth runs (where the CPUs' time goes, fwdprof).

arg() {
	for w in $(cat /proc/cmdline); do
		case "$w" in "$1="*) echo "${w#*=}"; return ;; esac
	done
}
COUNT=$(arg bench.count); COUNT=${COUNT:-10000}		# 64-byte frames
BIGCOUNT=$(arg bench.bigcount); BIGCOUNT=${BIGCOUNT:-4000}	# 9000-byte frames
REPS=$(arg bench.reps); REPS=${REPS:-11}
PROFILE=$(arg bench.profile); PROFILE=${PROFILE:-0}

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
show() { cat $(pcidir $1)/quessa_nic$2; }
showval() { show $1 $2 | sed -n "s/^[[:space:]]*$3=\([0-9]*\).*/\1/p"; }
# "punt N inject N drains N full-waits N" of the engine's channel
rings() { sed -n "s/^$1 $2 //p" $FM/rings; }

# no router solicitations or other traffic of the stack's own on the links
echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6
echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6
# the receive backlog holds a whole poll's frames
echo 10000 > /proc/sys/net/core/netdev_max_backlog
# a timer stays on the CPU that started it
echo 0 > /proc/sys/kernel/timer_migration
# The engine model drains inject rings from an unbound workqueue, which
# the scheduler may run on the host's CPU beside the sender; a device's
# engine works beside the host instead.  Unbound work goes to the
# device's CPU (veth uses none).
[ -d /sys/devices/system/cpu/cpu1 ] && echo 2 > /sys/devices/virtual/workqueue/cpumask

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
# ifup DEV SLOT: interface SLOT on channel SLOT, active and up; activated
# from CPU 0, whose timer then runs the interface's polls (the host's CPU)
ifup() {
	step nic $1 $2 1
	step taskset -c 0 sh -c "printf 'A\\0' > $(pcidir $1)/quessa_nic$2"
	n=quessa$(uioidx $1)_$2
	step ip link set $n mtu 10240
	step ip link set $n up
}
ifdown() { step nic $1 $2 0; }

# case [-b] punt|inject LABEL IF DEV CH LEN COUNT: the figures, how the
# rings went, and with bench.profile=1 the two profiles
case_() {
	b=; [ "$1" = -b ] && { b=-b; shift; }
	dir=$1 label=$2 if=$3 d=$4 ch=$5 len=$6 count=$7
	showval $d $ch punt_total_packets > /tmp/pk0
	showval $d $ch punt_total_polling_iterations > /tmp/it0
	./fwdbench $b $dir "$label" $if $d $ch $len $count $REPS vb0 $VB1
	# the zero-copy driver's own punt statistics: punts a poll
	polls=
	if [ $dir = punt ] && [ -s /tmp/pk0 ]; then
		pk=$(( $(showval $d $ch punt_total_packets) - $(cat /tmp/pk0) ))
		it=$(( $(showval $d $ch punt_total_polling_iterations) - $(cat /tmp/it0) ))
		polls="$(awk -v p=$pk -v i=$it 'BEGIN { printf "%.1f", i ? p / i : 0 }') punts a poll that found any ($it polls); "
	fi
	echo "#   $label: ${polls}engine: $(rings $d $ch)"
	[ "$PROFILE" = 1 ] || return 0
	./fwdprof "$label, fwdnic" ./fwdbench -f $b $dir "$label" $if $d $ch $len $count 3 vb0 $VB1
	./fwdprof "$label, veth" ./fwdbench -v $b $dir "$label" $if $d $ch $len $count 3 vb0 $VB1
}

# ---- zero copy (Marrak): two interfaces, timer polling, then affinity ----
dev m fwdnic-marrak 0xa001
M=quessa$(uioidx m)
for mode in timer affinity; do
	[ $mode = affinity ] && echo 1 > $PARAM/m_enable_cpu_affinity
	ifup m 0
	ifup m 1
	for s in 0 1; do
		case_ punt "punt $(printf %-8s $mode) if$s" ${M}_$s m $s 64 $COUNT
	done
	case_ inject "inject $(printf %-8s $mode) if0" ${M}_0 m 0 64 $COUNT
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
case_ -b punt "copy-mode punt   if0" ${S}_0 s 0 9000 $BIGCOUNT
case_ -b inject "copy-mode inject if0" ${S}_0 s 0 9000 $BIGCOUNT
ifdown s 0
step sh -c "echo s > $FM/detach"
step sh -c "echo s > $SB/del_device"

step rmmod fwdnic
step rmmod fwdnicmodel
step rmmod simboard
ip link del vb0
exit 0
