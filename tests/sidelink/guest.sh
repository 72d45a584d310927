# sidelink: the out-of-band relay's interfaces oobnd0/oobnd1, driven by the
# stand-in abstraction module oobhal (outside/oobhal), which loops frames
# back; statistics under /proc/driver/oob.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
H=$DBG/oobhal
CTL=$H/ctl
P=/proc/driver/oob
# IPv6 would send its own frames and join groups on every interface that
# comes up: keep the counters ours.
echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6
echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6

hal() { echo "$*" > $CTL; }
hstat() { sed -n "s/^$1 //p" $H/status; }
# col IF LABEL [N]: the Nth number (default 1) on the line LABEL of IF's block
col() { sed -n "s/^ *$2 \{2,\}//p" $P/$1_stats | awk -v n="${3:-1}" '{print $n}'; }
state() { sed -n 's/^  device is //p' $P/$1_stats; }
# settle IF LABEL N WANT: wait (bounded) until that counter reaches WANT;
# a woken queue resends from the network softirq.
settle() {
	local i=0
	hal sync
	while [ $i -lt 30 ] && [ "$(col "$1" "$2" "$3")" != "$4" ]; do
		sleep 0.1; i=$((i + 1)); hal sync
	done
}
mark() { echo "sidelink-test-$1" > /dev/kmsg; }
since() { dmesg | sed -n "/sidelink-test-$1/,\$p"; }
fresh() {
	rmmod oobhal 2>/dev/null; rmmod sidelink 2>/dev/null
	insmod /modules/sidelink.ko "$@" && insmod /modules/oobhal.ko &&
		ip link set oobnd0 up && ip link set oobnd1 up
}

# ---- load: interfaces, addresses, MTU, files ----
mark load
check "sidelink loads" insmod /modules/sidelink.ko
expect_eq "load line names the source and function" 1 "$(since load | grep -c 'sidelink/oobnd.c:oobnd_module_init: silent roll checkpoint$')"
expect_eq "interfaces and addresses" "00:00:00:00:01:00 00:00:00:00:01:01" \
	"$(cat /sys/class/net/oobnd0/address) $(cat /sys/class/net/oobnd1/address)"
expect_eq "initial MTU is max_mtu - 94" "1564 1564" \
	"$(cat /sys/class/net/oobnd0/mtu) $(cat /sys/class/net/oobnd1/mtu)"
check "oobhal loads" insmod /modules/oobhal.ko
expect_eq "exported max_mtu starts at 1658" 1658 "$(hstat max_mtu)"
expect_eq "parameters" "0 1000 0" "$(cd /sys/module/sidelink/parameters && echo $(cat oobnd_allow_loopback oobnd_tx_queue_len oobnd_debug))"
expect_eq "statistics files" "oobnd0_stats oobnd1_stats oobnd_stats oobnd_trace" "$(ls $P | tr '\n' ' ' | sed 's/ $//')"
expect_eq "trace file is a placeholder" "OOBnd Trace placeholder" "$(cat $P/oobnd_trace)"
expect_eq "oobnd_stats holds both blocks, one empty line between" \
	"oobnd0 diags|oobnd1 diags|3" \
	"$(grep diags $P/oobnd_stats | tr '\n' '|')$(grep -c '^$' $P/oobnd_stats)"
expect_eq "invalid interface only in oobnd0's block" "1 0" \
	"$(grep -c 'invalid interface' $P/oobnd0_stats) $(grep -c 'invalid interface' $P/oobnd1_stats)"
expect_eq "block layout" \
"oobnd1 diags
  device is CLOSED, tx is DISABLED, netif queue is STOPPED

  packet stats:                           tx                    rx
         total packets                     0                     0
           total bytes                     0                     0
               dropped                     0
        held by OOBhal                     0                     0
    max held by OOBhal                     0                     0
        sent to OOBhal                     0
    not sent to OOBhal                     0
      dropped loopback                                           0" "$(cat $P/oobnd1_stats)"

# ---- no table yet: the first frame is refused and waits in the stack ----
ip link set oobnd0 up; ip link set oobnd1 up
expect_eq "send before any table" 0 "$(./oobpkt send oobnd0 0102030405)"
expect_eq "refused: not sent 1, queue stopped" "1 OPEN, tx is DISABLED, netif queue is STOPPED" \
	"$(col oobnd0 'not sent to OOBhal') $(state oobnd0)"
hal loop cross
hal register
expect_eq "table alone does not start the queue" "OPEN, tx is DISABLED, netif queue is STOPPED" "$(state oobnd0)"
hal enable
settle oobnd1 'total packets' 2 1
expect_eq "enable wakes the queue; the held frame goes to the module" \
	"OPEN, tx is ENABLED, netif queue is STARTED 1 1 0" \
	"$(state oobnd0) $(col oobnd0 'sent to OOBhal') $(col oobnd0 'total packets') $(col oobnd0 'held by OOBhal')"
expect_eq "the frame came back on oobnd1" "1 19" "$(col oobnd1 'total packets' 2) $(col oobnd1 'total bytes' 2)"

# ---- frames both ways ----
expect_eq "oobnd0 -> oobnd1" "00:00:00:00:01:00 deadbeef00112233" "$(./oobpkt xfer oobnd0 oobnd1 deadbeef00112233 $CTL)"
expect_eq "oobnd1 -> oobnd0" "00:00:00:00:01:01 cafe" "$(./oobpkt xfer oobnd1 oobnd0 cafe $CTL)"
expect_eq "tx bytes and packets of oobnd1" "1 16" "$(col oobnd1 'total packets') $(col oobnd1 'total bytes')"
expect_eq "receive buffers all given back" "0" "$(col oobnd0 'held by OOBhal' 2)"

# ---- loopback filter ----
hal loop same
expect_eq "own source address: dropped" "none" "$(./oobpkt xfer oobnd0 oobnd0 0a0b $CTL)"
expect_eq "counted as dropped loopback" 1 "$(col oobnd0 'dropped loopback')"
echo 1 > /sys/module/sidelink/parameters/oobnd_allow_loopback
expect_eq "with oobnd_allow_loopback it is delivered" "00:00:00:00:01:00 0a0c" "$(./oobpkt xfer oobnd0 oobnd0 0a0c $CTL)"
echo 0 > /sys/module/sidelink/parameters/oobnd_allow_loopback
hal loop cross

# ---- refusal, disable, withdrawal ----
hal refuse 1
./oobpkt send oobnd0 77 >/dev/null
expect_eq "a refused frame stops the queue and turns tx off" \
	"2 OPEN, tx is DISABLED, netif queue is STOPPED" "$(col oobnd0 'not sent to OOBhal') $(state oobnd0)"
hal refuse 0
hal sync
expect_eq "the stack keeps it until enable" "2 1" "$(col oobnd0 'not sent to OOBhal') $(hstat refused)"
before=$(col oobnd1 'total packets' 2)
hal enable
settle oobnd1 'total packets' 2 $((before + 1))
expect_eq "after enable the kept frame is sent again and comes back" "$((before + 1))" "$(col oobnd1 'total packets' 2)"
hal disable
expect_eq "disable stops open interfaces" "OPEN, tx is DISABLED, netif queue is STOPPED" "$(state oobnd1)"
hal enable
hal withdraw
expect_eq "withdrawal stops the queue, tx stays enabled" "OPEN, tx is ENABLED, netif queue is STOPPED" "$(state oobnd0)"
hal register
expect_eq "registering again starts it" "OPEN, tx is ENABLED, netif queue is STARTED" "$(state oobnd0)"
ip link set oobnd1 down
expect_eq "stop closes and stops" "CLOSED, tx is ENABLED, netif queue is STOPPED" "$(state oobnd1)"
ip link set oobnd1 up
expect_eq "open starts it again" "OPEN, tx is ENABLED, netif queue is STARTED" "$(state oobnd1)"

# ---- receive buffers and interface numbers ----
hal getfree
expect_eq "get/free leaves rx held, max held at least 1" "0 1" \
	"$(col oobnd0 'held by OOBhal' 2) $(col oobnd0 'max held by OOBhal' 2)"
mark invalid
hal rx 2 2 ffffffffffff00000000020288b5aa
hal rx -1 2 ffffffffffff00000000020288b5aa
expect_eq "interface 2 and -1 counted as invalid on oobnd0" "2 0" \
	"$(col oobnd0 'invalid interface') $(col oobnd0 'held by OOBhal' 2)"
expect_eq "warning for each" 2 "$(since invalid | grep -c 'oobnd: Invalid interface .*!  Dropping RX pkt')"
expect_eq "rx injected by the module reaches the stack" 1 \
	"$(b=$(col oobnd1 'total packets' 2); hal rx 1 0 ffffffffffff00000000020288b5aa; echo $(( $(col oobnd1 'total packets' 2) - b )))"
expect_eq "rx bytes count the Ethernet header" 15 \
	"$(b=$(col oobnd1 'total bytes' 2); hal rx 1 7 ffffffffffff00000000020288b5aa; echo $(( $(col oobnd1 'total bytes' 2) - b )))"
hal rxbad 0 0 100000
hal rxbad 0 -4 20
hal rxbad 1 0 13
expect_eq "frames past the buffer or without a header are dropped, buffers given back" "0 2" \
	"$(col oobnd0 'held by OOBhal' 2) $(col oobnd0 'invalid interface')"
hal nodev
expect_eq "tx_done/tx_drop of a buffer without device give 1" "1 1" "$(hstat nodev_done) $(hstat nodev_drop)"

# ---- receive mode ----
c0=$(hstat rx_mode_calls)
./oobpkt mcast oobnd0 01005e010203 > /dev/null
c1=$(hstat rx_mode_calls)
./oobpkt mcast oobnd1 01005e010204 > /dev/null
c2=$(hstat rx_mode_calls)
check "oobnd0's receive-mode change reaches set_rx_mode" test "$c1" -gt "$c0"
expect_eq "oobnd1's never does" "$c1" "$c2"
expect_eq "with the multicast count" "$(grep -c oobnd0 /proc/net/dev_mcast)" "$(hstat rx_mode_mc)"

# ---- MTU ----
check "MTU 59 refused" sh -c "! ip link set oobnd0 mtu 59"
check "MTU 1501 refused" sh -c "! ip link set oobnd0 mtu 1501"
check "MTU 1500 taken" ip link set oobnd0 mtu 1500
hal mtu 1501
expect_eq "oobnd_update_mtu: oobnd0 refuses, oobnd1 unchanged" "-22 1500 1564" \
	"$(hstat mtu_result) $(cat /sys/class/net/oobnd0/mtu) $(cat /sys/class/net/oobnd1/mtu)"
hal mtu 1400
expect_eq "oobnd_update_mtu sets both" "0 1400 1400" \
	"$(hstat mtu_result) $(cat /sys/class/net/oobnd0/mtu) $(cat /sys/class/net/oobnd1/mtu)"
hal register 1480
expect_eq "a table's max_mtu bounds later changes" "1480 -22 0" \
	"$(hstat max_mtu) $(hal mtu 1387; hstat mtu_result) $(hal mtu 1386; hstat mtu_result)"

# ---- held frames: three taken, two completed ----
fresh
hal loop off; hal hold 1; hal register; hal enable
for p in 01 02 03; do ./oobpkt send oobnd0 $p >/dev/null; done
hal done 2
expect_eq "held 1, max held 3, total packets 2" "1 3 2" \
	"$(col oobnd0 'held by OOBhal') $(col oobnd0 'max held by OOBhal') $(col oobnd0 'total packets')"
hal drop 1
expect_eq "a dropped frame counts as dropped" "0 1" "$(col oobnd0 'held by OOBhal') $(col oobnd0 dropped)"
./oobpkt send oobnd1 04 >/dev/null
check "unloading the module with a frame held gives it back" rmmod oobhal
expect_eq "as a drop" 1 "$(col oobnd1 dropped)"

# ---- a frame completed inside tx was held by the module for that while ----
fresh
hal loop off; hal inline 1; hal register; hal enable
./oobpkt send oobnd0 01 >/dev/null
hal sync
expect_eq "completed before tx returned: held 0, max held 1, sent 1, total 1" "0 1 1 1" \
	"$(col oobnd0 'held by OOBhal') $(col oobnd0 'max held by OOBhal') $(col oobnd0 'sent to OOBhal') $(col oobnd0 'total packets')"
hal inline 0

# ---- no set_rx_mode, debug lines ----
fresh oobnd_debug=9
mark debug
hal register 1658 norxmode; hal enable; hal loop cross
expect_eq "receive-mode change without set_rx_mode" 0 "$(./oobpkt mcast oobnd0 01005e010205)"
expect_eq "and a frame with debug lines and dumps" "00:00:00:00:01:00 5a5a" "$(./oobpkt xfer oobnd0 oobnd1 5a5a $CTL)"
expect_eq "debug lines" "1 1 1 1" "$(since debug | grep -c 'oobnd: set_hal_vectors to 0x') \
$(since debug | grep -c 'oobnd: oobnd0 tx_done, 16 bytes, freeing sk_buff') \
$(since debug | grep -c 'oobnd: pkt data:$' | sed 's/^[2-9]$/1/') \
$(since debug | grep -c 'oobnd:   ff ff ff ff ff ff 00 00 00 00 01 00 88 b5 5a 5a$' | sed 's/^[2-9]$/1/')"

# ---- unload ----
check "oobhal unloads" rmmod oobhal
check "sidelink unloads" rmmod sidelink
check "interfaces and files gone" sh -c "test ! -e /sys/class/net/oobnd0 && test ! -e $P"
