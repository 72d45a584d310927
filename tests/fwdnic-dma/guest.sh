# fwdnic-dma: the forwarding-ASIC DMA backends against the simulated DMA
# engine: packet copies (KUnit), zero-copy rings of the later families
# (mapped buffers, wrapper, inject header, refill, bad descriptors,
# write-back), and the first family's copy mode (line format, wrap-around
# of the punt data buffer, inject slots, ring full, affinity polling).
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
SB=$DBG/simboard
FM=$DBG/fwdnicmodel
pciaddr() { awk '/^pci:/ { print $2 }' $SB/devices/$1/info; }
pcidir() { echo /sys/bus/pci/devices/$(pciaddr $1); }
uioidx() { ls $(pcidir $1)/uio 2>/dev/null | sed 's/uio//'; }
nic() { printf '%s\0' "$3" > $(pcidir $1)/quessa_nic$2; }
show() { cat $(pcidir $1)/quessa_nic$2; }
stat() { cat /sys/class/net/$1/statistics/$2; }
wait_for() {
	local n=$(( $1 * 10 )); shift
	while [ $n -gt 0 ]; do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; n=$((n - 1)); done
	return 1
}
# wait until interface $1's statistic $2 reaches $3
wait_stat() { wait_for 20 sh -c "[ \$(cat /sys/class/net/$1/statistics/$2) -ge $3 ]"; }
gen() { ./dmapkt gen $1 $2; }
# the engine's drop count of device $1's channel $2
dropped() { sed -n "s/^$1 $2 punted [0-9]* dropped \([0-9]*\) .*/\1/p" $FM/state; }
# "LEN CRC" of a frame given in hex
sig() { echo "$(( ${#1} / 2 )) $(./dmapkt crc $1)"; }
zeros() { printf "%0$(( $1 * 2 ))d" 0; }
PREFIX=cafecafecafedeaddeaddead81005123
WRAP=${PREFIX}71070012	# punt wrapper, destination system port 0x0012
# as a packet socket shows a received wrapper: the stack keeps its 802.1Q
# tag (bytes 12-15) in the frame's metadata
RXWRAP=cafecafecafedeaddeaddead71070012
echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6

check "simboard loads" insmod /modules/simboard.ko
check "the DMA engine model loads" insmod /modules/fwdnicmodel.ko

# ---- KUnit: line copies, wrap-around, header builders ----
kunit_run fwdnic_pkt_test

# up DEV PROFILE ID: a device with the model, its slot 0 active and up
up() {
	echo "$1 $2" > $SB/new_device
	echo "$1 $3" > $FM/attach
	P=$(pcidir $1)
	echo 1 > $P/sdk_kernel_compat_version
	N=quessa$(uioidx $1)_0
	nic $1 0 1
	nic $1 0 A
	ip link set $N mtu 10240
	ip link set $N up
}
down() {
	echo $1 > $FM/detach
	echo $1 > $SB/del_device
}

# ---- the board refuses device DMA outside the device's mappings ----
check "fwdnic loads" insmod /modules/fwdnic.ko
up m fwdnic-marrak 0xa001
pa=$(xxd -p -l 8 $P/quessa_dma_pa | sed 's/\(..\)/\1 /g' | awk '{ for (i = NF; i > 0; i--) printf "%s", $i }')
check "device DMA at the bus address of a mapping works" sh -c "echo 'r 0x$pa 4' > $SB/devices/m/dma"
ram=$(awk -F'[- ]' '/System RAM/ { print $1; exit }' /proc/iomem)
check "device DMA at a bare physical address is refused" sh -c "! echo 'r 0x$(printf %x $(( 0x$ram + 0x100000 ))) 4' > $SB/devices/m/dma"

# ---- zero copy: punt ----
for fam in "m fwdnic-marrak 0xa001" "k fwdnic-kestra 0xa008"; do
	set -- $fam
	[ $1 = m ] || up $1 $2 $3
	D=$1
	fails=""
	sizes="64 1500 10220"
	./dmapkt recv $N 5000 7 > /tmp/recv.out &
	rp=$!
	sleep 0.3
	want=""
	for len in $sizes; do
		f=$(gen $len $len)
		echo "punt $D 0 $WRAP$f" > $FM/ctl || fails="$fails [punt $len refused]"
		want="$want$(sig $f)
"
	done
	# without the wrapper the frame is taken as it is
	for len in 64 9000 10240 60; do
		f=$(gen $len 3)
		echo "punt $D 0 $f" > $FM/ctl || fails="$fails [punt $len refused]"
		want="$want$(sig $f)
"
	done
	wait $rp
	expect_eq "$2: punted frames 60..10240 bytes arrive intact, the wrapper taken off" \
		"$(printf '%s' "$want")" "$(cat /tmp/recv.out)$fails"

	# error descriptors are counted and dropped, the ring goes on
	rx=$(stat $N rx_packets)
	echo "punt $D 0 err $(gen 100 1)" > $FM/ctl
	check "$2: a descriptor with the error bit counts rx_errors" wait_stat $N rx_errors 1
	expect_eq "$2:   and is not delivered, its buffer freed" "$rx 1" \
		"$(stat $N rx_packets) $(show $D 0 | sed -n 's/.*freed_punt_packets_by_driver=\([0-9]*\) .*/\1/p')"

	# refill under load: every accepted punt is delivered, every buffer replaced
	before=$(stat $N rx_packets)
	f=$(gen 1000 9)
	acc=0
	for i in $(seq 600); do echo "punt $D 0 $f" > $FM/ctl 2>/dev/null && acc=$((acc + 1)); done
	check "$2: refill under load: $acc of 600 accepted, all delivered" wait_stat $N rx_packets $(( before + acc ))
	expect_eq "$2:   every buffer was replaced" "punt_queue_ready_skbs=256" \
		"$(show $D 0 | grep -o 'punt_queue_ready_skbs=[0-9]*')"

	# a burst four times the ring waits for buffers instead of dropping
	before=$(stat $N rx_packets)
	drop=$(dropped $D 0)
	check "$2: a burst of 1000 punts goes through the 256 descriptors" \
		sh -c "echo 'burst $D 0 1000 $f' > $FM/ctl"
	check "$2:   all delivered" wait_stat $N rx_packets $(( before + 1000 ))
	expect_eq "$2:   none dropped" "$drop" "$(dropped $D 0)"

	# inject: the default inject header goes in front
	echo > $FM/injected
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
	# a frame that carries its inject header is sent as it is
	f=${PREFIX}7103$(gen 200 7 | cut -c37-)
	./dmapkt send $N $f
	check "$2: a frame with an inject header is sent unchanged" \
		wait_for 10 grep -q "^$D 0 200 .* crc=$(./dmapkt crc $f)\$" $FM/injected
	[ $1 = m ] || down $1
done
down m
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
./dmapkt send $N $(gen 80 1) 600
check "write-back: 600 injects over several laps reach the engine" \
	wait_for 20 grep -q 'w 0 punted [0-9]* dropped [0-9]* injected 600' $FM/state
down w
check "fwdnic unloads" rmmod fwdnic

# ---- copy mode (Solenne): 16 descriptors, a 160 KiB punt data buffer ----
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
nic s 1 0
echo 0 > /sys/module/fwdnic/parameters/m_enable_cpu_affinity
down s
check "fwdnic unloads" rmmod fwdnic

check "model unloads" rmmod fwdnicmodel
check "simboard unloads" rmmod simboard
echo 0 > /proc/sys/net/ipv6/conf/default/disable_ipv6
