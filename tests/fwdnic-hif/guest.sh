# fwdnic-hif: the forwarding-ASIC driver with kernel networking on the
# simulated board: the control netlink family, host interfaces, punted
# frames classified by the trap tables into host interfaces or sampling
# messages, host-interface transmit into the inject ring, the sampling
# family and the time-stamping requests.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
SB=$DBG/simboard
FM=$DBG/fwdnicmodel
mark() { echo "fwdnic-hif-test-$1" > /dev/kmsg; }
since() { dmesg | sed -n "/fwdnic-hif-test-$1\$/,\$p"; }
pciaddr() { awk '/^pci:/ { print $2 }' $SB/devices/$1/info; }
pcidir() { echo /sys/bus/pci/devices/$(pciaddr $1); }
uioidx() { ls $(pcidir $1)/uio 2>/dev/null | sed 's/uio//'; }
nic() { printf '%s\0' "$3" > $(pcidir $1)/quessa_nic$2; }
stat() { cat /sys/class/net/$1/statistics/$2; }
wait_for() {
	local n=$(( $1 * 10 )); shift
	while [ $n -gt 0 ]; do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; n=$((n - 1)); done
	return 1
}
NL=./asicnl
# ctl DEV OP ARGS...: a control operation on device a's family, one line of
# answers ("reply=17 ... value=0 ack=0")
ctl() { $NL $FAM "$@" | sed 's/ seq=0 flags=0 version=1 attr=2 len=1//' | tr '\n' ' ' | sed 's/ $//'; }
st() { ctl $I "$@"; }
ok0="reply=17 value=0 ack=0"
ok1="reply=17 value=1 ack=0"

# punt KIND NH SOURCE CODE SOURCE_SP DEST_SP SOURCE_LP PAYLOAD: a punted frame
# as the ASIC delivers it (KIND short: 28-byte header, long: 40 bytes)
punt() {
	local et=7102 tail=$(printf '%032d' 0)
	[ "$1" = long ] && { et=7106; tail=$(printf '%056d' 0); }
	printf 'ffffffffffff0200000000aa81000001%s%02x00%02x%02x00%04x%04x%06x%s%s' \
		$et $(( $2 << 3 )) $3 $4 $5 $6 $(( $7 << 4 )) "$tail" "$8"
}
# recv IF PUNTHEX: punt on channel 0 of device a, print what IF receives
recv() {
	./vrecv $1 3000 > /tmp/recv.out &
	local p=$!
	sleep 0.3
	echo "punt a 0 $2" > $FM/ctl
	wait $p
	cat /tmp/recv.out
}
DATA=$(printf '%092d' 0)5a5a
INNER=02000000000502000000bbbb88b5$DATA
TAGGED=02000000000502000000bbbb8100007b88b5$DATA
NOPORT=65535

echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6
check "simboard loads" insmod /modules/simboard.ko
check "the DMA engine model loads" insmod /modules/fwdnicmodel.ko

# ---- without kernel networking: no family ----
check "fwdnic loads without kernel networking" insmod /modules/fwdnic.ko
echo "a fwdnic-vetrin" > $SB/new_device
I=$(uioidx a)
expect_eq "no control family without kernel networking" "no family" "$($NL groups qs_genl_fam$I)"
check "no host-interface table without kernel networking" test ! -e $(pcidir a)/quessa_hostif_table
echo a > $SB/del_device
rmmod fwdnic

mark load
check "fwdnic loads with kernel networking" insmod /modules/fwdnic.ko m_enable_kernel_networking=1
echo "a fwdnic-vetrin" > $SB/new_device
echo "a 0xa005" > $FM/attach
P=$(pcidir a)
I=$(uioidx a)
FAM=qs_genl_fam$I
./asicsdk $P compat 1 >/dev/null
nic a 0 1
nic a 0 A
PI=quessa${I}_0
ip link set $PI up
check "the family is registered with the device index" sh -c "dmesg | grep -q 'Generic netlink socket created for device $I: $FAM'"
for f in quessa_hostif_table quessa_traps_type_table quessa_traps_table1 quessa_traps_table2 \
	 quessa_traps_table3 quessa_global_actions_table quessa_sample_rate_table; do
	[ -e $P/$f ] || missing="$missing $f"
done
expect_eq "the seven table files exist" "" "$missing"

# ---- control family: replies, refusals ----
expect_eq "MODULE_STATUS on a fresh device answers 0" "reply=18 value=0 ack=0" "$(st module_status)"
expect_eq "a sender without CAP_NET_ADMIN is refused with EPERM" "ack=-1" "$($NL -u $FAM $I module_status)"
shorts=""
for c in "add_netdev 31" "add_ingress 21" "remove_netdev 21" "set_trap_type 6" "remove_trap_type 1" \
	 "set_trap 6" "remove_trap 2" "set_trap_action 10" "set_default_action 1" \
	 "create_sampling 83" "set_sample_rate 5" "change_vlan 7" "use_slp_vlan 1"; do
	set -- $c
	r=$(st $1 len=$(( $2 - 1 )))
	[ "$r" = "ack=-22" ] || shorts="$shorts [$1: $r]"
done
expect_eq "every payload one byte short of its layout: EINVAL, no reply" "" "$shorts"
expect_eq "a longer payload is accepted" "$ok0" "$(st set_default_action action=2 len=40)"
expect_eq "no payload at all: EINVAL" "ack=-22" "$($NL $FAM $I raw 6 -)"
expect_eq "device index 64: EINVAL" "ack=-22" "$(ctl 64 module_status)"
expect_eq "device index 65535: EINVAL" "ack=-22" "$(ctl 65535 module_status)"
other=$(( I == 9 ? 8 : 9 ))
mark unresolved
expect_eq "an index without a device: no reply" "ack=0" "$(ctl $other module_status)"
check "an index without a device: the failed-to-resolve line" sh -c "dmesg | sed -n '/fwdnic-hif-test-unresolved\$/,\$p' | grep -q 'Netlink API - failed to resolve quessa data'"
mark unknown
expect_eq "command 2 from user space: no reply" "ack=0" "$($NL $FAM $I raw 2 00)"
expect_eq "command 17 from user space: no reply" "ack=0" "$($NL $FAM $I raw 17 00)"
expect_eq "a string message needs no device" "ack=0" "$($NL $FAM $I string hello-driver)"
check "the string message is logged" sh -c "dmesg | grep -q 'says hello-driver'"
check "commands 2 and 17 are logged as unknown" sh -c "[ \$(dmesg | sed -n '/fwdnic-hif-test-unknown\$/,\$p' | grep -c 'Gen netlink received unknown command') = 2 ]"
# a string of 60000 bytes (found by the fuzzer): the log gets its start
mark longstr
expect_eq "a 60000-byte string message is taken" "ack=0" "$($NL $FAM $I string '*60000')"
check "  the log shows its first 64 bytes only" sh -c "dmesg | sed -n '/fwdnic-hif-test-longstr\$/,\$p' | grep -q 'says $(printf '%064d' 0 | tr 0 x)\.\.\. *\$'"
check "  and no warning" sh -c "! dmesg | sed -n '/fwdnic-hif-test-longstr\$/,\$p' | grep -qE 'WARNING|too large'"

# ---- host interfaces ----
mark hostif
expect_eq "ADD_NETDEV port 5" "$ok0" "$(st add_netdev port=5 name=hif5 mac=02:00:00:00:00:05 vlan_mode=0 nic=0 vid=0 class=5)"
check "hif5 exists and is up" sh -c "ip link show hif5 | grep -q '<.*UP'"
expect_eq "hif5 has its address" "02:00:00:00:00:05" "$(cat /sys/class/net/hif5/address)"
expect_eq "hif5 starts without carrier" "0" "$(cat /sys/class/net/hif5/carrier)"
expect_eq "MODULE_STATUS with a host interface answers 1" "reply=18 value=1 ack=0" "$(st module_status)"
expect_eq "a second interface on port 5 is refused" "$ok1" "$(st add_netdev port=5 name=hifx)"
expect_eq "a busy name is refused" "$ok1" "$(st add_netdev port=6 name=lo)"
expect_eq "an unterminated name is refused" "$ok1" "$(st add_netdev port=6 name=abcdefghijklmnop)"
expect_eq "VLAN mode 3 is refused" "$ok1" "$(st add_netdev port=6 name=hif6 vlan_mode=3)"
expect_eq "port 300 (slot past the table) is refused" "$ok1" "$(st add_netdev port=300 name=hif300)"
expect_eq "ingress index 20 (slot 276) is refused" "$ok1" "$(st add_ingress port=7 name=ing20 index=20)"
check "no device is left behind by refused creations" sh -c "! ip link show hifx && ! ip link show hif6 && ! ip link show hif300 && ! ip link show ing20"
expect_eq "the SDK's host interface (port 256)" "$ok0" "$(st add_netdev port=256 name=hsdk mac=02:00:00:00:01:00)"
expect_eq "an ingress host interface, index 1" "$ok0" "$(st add_ingress port=7 name=ing1 index=1)"
expect_eq "host-interface table" \
" name            |  port  |      mac     | vlan_tag | vid | nic | active 
 hif5            |    5   | 020000000005 |  strip   |   0 | 00  |   0   
 hsdk            |  256   | 020000000100 |  strip   |   0 | 00  |   0   
 ing1            |    7   | 000000000000 |  strip   |   0 | 01  |   0   " "$(cat $P/quessa_hostif_table)"

# ---- trap classification of punted frames ----
mark classify
st set_trap_type source=3 table=0 trap=10 >/dev/null
st set_trap_action scope=0 trap=10 action=1 >/dev/null
expect_eq "source 3 direct trap 10, action netdev: to the port's host interface" \
	"$INNER" "$(recv hif5 $(punt short 1 3 0 5 $NOPORT 0 $INNER))"
expect_eq "the 40-byte punt header too" \
	"$INNER" "$(recv hif5 $(punt long 1 3 0 5 $NOPORT 0 $INNER))"
expect_eq "host interface counts the received frames" "2" "$(stat hif5 rx_packets)"
expect_eq "source_sp none, destination_sp 5: to port 5" \
	"$INNER" "$(recv hif5 $(punt short 1 3 0 $NOPORT 5 0 $INNER))"
drops=$(stat $PI rx_dropped)
echo "punt a 0 $(punt short 1 3 0 $NOPORT $NOPORT 0 $INNER)" > $FM/ctl
check "both ports none: dropped on the punt interface" wait_for 5 sh -c "[ \$(cat /sys/class/net/$PI/statistics/rx_dropped) = $(( drops + 1 )) ]"
echo "punt a 0 $(punt short 1 3 0 9 $NOPORT 0 $INNER)" > $FM/ctl
check "no host interface on port 9: dropped" wait_for 5 sh -c "[ \$(cat /sys/class/net/$PI/statistics/rx_dropped) = $(( drops + 2 )) ]"
mark noaction
got=$(recv $PI $(punt short 1 2 0 5 $NOPORT 0 $INNER))
expect_eq "a source without trap type stays on the punt interface" "$(punt short 1 2 0 5 $NOPORT 0 $INNER)" "$got"
check "... with the no-action warning" sh -c "dmesg | sed -n '/fwdnic-hif-test-noaction\$/,\$p' | grep -q 'No action was taken!, trap_action: not_set (0)'"
NP=ffffffffffff0200000000aa8100000171040000
expect_eq "EtherType 0x7104 is no punt frame: stays" "$NP$DATA" "$(recv $PI $NP$DATA)"
st set_trap_action scope=1 trap=10 port=5 action=3 >/dev/null
F=$(punt short 1 3 0 5 $NOPORT 0 $INNER)
expect_eq "host interface on port 5 with action sdk: the whole frame to the SDK's interface" "$F" "$(recv hsdk $F)"
expect_eq "the per-interface actions file" "trap actions for hostif hif5 on port 5 : 

| trap |  action  
----------------------------
   10  |  sdk  " "$(cat /sys/class/net/hif5/quessa_hostif_actions_table)"
st set_trap_action scope=1 trap=10 port=5 action=0 >/dev/null
expect_eq "per-interface action 0: the global action applies again" "$INNER" "$(recv hif5 $F)"
st set_trap_action scope=0 trap=10 action=16 >/dev/null
expect_eq "global action default: the default action (sai) keeps the frame" "$F" "$(recv $PI $F)"
st set_default_action action=1 >/dev/null
expect_eq "after SET_DEFAULT_ACTION netdev the default sends it to the port" "$INNER" "$(recv hif5 $F)"
st set_default_action action=2 >/dev/null
st set_trap_action scope=0 trap=10 action=1 >/dev/null

# trap tables
st set_trap_type source=4 table=2 trap=0 >/dev/null
expect_eq "SET_TRAP in table 2" "$ok0" "$(st set_trap code=33 trap=11 table=2)"
st set_trap_action scope=0 trap=11 action=1 >/dev/null
expect_eq "source 4 via table 2, code 33 -> trap 11 -> netdev" "$INNER" "$(recv hif5 $(punt short 1 4 33 5 $NOPORT 0 $INNER))"
F=$(punt short 1 4 34 5 $NOPORT 0 $INNER)
expect_eq "a code not in the table stays on the punt interface" "$F" "$(recv $PI $F)"
expect_eq "REMOVE_TRAP answers 0" "$ok0" "$(st remove_trap code=33 table=2)"
F=$(punt short 1 4 33 5 $NOPORT 0 $INNER)
expect_eq "after REMOVE_TRAP the code stays on the punt interface" "$F" "$(recv $PI $F)"
expect_eq "SET_TRAP with table 0 fails" "$ok1" "$(st set_trap code=1 trap=1 table=0)"
expect_eq "SET_TRAP with table 9 fills table 3" "$ok0" "$(st set_trap code=2 trap=12 table=9)"
expect_eq "table 3 shows it" "| code | trap 
----------------------------
|  02  | 0012 
total entries: 1 " "$(cat $P/quessa_traps_table3)"
expect_eq "SET_TRAP with trap id 257 fails" "$ok1" "$(st set_trap code=1 trap=257 table=1)"
expect_eq "SET_TRAP_TYPE with source 16 fails" "$ok1" "$(st set_trap_type source=16 table=0 trap=1)"
expect_eq "SET_TRAP_TYPE with trap id 257 fails" "$ok1" "$(st set_trap_type source=1 table=0 trap=257)"
expect_eq "REMOVE_TRAP_TYPE with source 16 fails" "$ok1" "$(st remove_trap_type source=16)"
before=$(cat $P/quessa_global_actions_table)
expect_eq "SET_TRAP_ACTION with trap id 300 answers 0" "$ok0" "$(st set_trap_action scope=0 trap=300 action=1)"
expect_eq "... and changes nothing" "$before" "$(cat $P/quessa_global_actions_table)"
expect_eq "SET_TRAP_ACTION on a port without host interface answers 0" "$ok0" "$(st set_trap_action scope=1 trap=10 port=9 action=1)"
expect_eq "trap type table" "| source | trap | type 
----------------------------
|   03   | 0010 | direct
|   04   | 0000 | table2
total entries: 2 " "$(cat $P/quessa_traps_type_table)"
expect_eq "global actions table" "| trap | action 
----------------------------
|  10  |  netdev  
|  11  |  netdev  " "$(cat $P/quessa_global_actions_table)"

# next_header and VLAN handling
IP0=45000014000000000011ffffc0a80001c0a80002
IP1=450000140000000001113886c0a80001c0a80002
expect_eq "IPv4 with TTL 0: dummy Ethernet header, TTL 1, checksum recomputed" \
	"020000000005000000abcdef0800$IP1" "$(recv hif5 $(punt short 4 3 0 5 $NOPORT 0 $IP0))"
IP7=450000140000000007110000c0a80001c0a80002
expect_eq "IPv4 with TTL 7: untouched" \
	"020000000005000000abcdef0800$IP7" "$(recv hif5 $(punt short 4 3 0 5 $NOPORT 0 $IP7))"
IP6=60000000000011000000000000000000000000000000000100000000000000000000000000000002
IP6H=60000000000011010000000000000000000000000000000100000000000000000000000000000002
expect_eq "IPv6 with hop limit 0 gets 1" \
	"020000000005000000abcdef86dd$IP6H" "$(recv hif5 $(punt short 6 3 0 5 $NOPORT 0 $IP6))"
expect_eq "MPLS: EtherType 0x8847" \
	"020000000005000000abcdef8847$DATA" "$(recv hif5 $(punt short 7 3 0 5 $NOPORT 0 $DATA))"
expect_eq "next_header 9: EtherType 0" \
	"020000000005000000abcdef0000$DATA" "$(recv hif5 $(punt short 9 3 0 5 $NOPORT 0 $DATA))"
expect_eq "mode strip: a tagged frame loses its tag" "$INNER" "$(recv hif5 $(punt short 1 3 0 5 $NOPORT 0 $TAGGED))"
expect_eq "CHANGE_VLAN_CONFIG to keep, VLAN 100" "$ok0" "$(st change_vlan port=5 vlan_mode=1 vid=100)"
expect_eq "mode keep: an untagged frame gets VLAN 100" \
	"02000000000502000000bbbb8100006488b5$DATA" "$(recv hif5 $(punt short 1 3 0 5 $NOPORT 0 $INNER))"
expect_eq "mode keep: a tagged frame keeps its tag" "$TAGGED" "$(recv hif5 $(punt short 1 3 0 5 $NOPORT 0 $TAGGED))"
expect_eq "CHANGE_VLAN_CONFIG mode 3 fails" "$ok1" "$(st change_vlan port=5 vlan_mode=3 vid=1)"
expect_eq "CHANGE_VLAN_CONFIG on a port without host interface fails" "$ok1" "$(st change_vlan port=9 vlan_mode=0 vid=1)"
st change_vlan port=5 vlan_mode=2 vid=0 >/dev/null
st set_trap_type source=6 table=0 trap=10 >/dev/null
expect_eq "mode original without the source_lp flag: no tag" "$INNER" "$(recv hif5 $(punt short 1 6 0 5 $NOPORT 0x12345 $INNER))"
expect_eq "USE_PUNT_HDR_SLP_FOR_VLAN_ID" "$ok0" "$(st use_slp_vlan flag=1)"
expect_eq "mode original with the flag: tag from source_lp's low 12 bits" \
	"02000000000502000000bbbb8100034588b5$DATA" "$(recv hif5 $(punt short 1 6 0 5 $NOPORT 0x12345 $INNER))"
expect_eq "mode original, source 3: no tag" "$INNER" "$(recv hif5 $(punt short 1 3 0 5 $NOPORT 0x12345 $INNER))"
st use_slp_vlan flag=0 >/dev/null
st change_vlan port=5 vlan_mode=0 vid=0 >/dev/null

# ---- host-interface transmit ----
mark tx
echo 1 > /sys/class/net/hif5/carrier
echo 1 > /sys/class/net/ing1/carrier
echo > $FM/injected
CONST=cafecafecafedeaddeaddead810051237103
HDR5=${CONST}0014c00050$(printf '%024d' 0)
./pkt send hif5 $INNER
check "a frame sent on hif5 reaches the inject ring behind the inject header" \
	wait_for 5 grep -q "^a 0 $(( 35 + ${#INNER} / 2 )) $(echo $HDR5$INNER | cut -c1-128) crc=" $FM/injected
expect_eq "the header went into the frame's headroom" "1" "$(cat /sys/class/net/hif5/quessa_hostif_inject_headroom_available)"
echo > $FM/injected
SHORT=$(printf '%080d' 0 | sed 's/^0/f/')
./pkt send hif5 $SHORT
check "a 40-byte frame is padded to 60, then gets the header: 95 bytes" wait_for 5 grep -q "^a 0 95 " $FM/injected
echo > $FM/injected
./pkt send ing1 $INNER
check "ingress host interface: port in bytes 29-30, 0x22 in byte 34" \
	wait_for 5 grep -q "^a 0 $(( 35 + ${#INNER} / 2 )) ${CONST}$(printf '%022d' 0)7000$(printf '%06d' 0)22$(echo $INNER | cut -c1-58) crc=" $FM/injected
ip link set hif5 mtu 10205
echo > $FM/injected
./pkt send hif5 $(printf '%020410d' 0)
check "a 10205-byte frame is sent" wait_for 5 grep -q "^a 0 10240 " $FM/injected
errs=$(stat hif5 tx_errors)
./pkt send hif5 $(printf '%020412d' 0)
expect_eq "a 10206-byte frame counts one transmit error" "$(( errs + 1 ))" "$(stat hif5 tx_errors)"
expect_eq "hif5 transmit statistics" "3" "$(stat hif5 tx_packets)"

# ---- time stamping ----
expect_eq "ethtool time-stamping information: software only, no clock" \
	"ret=0 so_timestamping=0x1a phc_index=-1 tx_types=0x0 rx_filters=0x0" "$($NL tsinfo hif5)"
expect_eq "SIOCGHWTSTAMP before any set copies nothing" "ret=0 flags=23130 tx_type=23130 rx_filter=23130" "$($NL tsget hif5)"
expect_eq "SIOCSHWTSTAMP with flags 1: EINVAL" "ret=-22 flags=1 tx_type=1 rx_filter=10" "$($NL tsset hif5 1 1 10)"
expect_eq "... and allocates nothing" "ret=0 flags=23130 tx_type=23130 rx_filter=23130" "$($NL tsget hif5)"
expect_eq "SIOCSHWTSTAMP with filter 10 answers filter 2" "ret=0 flags=0 tx_type=1 rx_filter=2" "$($NL tsset hif5 0 1 10)"
expect_eq "SIOCGHWTSTAMP then reports 2" "ret=0 flags=0 tx_type=1 rx_filter=2" "$($NL tsget hif5)"
expect_eq "another filter is kept as given" "ret=0 flags=0 tx_type=0 rx_filter=12" "$($NL tsset hif5 0 0 12)"
expect_eq "a punt interface has no host-interface ioctls" "ret=-95 flags=23130 tx_type=23130 rx_filter=23130" "$($NL tsget $PI)"

# ---- flow control: host interfaces follow their punt interface's queue ----
mark backpressure
# frames the engine took from device a's channel 0
injected() { sed -n 's/^a 0 punted [0-9]* dropped [0-9]* injected \([0-9]*\)$/\1/p' $FM/state; }
inj0=$(injected); tx0=$(stat hif5 tx_packets); drop0=$(stat $PI tx_dropped)
echo "hold a 0 1" > $FM/ctl
./pkt send hif5 $INNER 300
check "hif5 fills the inject ring: the punt interface stops" wait_for 10 sh -c "grep -q 'Netif queue Stopped' $P/quessa_nic0"
sent=$(( $(stat hif5 tx_packets) - tx0 ))
check "  and hif5 is paused: the rest wait in its queue ($sent handed over)" test $sent -lt 300
echo "hold a 0 0" > $FM/ctl
echo "drain a 0" > $FM/ctl
injected_is() { [ "$(injected)" = "$1" ]; }
check "completions resume hif5: all 300 frames reach the ring" wait_for 20 injected_is $(( inj0 + 300 ))
expect_eq "  nothing dropped, all 300 sent" "$drop0 $(( tx0 + 300 ))" "$(stat $PI tx_dropped) $(stat hif5 tx_packets)"

# two host interfaces on one punt interface race for its last inject
# descriptor: hif5 has seen it free and stops there, ing1 takes it from
# the other CPU; hif5's frame then waits for the next free descriptor
mark lastslot
FH=$DBG/fwdnic
avail() { sed -n 's/.*inject_queue_available slots:\([0-9-]*\).*/\1/p' $P/quessa_nic0; }
avail_is() { [ "$(avail)" = "$1" ]; }
inj0=$(injected); tx5=$(stat hif5 tx_packets); txi=$(stat ing1 tx_packets); drop0=$(stat $PI tx_dropped)
echo "hold a 0 1" > $FM/ctl
n=$(avail)
./pkt send hif5 $INNER $(( n - 1 ))
check "with the engine held the inject ring fills to one free descriptor ($n in all)" wait_for 10 avail_is 1
# (ing1's frame was seen to wait until hif5's stop ended: whether the two
# senders really overlap here is still to be found; the two-sender case
# below races them for certain.)
# hif5's sender spins at its stop on CPU 0; everything else runs on CPU 1,
# where it cannot be queued behind the spinning sender.  ing1's sender binds
# its packet socket first (a bind waits for every CPU to pass a grace period,
# which the spinning one does not) and sends when continued.
taskset -p -c 1 $$ >/dev/null
./pkt send ing1 $INNER 1 stop &
si=$!
stopped() { [ "$(cut -d' ' -f3 /proc/$si/stat)" = T ]; }
wait_for 5 stopped
echo "arm hostif_tx" > $FH/hold
taskset -c 0 ./pkt send hif5 $INNER &
sp=$!
check "  a frame on hif5 stops having seen it free" wait_for 5 grep -q "^hostif_tx held" $FH/hold
kill -CONT $si
wait $si
check "  a frame on ing1 takes it" wait_for 5 avail_is 0
echo "release hostif_tx" > $FH/hold
wait $sp
taskset -p -c 0,1 $$ >/dev/null
echo "hold a 0 0" > $FM/ctl
echo "drain a 0" > $FM/ctl
check "  every frame of both reaches the ring" wait_for 20 injected_is $(( inj0 + n + 1 ))
expect_eq "  none dropped; each host interface sent all its frames" \
	"$drop0 $(( tx5 + n )) $(( txi + 1 ))" "$(stat $PI tx_dropped) $(stat hif5 tx_packets) $(stat ing1 tx_packets)"
# and the two sending at once, one on each CPU, into the held ring: 150
# frames each fill its 256 descriptors and leave the rest queued (a
# sender's socket holds what waits in its queue, so a count much larger
# would block the sender in its socket until the engine goes on)
inj0=$(injected); tx5=$(stat hif5 tx_packets); txi=$(stat ing1 tx_packets); drop0=$(stat $PI tx_dropped)
echo "hold a 0 1" > $FM/ctl
taskset -c 0 ./pkt send hif5 $INNER 150 &
p0=$!
taskset -c 1 ./pkt send ing1 $INNER 150
wait $p0
echo "hold a 0 0" > $FM/ctl
echo "drain a 0" > $FM/ctl
check "two senders on two CPUs: all 300 frames reach the ring" wait_for 30 injected_is $(( inj0 + 300 ))
expect_eq "  none dropped" "$drop0 $(( tx5 + 150 )) $(( txi + 150 ))" \
	"$(stat $PI tx_dropped) $(stat hif5 tx_packets) $(stat ing1 tx_packets)"

# the punt interface removed and created again, or all of them gone with
# an SDK restart: its host interfaces stop meanwhile, their frames wait
# in their queues, and all go once the new punt interface is active
mark recreate
fails=""
for how in slot reset; do
	inj0=$(injected); tx5=$(stat hif5 tx_packets); txi=$(stat ing1 tx_packets)
	./pkt send hif5 $INNER 5
	wait_for 10 injected_is $(( inj0 + 5 )) || fails="$fails [$how: before: $(( $(injected) - inj0 ))]"
	case $how in
	slot) nic a 0 0 ;;
	reset) printf 'R\0' > $P/quessa_nic_reset ;;
	esac
	./pkt send hif5 $INNER 5
	./pkt send ing1 $INNER 3
	nic a 0 1
	nic a 0 A
	ip link set $PI up
	./pkt send hif5 $INNER 5
	wait_for 20 injected_is $(( inj0 + 18 ))
	got="$(( $(injected) - inj0 )) $(( $(stat hif5 tx_packets) - tx5 )) $(( $(stat ing1 tx_packets) - txi )) $(stat $PI tx_dropped)"
	[ "$got" = "18 15 3 0" ] || fails="$fails [$how: injected, hif5, ing1, dropped: $got]"
done
expect_eq "host interfaces go on after their punt interface is created again (slot, SDK restart)" "" "$fails"

# with kernel networking a punt interface sends only what carries its header
mark noheader
errs=$(stat $PI tx_errors)
echo > $FM/injected
./pkt send $PI $INNER
./pkt send $PI $HDR5$INNER
check "a frame with an inject header sent on the punt interface is injected" \
	wait_for 5 grep -q "^a 0 $(( 35 + ${#INNER} / 2 )) " $FM/injected
expect_eq "  one without is refused and counted" "$(( errs + 1 )) 1" \
	"$(stat $PI tx_errors) $(grep -c '^a 0 ' $FM/injected)"

# ---- host interfaces against concurrent removal and set-up ----
FH=$DBG/fwdnic
# a frame in flight to a host interface holds it until it is delivered
mark inflight
echo 1 > /proc/sys/net/core/netdev_unregister_timeout_secs
st add_netdev port=4 name=hif4 >/dev/null
echo "arm rx_deliver" > $FH/hold
echo "punt a 0 $(punt short 1 3 0 4 $NOPORT 0 $INNER)" > $FM/ctl
check "a frame for hif4 stops before it is handed to the stack" wait_for 5 grep -q "^rx_deliver held" $FH/hold
st remove_netdev name=hif4 > /tmp/remove.out &
rp=$!
check "removing hif4 waits for that frame" \
	wait_for 10 sh -c "dmesg | sed -n '/fwdnic-hif-test-inflight\$/,\$p' | grep -q 'waiting for hif4 to become free'"
echo "release rx_deliver" > $FH/hold
wait $rp
expect_eq "  and ends once the frame is delivered" "$ok0" "$(cat /tmp/remove.out)"
check "  hif4 is gone" sh -c "! ip link show hif4"
echo 10 > /proc/sys/net/core/netdev_unregister_timeout_secs

# a punt interface being set up is not seen by host interfaces
mark publish
st add_netdev port=2 name=hif2 nic=3 >/dev/null
echo 1 > /sys/class/net/hif2/carrier
echo "arm nic_setup" > $FH/hold
nic a 2 1 &
np=$!
check "creating punt interface 2 stops once its rings are set up" wait_for 5 grep -q "^nic_setup held" $FH/hold
./pkt send hif2 $INNER
check "  hif2, bound to it, does not find it yet" \
	wait_for 5 sh -c "dmesg | sed -n '/fwdnic-hif-test-publish\$/,\$p' | grep -q 'Failed to find associated net device to quessa nic'"
echo "release nic_setup" > $FH/hold
wait $np
check "  the creation completes" ip link show quessa${I}_2
nic a 2 0
st remove_netdev name=hif2 >/dev/null

# time-stamping state lives as long as the host interface's device
mark tsfree
st add_netdev port=6 name=hif6 >/dev/null
$NL tsset hif6 0 1 10 >/dev/null
echo "arm hostif_unregister" > $FH/hold
st remove_netdev name=hif6 > /tmp/remove.out &
rp=$!
check "removing hif6 stops before unregistering it" wait_for 5 grep -q "^hostif_unregister held" $FH/hold
expect_eq "  until then hif6 keeps its time-stamping configuration" \
	"ret=0 flags=0 tx_type=1 rx_filter=2" "$($NL tsget hif6)"
$NL tsset hif6 0 1 12 >/dev/null
echo "release hostif_unregister" > $FH/hold
wait $rp
expect_eq "  the removal ends" "$ok0" "$(cat /tmp/remove.out)"

# quiesce frees the punt interface array only once no host-interface
# sender still holds it: the sender stops with the array in hand until an
# array is freed (or its stop runs out), and then checks that the array
# it read from was not the one freed
mark array
echo "c fwdnic-vetrin" > $SB/new_device
K=$(uioidx c)
ctl $K add_netdev port=1 name=hC1 nic=1 >/dev/null
echo 1 > /sys/class/net/hC1/carrier
echo "arm hostif_nic" > $FH/hold
./pkt send hC1 $INNER &
sp=$!
check "a frame sent on hC1 stops with the interface array in hand" wait_for 5 grep -q "^hostif_nic held" $FH/hold
echo 1 > $(pcidir c)/quessa_device_quiesce
wait $sp
sst=$?
expect_eq "quiesce waited for the sender to let go of the array before freeing it" \
	"hostif_nic idle timeout 0" "$(grep ^hostif_nic $FH/hold) $sst"
check "  the sender never read a freed array" sh -c "! dmesg | sed -n '/fwdnic-hif-test-array\$/,\$p' | grep -q 'read after it was freed'"
echo c > $SB/del_device

# ---- sampling ----
mark sampling
expect_eq "CREATE_SAMPLING_NL answers 0 at once" "$ok0" "$(st create_sampling family=qsamp ngroups=2 g0=grpA g1=grpB reserved=5)"
check "the sampling family is registered a moment later" wait_for 5 sh -c "$NL groups qsamp | grep -q grpB"
expect_eq "its groups" "group 0 grpA
group 1 grpB" "$($NL groups qsamp)"
expect_eq "a second CREATE_SAMPLING_NL answers 1" "$ok1" "$(st create_sampling family=qsamp2 ngroups=1 g0=x)"
st set_trap_type source=5 table=0 trap=20 >/dev/null
st set_trap_action scope=0 trap=20 action=5 >/dev/null
st set_trap_type source=7 table=0 trap=21 >/dev/null
st set_trap_action scope=0 trap=21 action=7 >/dev/null
st set_trap_type source=8 table=0 trap=22 >/dev/null
st set_trap_action scope=0 trap=22 action=13 >/dev/null
st set_sample_rate code=7 rate=1000 >/dev/null
expect_eq "a listener without CAP_NET_ADMIN may not join" "join errno=1" "$($NL -u listen qsamp grpB 1 100 2>&1 | head -1)"
BIG=$(printf '%02996d' 0)abcd
drops=$(stat $PI rx_dropped)
$NL listen qsamp grpB 6 3000 > /tmp/samples.out &
LP=$!
wait_for 5 grep -q joined /tmp/samples.out
hif5=$(cat /sys/class/net/hif5/ifindex)
echo "punt a 0 $(punt short 1 5 7 5 $NOPORT 0 $BIG)" > $FM/ctl
echo "punt a 0 $(punt short 1 7 7 5 $NOPORT 0 $INNER)" > $FM/ctl
for i in 1 2 3 4; do echo "punt a 0 $(punt short 1 5 8 $NOPORT 256 0 $INNER)" > $FM/ctl; done
echo "punt a 0 $(punt short 1 8 9 5 5 0 $INNER)" > $FM/ctl
wait $LP
expect_eq "samples received on group index 1 (actions 5 and 13, not 7: only two groups)" "received=6" "$(tail -1 /tmp/samples.out)"
expect_eq "a 1500-byte packet: size 1500, 128 data bytes, attributes in order" \
	"sample seq=1 flags=5 cmd=0 version=1 order=0,1,5,2,3,4,6 iif=$hif5 oif=0 rate=1000 size=1500 group=1 gseq=0 data=$(echo $BIG | cut -c1-256) datalen=128" \
	"$(sed -n 2p /tmp/samples.out)"
expect_eq "unset code rate 1, output port 256 resolved, group sequence counts on" \
	"iif=0 oif=$(cat /sys/class/net/hsdk/ifindex) rate=1 size=62 group=1 gseq=4" \
	"$(sed -n 6p /tmp/samples.out | sed 's/.* iif=/iif=/; s/ data=.*//')"
expect_eq "action 13: group index 1, sample group 2" "group=2 gseq=5" \
	"$(sed -n 7p /tmp/samples.out | sed 's/.* group=/group=/; s/ data=.*//')"
expect_eq "sampled frames (and the unsent one) are dropped on the punt interface" "$(( drops + 7 ))" "$(stat $PI rx_dropped)"
expect_eq "the sample rate table" "| code | srate 
----------------------------
|  07  | 1000 
total entries: 1 " "$(cat $P/quessa_sample_rate_table)"

# ---- a second device ----
mark second
echo "b fwdnic-vetrin" > $SB/new_device
J=$(uioidx b)
expect_eq "the second device has its own family" "reply=18 value=0 ack=0" \
	"$($NL qs_genl_fam$J $J module_status | sed 's/ seq=0 flags=0 version=1 attr=2 len=1//' | tr '\n' ' ' | sed 's/ $//')"
expect_eq "a family accepts commands for another device index" "$ok0" \
	"$($NL qs_genl_fam$J $I set_trap code=3 trap=13 table=1 | sed 's/ seq=0 flags=0 version=1 attr=2 len=1//' | tr '\n' ' ' | sed 's/ $//')"
check "... acting on that device" sh -c "grep -q '|  03  | 0013' $P/quessa_traps_table1"
expect_eq "host interface on the second device" "$ok0" "$(ctl $J add_netdev port=1 name=hB1)"
expect_eq "forced removal by the first device of the second's interface name" "$ok0" "$(st remove_netdev name=hB1 force=1)"
check "leaves the other device's host interface alone" ip link show hB1
expect_eq "forced removal of another driver's device name" "$ok0" "$(st remove_netdev name=$PI force=1)"
check "leaves that device alone" ip link show $PI
expect_eq "the same sampling family name on the second device" "$ok0" "$(ctl $J create_sampling family=qsamp ngroups=1 g0=g)"
check "fails to register, with its message" wait_for 5 sh -c "dmesg | grep -q 'Failed to register qsamp packet sampling netlink'"
expect_eq "default action changed on one device applies to all" "$ok0" "$(ctl $J set_default_action action=3)"
F=$(punt short 1 3 0 5 $NOPORT 0 $INNER)
st set_trap_action scope=0 trap=10 action=16 >/dev/null
expect_eq "... device a sends default-action frames to its SDK interface" "$F" "$(recv hsdk $F)"
ctl $J set_default_action action=2 >/dev/null
echo b > $SB/del_device
check "removing the second device removes its host interface" sh -c "! ip link show hB1"
expect_eq "a command for the removed device's index finds no device" "ack=0" "$(ctl $J module_status)"

# ---- removal, CLEAR ----
mark remove
expect_eq "REMOVE_NETDEV by name" "$ok0" "$(st remove_netdev name=ing1)"
check "ing1 is gone" sh -c "! ip link show ing1"
expect_eq "REMOVE_NETDEV by port without host interface answers 0" "$ok0" "$(st remove_netdev port=9)"
expect_eq "REMOVE_NETDEV by port 300 fails" "$ok1" "$(st remove_netdev port=300)"
expect_eq "REMOVE_NETDEV of an unknown name answers 0" "$ok0" "$(st remove_netdev name=nosuch)"
st add_netdev port=9 name=hif9 >/dev/null
expect_eq "REMOVE_NETDEV by port" "$ok0" "$(st remove_netdev port=9)"
check "hif9 is gone" sh -c "! ip link show hif9"
# the sampling family counts as registered until it is unregistered
echo "arm sample_unregister" > $FH/hold
expect_eq "CLEAR answers 0" "$ok0" "$(st clear)"
check "CLEAR's removal of the sampling family stops before it unregisters it" \
	wait_for 5 grep -q "^sample_unregister held" $FH/hold
expect_eq "  CREATE_SAMPLING_NL meanwhile answers 1: the family is still there" "$ok1" \
	"$(st create_sampling family=qsampz ngroups=1 g0=z)"
echo "release sample_unregister" > $FH/hold
check "CLEAR removes every host interface" sh -c "! ip link show hif5 && ! ip link show hsdk"
check "CLEAR unregisters the sampling family a moment later" wait_for 5 sh -c "$NL groups qsamp | grep -q 'no family'"
check "  the one asked for meanwhile was never registered" sh -c "$NL groups qsampz | grep -q 'no family'"
expect_eq "CLEAR empties the trap tables" "| source | trap | type 
----------------------------
total entries: 0 " "$(cat $P/quessa_traps_type_table)"
expect_eq "MODULE_STATUS after CLEAR with global actions left: 1" "reply=18 value=1 ack=0" "$(st module_status)"
for t in 10 11 20 21 22; do st set_trap_action scope=0 trap=$t action=0 >/dev/null; done
expect_eq "MODULE_STATUS once the global actions are 0 again: 0" "reply=18 value=0 ack=0" "$(st module_status)"
expect_eq "the host-interface table is empty" " name            |  port  |      mac     | vlan_tag | vid | nic | active " "$(cat $P/quessa_hostif_table)"

# ---- device removal ----
mark devremove
st add_netdev port=3 name=hif3 >/dev/null
st create_sampling family=qsamp3 ngroups=1 g0=g >/dev/null
wait_for 5 sh -c "$NL groups qsamp3 | grep -q 'group 0 g'"
echo a > $SB/del_device
check "device removal removes its host interfaces" sh -c "! ip link show hif3"
check "device removal unregisters the control family" sh -c "$NL groups $FAM | grep -q 'no family'"
check "device removal unregisters the sampling family" sh -c "$NL groups qsamp3 | grep -q 'no family'"
check "device removal is logged" sh -c "dmesg | sed -n '/fwdnic-hif-test-devremove\$/,\$p' | grep -q 'Generic Netlink unloaded for device $I'"
check "fwdnic unloads" rmmod fwdnic
rmmod fwdnicmodel
rmmod simboard
