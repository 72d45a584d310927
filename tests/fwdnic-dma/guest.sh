# fwdnic-dma: the forwarding-ASIC DMA backends against the simulated DMA
# engine: packet copies (KUnit), punt and inject on a channel of every
# ASIC family, zero-copy rings of the later families (mapped buffers,
# wrapper, inject header, refill, bad descriptors, a full inject ring,
# write-back), and the first family's copy mode (line format, wrap-around
# of the punt data buffer, inject slots, ring full, affinity polling).
# Booted with swiotlb=force (group fwdnic-dma-bounce) every streaming
# mapping is bounced, so that a wrong direction or a missing unmap or sync
# shows as wrong data; the cases without streaming mappings (KUnit, copy
# mode) are left to the plain boot there.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
SB=$DBG/simboard
FM=$DBG/fwdnicmodel
DMAAPI=$DBG/dma-api
pciaddr() { awk '/^pci:/ { print $2 }' $SB/devices/$1/info; }
pcidir() { echo /sys/bus/pci/devices/$(pciaddr $1); }
uioidx() { ls $(pcidir $1)/uio 2>/dev/null | sed 's/uio//'; }
nic() { printf '%s\0' "$3" > $(pcidir $1)/quessa_nic$2; }
show() { cat $(pcidir $1)/quessa_nic$2; }
stat() { cat /sys/class/net/$1/statistics/$2; }
# counter $3 of the show of device $1's slot $2
counter() { show $1 $2 | sed -n "s/^[[:space:]]*$3=\([0-9]*\).*/\1/p"; }
wait_for() {
	local n=$(( $1 * 10 )); shift
	while [ $n -gt 0 ]; do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; n=$((n - 1)); done
	return 1
}
# wait until interface $1's statistic $2 reaches $3
wait_stat() { wait_for 20 sh -c "[ \$(cat /sys/class/net/$1/statistics/$2) -ge $3 ]"; }
gen() { ./dmapkt gen $1 $2; }
# the engine's counter $3 (punted, dropped, injected) of device $1's channel $2
engine() { sed -n "s/^$1 $2 punted \([0-9]*\) dropped \([0-9]*\) injected \([0-9]*\)$/\1 \2 \3/p" $FM/state |
	awk -v f=$3 '{ print f == "punted" ? $1 : f == "dropped" ? $2 : $3 }'; }
dropped() { engine $1 $2 dropped; }
injected() { v=$(engine $1 $2 injected); echo ${v:-0}; }
# laps of the engine's punt write or inject read pointer ($3: punt, inject)
laps() { v=$(sed -n "s/^$1 $2 punt \([0-9]*\) inject \([0-9]*\) .*/\1 \2/p" $FM/rings |
	awk -v f=$3 '{ print f == "punt" ? $1 : $2 }'); echo ${v:-0}; }
# "LEN CRC" of a frame given in hex
sig() { echo "$(( ${#1} / 2 )) $(./dmapkt crc $1)"; }
zeros() { printf "%0$(( $1 * 2 ))d" 0; }
PREFIX=cafecafecafedeaddeaddead81005123
WRAP=${PREFIX}71070012	# punt wrapper, destination system port 0x0012
# as a packet socket shows a received wrapper: the stack keeps its 802.1Q
# tag (bytes 12-15) in the frame's metadata
RXWRAP=cafecafecafedeaddeaddead71070012
echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6

BOUNCE=0
grep -qE '(^| )swiotlb=([0-9]*,)?force( |$)' /proc/cmdline && BOUNCE=1
# The debug kernel's DMA API checks: every report is printed, and counted.
if [ -d $DMAAPI ]; then
	echo 1 > $DMAAPI/all_errors
	dma_errors=$(cat $DMAAPI/error_count)
fi

check "simboard loads" insmod /modules/simboard.ko
check "the DMA engine model loads" insmod /modules/fwdnicmodel.ko

# ---- KUnit: line copies, wrap-around, header builders ----
[ $BOUNCE = 1 ] || kunit_run fwdnic_pkt_test

# up DEV PROFILE ID [CH]: a device with the model, its slot 0 active and up
# on channel CH (default 0)
up() {
	echo "$1 $2" > $SB/new_device
	echo "$1 $3" > $FM/attach
	P=$(pcidir $1)
	echo 1 > $P/sdk_kernel_compat_version
	N=quessa$(uioidx $1)_0
	if [ "${4:-0}" = 0 ]; then
		nic $1 0 1
	else
		# "E" and the channel as one character from '0' on
		nic $1 0 "E$(printf "\\$(printf %o $(( 48 + $4 )))")"
	fi
	nic $1 0 A
	ip link set $N mtu 10240
	ip link set $N up
}
down() {
	echo $1 > $FM/detach
	echo $1 > $SB/del_device
}
# again DEV RING TEXT: slot 0 of DEV removed and created again on
# channel 0, whose engine pointer is left on an odd lap (a burst of RING
# more punts when it is on an even one), so that the new interface must
# take the engine's lap; two punts then arrive intact
again() {
	local D=$1 f rx
	N=quessa$(uioidx $D)_0
	f=$(gen 200 4)
	if [ $(( $(laps $D 0 punt) % 2 )) = 0 ]; then
		rx=$(stat $N rx_packets)
		echo "burst $D 0 $2 $f" > $FM/ctl
		wait_stat $N rx_packets $(( rx + $2 ))
	fi
	check "$3: the engine's punt pointer is on an odd lap ($(laps $D 0 punt))" \
		test $(( $(laps $D 0 punt) % 2 )) = 1
	nic $D 0 0
	nic $D 0 1
	nic $D 0 A
	ip link set $N mtu 10240
	ip link set $N up
	./dmapkt recv $N 3000 2 > /tmp/recv.out &
	rp=$!
	sleep 0.3
	f=$(gen 64 5)
	echo "punt $D 0 $f" > $FM/ctl 2>/dev/null
	echo "punt $D 0 $f" > $FM/ctl 2>/dev/null
	wait $rp
	expect_eq "$3: the interface created again takes the engine's lap ($(laps $D 0 punt) laps)" \
		"$(sig $f)
$(sig $f) 0" "$(cat /tmp/recv.out) $(stat $N rx_errors)"
}

# ---- the board refuses device DMA outside the device's mappings ----
check "fwdnic loads" insmod /modules/fwdnic.ko
up m fwdnic-marrak 0xa001
pa=$(xxd -p -l 8 $P/quessa_dma_pa | sed 's/\(..\)/\1 /g' | awk '{ for (i = NF; i > 0; i--) printf "%s", $i }')
check "device DMA at the bus address of a mapping works" sh -c "echo 'r 0x$pa 4' > $SB/devices/m/dma"
ram=$(awk -F'[- ]' '/System RAM/ { print $1; exit }' /proc/iomem)
check "device DMA at a bare physical address is refused" sh -c "! echo 'r 0x$(printf %x $(( 0x$ram + 0x100000 ))) 4' > $SB/devices/m/dma"
# swiotlb=force: the 256 punt buffers of the interface sit in bounce slots
[ $BOUNCE = 1 ] && check "every streaming mapping is bounced: the punt buffers hold $(cat $DBG/swiotlb/io_tlb_used) bounce slots" \
	test "$(cat $DBG/swiotlb/io_tlb_used)" -ge $(( 256 * 10240 / 2048 ))

# recv_start COUNT: a receiver on $N for COUNT frames (into /tmp/recv.out,
# process $rp); punt_one PREFIX FRAME: punt PREFIX FRAME on channel 0 of
# $D, FRAME's signature added to those expected ($want), a refusal noted
# ($fails)
recv_start() {
	./dmapkt recv $N 5000 $1 > /tmp/recv.out &
	rp=$!
	sleep 0.3
	want=""
	fails=""
}
punt_one() {
	echo "punt $D 0 $1$2" > $FM/ctl || fails="$fails [punt $(( ${#2} / 2 )) refused]"
	want="$want$(sig $2)
"
}

# ---- zero copy: punt ----
for fam in "m fwdnic-marrak 0xa001" "k fwdnic-kestra 0xa008"; do
	set -- $fam
	[ $1 = m ] || up $1 $2 $3
	D=$1
	recv_start 7
	for len in 64 1500 10220; do
		punt_one "$WRAP" $(gen $len $len)
	done
	# without the wrapper the frame is taken as it is
	for len in 64 9000 10240 60; do
		punt_one "" $(gen $len 3)
	done
	wait $rp
	expect_eq "$2: punted frames 60..10240 bytes arrive intact, the wrapper taken off" \
		"$(printf '%s' "$want")" "$(cat /tmp/recv.out)$fails"

	# small frames are copied out of the ring's buffers, which are given
	# again, mapped as they were; every buffer given counts, so that given
	# less delivered and freed is what the ring holds; two different
	# frames in reused buffers arrive as punted
	alloc=$(counter $D 0 total_allocated_punt_packet)
	lap=$(laps $D 0 punt)
	rx=$(stat $N rx_packets)
	check "$2: a burst of 300 small frames goes through the ring" \
		sh -c "echo 'burst $D 0 300 $(gen 64 4)' > $FM/ctl"
	check "$2:   all delivered" wait_stat $N rx_packets $(( rx + 300 ))
	check "$2:   every descriptor holds a buffer again" wait_for 10 sh -c \
		"grep -q punt_queue_ready_skbs=256 $(pcidir $D)/quessa_nic0"
	expect_eq "$2:   300 buffers given, the ring passed its end ($lap -> $(laps $D 0 punt) laps)" \
		"300 1" "$(( $(counter $D 0 total_allocated_punt_packet) - alloc )) $(( $(laps $D 0 punt) > lap ))"
	expect_eq "$2:   given less delivered and freed: the 256 the ring holds" "256" \
		"$(( $(counter $D 0 total_allocated_punt_packet) - $(counter $D 0 total_successful_punt_packets) - $(counter $D 0 freed_punt_packets_by_driver) ))"
	recv_start 2
	for seed in 5 6; do
		punt_one "" $(gen 200 $seed)
	done
	wait $rp
	expect_eq "$2:   frames in reused buffers arrive intact" \
		"$(printf '%s' "$want")" "$(cat /tmp/recv.out)$fails"
	# refills that fail leave descriptors empty, reused buffers too; the
	# ring is whole again once they succeed
	failed=$(counter $D 0 failed_allocated_punt_packtes)
	rx=$(stat $N rx_packets)
	echo 1 > /sys/module/fwdnic/parameters/g_pkt_alloc_fault_injection
	echo "burst $D 0 100 $(gen 64 8)" > $FM/ctl
	check "$2: with refills failing, 100 small frames delivered" wait_stat $N rx_packets $(( rx + 100 ))
	check "$2:   the refills failed" test $(counter $D 0 failed_allocated_punt_packtes) -gt $failed
	echo 0 > /sys/module/fwdnic/parameters/g_pkt_alloc_fault_injection
	echo "punt $D 0 $(gen 64 9)" > $FM/ctl
	check "$2:   then every descriptor has a buffer again" wait_for 10 sh -c \
		"grep -q punt_queue_ready_skbs=256 $(pcidir $D)/quessa_nic0"

	# error descriptors are counted and dropped, the ring goes on
	rx=$(stat $N rx_packets)
	echo "punt $D 0 err $(gen 100 1)" > $FM/ctl
	check "$2: a descriptor with the error bit counts rx_errors" wait_stat $N rx_errors 1
	expect_eq "$2:   and is not delivered, its buffer freed" "$rx 1" \
		"$(stat $N rx_packets) $(show $D 0 | sed -n 's/.*freed_punt_packets_by_driver=\([0-9]*\) .*/\1/p')"

	# refill under load: every accepted punt is delivered, every buffer replaced
	before=$(stat $N rx_packets)
	lap=$(laps $D 0 punt)
	f=$(gen 1000 9)
	acc=0
	for i in $(seq 600); do echo "punt $D 0 $f" > $FM/ctl 2>/dev/null && acc=$((acc + 1)); done
	check "$2: refill under load: $acc of 600 accepted, all delivered" wait_stat $N rx_packets $(( before + acc ))
	expect_eq "$2:   every buffer was replaced" "punt_queue_ready_skbs=256" \
		"$(show $D 0 | grep -o 'punt_queue_ready_skbs=[0-9]*')"
	check "$2:   the engine's punt write pointer went past the ring's end ($lap -> $(laps $D 0 punt) laps)" \
		test $(laps $D 0 punt) -gt $lap

	# a burst four times the ring waits for buffers instead of dropping
	before=$(stat $N rx_packets)
	drop=$(dropped $D 0)
	check "$2: a burst of 1000 punts goes through the 256 descriptors" \
		sh -c "echo 'burst $D 0 1000 $f' > $FM/ctl"
	check "$2:   all delivered" wait_stat $N rx_packets $(( before + 1000 ))
	expect_eq "$2:   none dropped" "$drop" "$(dropped $D 0)"

	# inject: the default inject header goes in front, written into the
	# room the interface asks the stack to leave there (no copy)
	echo > $FM/injected
	copies=$(counter $D 0 reallocated_inject_pakcets_by_driver)
	f=$(gen 100 5)
	./dmapkt send $N $f
	[ $1 = m ] && b22=60 || b22=00
	hdr=${PREFIX}710326000000${b22}$(zeros 12)
	check "$2: an injected frame reaches the engine with its inject header" \
		wait_for 10 grep -q "^$D 0 135 ${hdr}.* crc=$(./dmapkt crc $hdr$f)\$" $FM/injected
	f=$(gen 10240 6)
	./dmapkt send $N $f
	check "$2: a 10240-byte frame too" \
		wait_for 10 grep -q "^$D 0 10275 .* crc=$(./dmapkt crc $hdr$f)\$" $FM/injected
	expect_eq "$2:   both sent from their own buffers, not copied" \
		"$copies" "$(counter $D 0 reallocated_inject_pakcets_by_driver)"
	# a packet tap shares the frame: it still sees it as it was sent
	./dmapkt recv $N 5000 1 > /tmp/tap.out &
	rp=$!
	sleep 0.3
	f=$(gen 300 7)
	./dmapkt send $N $f
	wait $rp
	check "$2: with a tap open, the frame reaches the engine with its inject header" \
		wait_for 10 grep -q "^$D 0 335 ${hdr}.* crc=$(./dmapkt crc $hdr$f)\$" $FM/injected
	expect_eq "$2:   and the tap sees it without" "$(sig $f)" "$(cat /tmp/tap.out)"
	# a frame that carries its inject header is sent as it is
	f=${PREFIX}7103$(gen 200 7 | cut -c37-)
	./dmapkt send $N $f
	check "$2: a frame with an inject header is sent unchanged" \
		wait_for 10 grep -q "^$D 0 200 .* crc=$(./dmapkt crc $f)\$" $FM/injected

	# a full inject ring stops the queue with all its 256 descriptors in
	# flight; the frames behind wait in the queue, none is dropped
	inj=$(injected $D 0)
	txd=$(stat $N tx_dropped)
	echo "hold $D 0 1" > $FM/ctl
	./dmapkt send $N $(gen 80 2) 300
	check "$2: a full inject ring stops the queue" wait_for 10 sh -c "grep -q 'Netif queue Stopped' $P/quessa_nic0"
	expect_eq "$2:   with every descriptor in flight, none dropped" "inject_queue_available slots:0 dropped $txd" \
		"$(show $D 0 | grep -o 'inject_queue_available slots:[0-9-]*') dropped $(stat $N tx_dropped)"
	echo "hold $D 0 0" > $FM/ctl
	echo "drain $D 0" > $FM/ctl
	check "$2:   completion wakes it and all 300 frames go" \
		wait_for 20 sh -c "grep -q '^$D 0 punted [0-9]* dropped [0-9]* injected $(( inj + 300 ))\$' $FM/state"
	expect_eq "$2:   none dropped" "$txd" "$(stat $N tx_dropped)"
	[ $1 = m ] || down $1
done
again m 256 "fwdnic-marrak"
down m

# ---- every family: punt and inject on a channel at the family's stride ----
# family DEV PROFILE ID CH BYTE22 [ENGINE_CH]: slot 0 on channel CH, two
# punts (with and without the wrapper) and a frame injected with the
# default inject header (its byte 22 by family and channel); the engine
# counts the channel as ENGINE_CH (the seventh family has one register
# set for all)
family() {
	local D=$1 ch=$4 ech=${6:-$4} f1 f2 f3 hdr
	up $D $2 $3 $ch
	f1=$(gen 64 $ch)
	f2=$(gen 1500 $(( ch + 1 )))
	./dmapkt recv $N 5000 2 > /tmp/recv.out &
	rp=$!
	sleep 0.3
	echo "punt $D $ch $WRAP$f1" > $FM/ctl
	echo "punt $D $ch $f2" > $FM/ctl
	wait $rp
	expect_eq "$2: punts on channel $ch arrive intact" "$(sig $f1)
$(sig $f2)" "$(cat /tmp/recv.out)"
	echo > $FM/injected
	f3=$(gen 100 $ch)
	hdr=${PREFIX}710326000000$5$(zeros 12)
	./dmapkt send $N $f3
	check "$2: a frame injected on channel $ch reaches the engine with its inject header" \
		wait_for 10 grep -q "^$D $ech 135 $hdr.* crc=$(./dmapkt crc $hdr$f3)\$" $FM/injected
	down $D
}
family fm fwdnic-marrak 0xa001 5 e0
family fv fwdnic-vetrin 0xa005 14 51
family fo fwdnic-oskel 0xa006 31 69
family ft fwdnic-tessaly 0xa004 5 c4
family fl fwdnic-lumenor 0xa003 7 a1
family fb fwdnic-brevik 0xa007 6 00 0
family fk fwdnic-kestra 0xa008 15 00
check "fwdnic unloads" rmmod fwdnic

# ---- zero copy with write-back: the last slot is the ASIC's, no descriptor ----
check "fwdnic loads with m_use_write_back=1" insmod /modules/fwdnic.ko m_use_write_back=1
up w fwdnic-vetrin 0xa005
expect_eq "the ASIC is given 255 descriptors" "asic->sbif_ext_dma_pd_length_reg_0=0xff asic->sbif_inj_dma_pd_length_reg_0=0xff" \
	"$(show w 0 | grep -E 'pd_length_reg' | tr '\n' ' ' | sed 's/ $//')"
expect_eq "255 punt buffers" "punt_queue_ready_skbs=255" "$(show w 0 | grep -o 'punt_queue_ready_skbs=[0-9]*')"
f=$(gen 500 11)
acc=0
for i in $(seq 700); do echo "punt w 0 $f" > $FM/ctl 2>/dev/null && acc=$((acc + 1)); done
check "write-back: $acc punts over several laps, all delivered" wait_stat $N rx_packets $acc
expect_eq "  no error" "0" "$(stat $N rx_errors)"
check "  the engine's punt write pointer passed the ring's end twice ($(laps w 0 punt) laps)" \
	test $(laps w 0 punt) -ge 2
./dmapkt send $N $(gen 80 1) 600
check "write-back: 600 injects over several laps reach the engine" \
	wait_for 20 grep -q 'w 0 punted [0-9]* dropped [0-9]* injected 600' $FM/state
check "  the engine's inject read pointer passed the ring's end twice ($(laps w 0 inject) laps)" \
	test $(laps w 0 inject) -ge 2
again w 255 "write-back"
down w
check "fwdnic unloads" rmmod fwdnic

# ---- copy mode (Solenne): 16 descriptors, a 160 KiB punt data buffer ----
# (coherent buffers only: nothing for the bounce boot to add)
if [ $BOUNCE = 0 ]; then
check "fwdnic loads (copy mode: m_desc_buffer_size_bytes=256 m_add_wrapper_header=1)" \
	insmod /modules/fwdnic.ko m_desc_buffer_size_bytes=256 m_add_wrapper_header=1
up s fwdnic-solenne 0xabcd
expect_eq "punt data buffer length 163840, ring 256 bytes" \
	"SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_DATA_LENGTH_REG_0=28000 SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_PD_LENGTH_REG_0=100" \
	"$(show s 0 | grep -E 'EXT_DMA_(DATA|PD)_LENGTH' | tr '\n' ' ' | sed 's/ $//')"
expect_eq "configuration: flow control, remote, enabled" \
	"SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_CFG_REG_0=20003 SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_CFG_REG_0=3" \
	"$(show s 0 | grep -E '_DMA_CFG_REG' | tr '\n' ' ' | sed 's/ $//')"
# 40 frames of up to 10240 bytes go round the data buffer several times;
# each punt waits for the one before (16 descriptors)
sizes="64 10240 1500 9000 60 9999 4097 10240 333 8190"
n=0
want=""
./dmapkt recv $N 5000 40 > /tmp/recv.out &
rp=$!
sleep 0.3
fails=""
for round in 1 2 3 4; do
	for len in $sizes; do
		n=$((n + 1))
		f=$(gen $len $n)
		opt=""; [ $((n % 3)) = 0 ] && opt=half
		echo "punt s 0 $opt port=0x0012 $f" > $FM/ctl || fails="$fails [$n refused]"
		wait_stat $N rx_packets $n || fails="$fails [$n not received]"
		want="$want$(sig $RXWRAP$f)
"
	done
done
wait $rp
expect_eq "copy mode: 40 frames of 60..10240 bytes arrive intact with their wrapper, across the buffer's end" \
	"$(printf '%s' "$want")" "$(cat /tmp/recv.out)$fails"
echo "punt s 0 err $(gen 100 1)" > $FM/ctl
check "copy mode: a descriptor with the error bit counts rx_errors" wait_stat $N rx_errors 1
sleep 0.2
expect_eq "  and is not delivered" "40" "$(stat $N rx_packets)"
f=$(gen 100 2)
echo "punt s 0 port=0x0012 $f" > $FM/ctl
check "  the ring goes on" wait_stat $N rx_packets 41
drop=$(dropped s 0)
check "copy mode: a burst of 100 punts waits for the 16 descriptors" \
	sh -c "echo 'burst s 0 100 port=0x0012 $f' > $FM/ctl"
check "  all delivered" wait_stat $N rx_packets 141
expect_eq "  none dropped" "$drop" "$(dropped s 0)"

# inject: header, pad and line format
echo > $FM/injected
f=$(gen 100 4)
./dmapkt send $N $f
# 135 bytes: 7 past a line, so 8 bytes of pad follow the header, byte 34 = 8
hdr=${PREFIX}710326000000c8$(zeros 11)08$(zeros 8)
check "copy mode: an injected frame reaches the engine with its inject header and pad" \
	wait_for 10 grep -q "^s 0 143 .* crc=$(./dmapkt crc $hdr$f)\$" $FM/injected
f=${PREFIX}7103$(gen 96 7 | cut -c37-)
./dmapkt send $N $f
check "copy mode: a frame with its own inject header keeps it (96 bytes, no pad)" \
	wait_for 10 grep -q "^s 0 96 .* crc=$(./dmapkt crc $f)\$" $FM/injected
f=$(gen 10205 8)
./dmapkt send $N $f
check "copy mode: 10205 bytes fill a 10240-byte slot" \
	wait_for 10 grep -q "^s 0 10240 .* crc=$(./dmapkt crc ${PREFIX}710326000000c8$(zeros 12)$f)\$" $FM/injected
# longer than a page, a frame leaves the packet socket in pieces: its
# header is split between the head (14 bytes) and a page
f=${PREFIX}7103$(zeros 17)$(gen 8973 10)
./dmapkt send $N $f
check "copy mode: a 9008-byte frame in pieces keeps its own inject header" \
	wait_for 10 grep -q "^s 0 9008 .* crc=$(./dmapkt crc $f)\$" $FM/injected
tx_err=$(stat $N tx_errors)
./dmapkt send $N $(gen 10240 9)
check "copy mode: a frame too long for a slot is a transmit error" wait_stat $N tx_errors $(( tx_err + 1 ))

# ring full: the queue stops, completion wakes it, nothing is lost
inj=$(sed -n 's/^s 0 punted [0-9]* dropped [0-9]* injected \([0-9]*\)$/\1/p' $FM/state)
echo "hold s 0 1" > $FM/ctl
./dmapkt send $N $(gen 70 3) 40
check "copy mode: a full inject ring stops the queue" wait_for 10 sh -c "cat $P/quessa_nic0 | grep -q 'Netif queue Stopped'"
expect_eq "  after 16 descriptors" "$inj" "$(sed -n 's/^s 0 punted [0-9]* dropped [0-9]* injected \([0-9]*\)$/\1/p' $FM/state)"
echo "hold s 0 0" > $FM/ctl
echo "drain s 0" > $FM/ctl
check "  completion wakes it and all 40 frames go" \
	wait_for 20 grep -q "s 0 punted [0-9]* dropped [0-9]* injected $(( inj + 40 ))\$" $FM/state

# several senders at once: every descriptor is complete when published
for i in 1 2 3 4; do ./dmapkt send $N $(gen $(( 60 + i * 100 )) $i) 100 & done
wait
check "copy mode: 400 frames of four concurrent senders reach the engine" \
	wait_for 20 grep -q "s 0 punted [0-9]* dropped [0-9]* injected $(( inj + 40 + 400 ))\$" $FM/state
expect_eq "  every one whole" "0" "$(grep -c '^s 0 0 ' $FM/injected)"

# affinity mode: the interface is polled by its thread
echo 1 > /sys/module/fwdnic/parameters/m_enable_cpu_affinity
nic s 1 E1
nic s 1 A
N1=quessa$(uioidx s)_1
ip link set $N1 up
check "copy mode, affinity: a polling thread for channel 1" sh -c "ps | grep -q '[[]quessa_nic pd 1[]]'"
f=$(gen 300 5)
./dmapkt recv $N1 5000 1 > /tmp/recv.out &
rp=$!
sleep 0.3
echo "punt s 1 port=0x0012 $f" > $FM/ctl
wait $rp
expect_eq "copy mode, affinity: a punted frame is received" "$(sig $RXWRAP$f)" "$(cat /tmp/recv.out)"
# channel 1's inject registers, and byte 22 of the header for interface 1
echo > $FM/injected
f=$(gen 100 6)
./dmapkt send $N1 $f
hdr=${PREFIX}71032600000048$(zeros 11)08$(zeros 8)
check "copy mode: a frame injected on channel 1 reaches the engine with its inject header" \
	wait_for 10 grep -q "^s 1 143 .* crc=$(./dmapkt crc $hdr$f)\$" $FM/injected
nic s 1 0
echo 0 > /sys/module/fwdnic/parameters/m_enable_cpu_affinity
down s
check "fwdnic unloads" rmmod fwdnic
fi

# ---- teardown: the device loses the bus before its memory goes ----
# Quiesce, unbind and surprise removal stop the engines and take bus
# mastering away, and only then free what the device was given: the SDK's
# buffer, the live punt ring (channel 0) and a kept one (channel 1).  The
# engine writes all three again at the last moment it can (the teardown
# held there): every write lands in memory still allocated.  After the
# teardown the board refuses its writes.
check "fwdnic loads for the teardown cases" insmod /modules/fwdnic.ko
FH=$DBG/fwdnic
le64() { xxd -p -l 8 $1 | sed 's/\(..\)/\1 /g' | awk '{ for (i = NF; i > 0; i--) printf "%s", $i }'; }
# scribble_all: the three late writes, then what became of them
scribble_all() {
	echo > $FM/scribbled
	echo "scribble t 0 0x$sdk" > $FM/ctl
	echo "scribble t 0" > $FM/ctl
	echo "scribble t 1" > $FM/ctl
	cat $FM/scribbled
}
fails=""
for how in quiesce unbind remove; do
	up t fwdnic-vetrin 0xa005
	nic t 1 1
	nic t 1 0
	sdk=$(le64 $P/quessa_dma_pa)
	A=$(pciaddr t)
	echo "arm master_off" > $FH/hold
	case $how in
	quiesce) echo 1 > $P/quessa_device_quiesce & ;;
	unbind) echo $A > /sys/bus/pci/drivers/fwdnic_device/unbind & ;;
	remove) echo t > $SB/del_device & ;;
	esac
	tp=$!
	if wait_for 10 grep -q "^master_off held" $FH/hold; then
		last=$(scribble_all)
	else
		last="never held"
	fi
	echo "release master_off" > $FH/hold
	wait $tp
	# a removed device is gone from the board: nothing left to write
	after="gone"
	[ $how = remove ] || after=$(scribble_all)
	want="landed 0 refused 3 stray 0"
	[ $how = remove ] && want=gone
	[ "$last / $after" = "landed 3 refused 0 stray 0 / $want" ] ||
		fails="$fails [$how: $last / $after]"
	echo t > $FM/detach
	[ $how = remove ] || echo t > $SB/del_device
done
expect_eq "quiesce, unbind, removal: late engine writes land only in allocated memory, then are refused" "" "$fails"
check "fwdnic unloads" rmmod fwdnic

check "model unloads" rmmod fwdnicmodel
check "simboard unloads" rmmod simboard
# the debug kernel: no wrong direction, missing unmap or CPU access to a
# buffer the device owns (the report's text is in the kernel log)
[ -d $DMAAPI ] && expect_eq "the DMA API checks found nothing" "$dma_errors" "$(cat $DMAAPI/error_count)"
echo 0 > /proc/sys/net/ipv6/conf/default/disable_ipv6
