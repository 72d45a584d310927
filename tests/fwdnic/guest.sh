# fwdnic: the forwarding-ASIC driver on the simulated board: probe and
# remove per family, module parameters, the user I/O device and control
# files, MSI and legacy interrupts, punt/inject interfaces through the
# command files against the simulated DMA engine, PCIe error events and
# the panic reset.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
SB=$DBG/simboard
FM=$DBG/fwdnicmodel
mark() { echo "fwdnic-test-$1" > /dev/kmsg; }
since() { dmesg | sed -n "/fwdnic-test-$1\$/,\$p"; }
pciaddr() { awk '/^pci:/ { print $2 }' $SB/devices/$1/info; }
pcidir() { echo /sys/bus/pci/devices/$(pciaddr $1); }
uioidx() { ls $(pcidir $1)/uio 2>/dev/null | sed 's/uio//'; }
# a little-endian number in a binary file, as hex digits (NBYTES at OFFSET)
le() { xxd -p -s ${3:-0} -l $2 "$1" | sed 's/\(..\)/\1 /g' | awk '{ for (i = NF; i > 0; i--) printf "%s", $i; print "" }'; }
u64() { le "$1" 8; }
# nic DEV SLOT TEXT: a command with its terminating zero byte
nic() { printf '%s\0' "$3" > $(pcidir $1)/quessa_nic$2; }
show() { cat $(pcidir $1)/quessa_nic$2; }
stat() { cat /sys/class/net/$1/statistics/$2; }
# wait_for SECONDS CMD...: poll until CMD succeeds
wait_for() {
	local n=$(( $1 * 10 )); shift
	while [ $n -gt 0 ]; do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; n=$((n - 1)); done
	return 1
}
SDK=./asicsdk
FRAME=ffffffffffff020000000001
FRAME=${FRAME}88b5$(printf '%096d' 0)cafe

FLEN=$(( ${#FRAME} / 2 ))
# punt_recv IF CHANNEL: punt $FRAME on device c's CHANNEL, print what IF receives
punt_recv() {
	./pkt recv $1 5000 > /tmp/recv.out &
	sleep 0.5
	echo "punt c $2 $FRAME" > $FM/ctl
	wait $!
	cat /tmp/recv.out
}
# no IPv6 chatter of its own on the interfaces under test
echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6

check "simboard loads" insmod /modules/simboard.ko
check "the DMA engine model loads" insmod /modules/fwdnicmodel.ko

# ---- KUnit: tables and ring arithmetic ----
kunit_run fwdnic_test

# ---- module parameters ----
fails=""
for v in 0 100 255 300 4100 65792; do
	insmod /modules/fwdnic.ko m_desc_buffer_size_bytes=$v 2>/dev/null &&
		{ fails="$fails [$v loaded]"; rmmod fwdnic; }
done
for v in 256 65536; do
	insmod /modules/fwdnic.ko m_desc_buffer_size_bytes=$v || fails="$fails [$v refused]"
	rmmod fwdnic 2>/dev/null
done
expect_eq "descriptor buffer size: multiples of 256 from 256 to 65536 only" "" "$fails"

mark load
check "loads with defaults" insmod /modules/fwdnic.ko
params=""
for p in m_desc_buffer_size_bytes m_use_polling m_use_write_back m_flow_control \
	 m_flow_control_threshold m_remote m_interface_base_name m_polling_interval_usec \
	 g_fwdnic_debug_level m_enable_cpu_affinity m_use_uio_mmap m_use_64bit_bar; do
	params="$params $(cat /sys/module/fwdnic/parameters/$p)"
done
expect_eq "parameter defaults (m_use_uio_mmap -1 became 1)" \
	" 4096 1 0 1 48 1 quessa 1000 0 0 1 1" "$params"
check "load message" sh -c "dmesg | grep -q 'fwdnic_device init: version 24.7.4120.9.2, use_64bit_bar=1, use_uio_mmap=1'"
check "module metadata" sh -c "tr '\\0' '\\n' < /modules/fwdnic.ko | grep -qx 'description=Quessa PCIe device driver' && tr '\\0' '\\n' < /modules/fwdnic.ko | grep -qx 'version=24.7.4120.9.2'"

# ---- probe and remove, every family ----
fails=""
while read -r prof id nics fam; do
	[ -n "$prof" ] || continue
	opt=""; [ "$id" = - ] || opt="id=$id"
	mark "probe-$prof-$id"
	echo "d $prof $opt" > $SB/new_device || { fails="$fails [$prof $id: no device]"; continue; }
	P=$(pcidir d)
	[ "$(basename "$(readlink $P/driver)")" = fwdnic_device ] || fails="$fails [$prof $id: not bound]"
	[ -n "$(uioidx d)" ] || fails="$fails [$prof $id: no uio]"
	n=$(ls $P | grep -c '^quessa_nic[0-9]*$')
	[ "$n" = "$nics" ] || fails="$fails [$prof $id: $n nic files]"
	[ -e $P/quessa_nic_reset ] || fails="$fails [$prof $id: no reset file]"
	since "probe-$prof-$id" | grep -q "initilized for $fam\$" || fails="$fails [$prof $id: no family line]"
	echo d > $SB/del_device
	since "probe-$prof-$id" | grep -q "quessa_pci_remove: end" || fails="$fails [$prof $id: no remove]"
	[ -e $P ] && fails="$fails [$prof $id: still there]"
done <<'FAMILIES'
fwdnic-solenne - 6 SOLENNE
fwdnic-solenne 16c3:abcd 6 SOLENNE
fwdnic-marrak - 6 MARRAK
fwdnic-lumenor - 8 LUMENOR
fwdnic-tessaly - 6 TESSALY
fwdnic-vetrin - 16 VETRIN
fwdnic-vetrin 17cd:a005 16 VETRIN
fwdnic-oskel - 32 OSKEL
fwdnic-brevik - 7 BREVIK
fwdnic-kestra - 16 KESTRA
FAMILIES
expect_eq "probe and remove of every family" "" "$fails"

mark nofamily
nuio=$(ls /sys/class/uio | wc -l)
echo "d fwdnic-nofamily" > $SB/new_device
P=$(pcidir d)
check "1747:0002 is not bound" test ! -e $P/driver
check "1747:0002 fails in interface initialisation" sh -c "dmesg | sed -n '/fwdnic-test-nofamily\$/,\$p' | grep -q 'init_device_specific_fields failed -19'"
expect_eq "1747:0002 leaves no user I/O device" "$nuio" "$(ls /sys/class/uio | wc -l)"
check "1747:0002 leaves no control file" test ! -e $P/quessa_max_open_fd
echo d > $SB/del_device

# ---- the user I/O device and the control files ----
echo "a fwdnic-vetrin" > $SB/new_device
P=$(pcidir a)
A=$(pciaddr a)
bar0=$(awk '/^bar0:/ { print $2 }' $SB/devices/a/info)
bar2=$(awk '/^bar2:/ { print $2 }' $SB/devices/a/info)
$SDK $P info > /tmp/info.out
expect_eq "map 0 is the 4 MiB BAR" "map0_size=0x400000" "$(grep map0_size /tmp/info.out)"
expect_eq "map 1 is the 64 KiB DMA buffer" "map1_size=0x10000" "$(grep map1_size /tmp/info.out)"
expect_eq "map 0 address is BAR 0" "$(( bar0 ))" "$(( $(cat /sys/class/uio/uio$(uioidx a)/maps/map0/addr) ))"
pa=$(grep dma_pa /tmp/info.out | cut -d= -f2)
expect_eq "quessa_dma_pa: 8 bytes, the buffer's bus address" "$(printf '%016x' $pa)" "$(u64 $P/quessa_dma_pa)"
$SDK $P mapwrite 0102030405a5
echo "r $pa 6" > $SB/devices/a/dma
expect_eq "map 1 is the memory the device reads at quessa_dma_pa" "0102030405a5" "$(cat $SB/devices/a/dma)"
span() { printf '%x-%x' $1 $(( $1 + $2 - 1 )); }
check "the unused BAR 2 left the resource tree" sh -c "! grep -qi '$(span $bar2 0x400000)' /proc/iomem"
check "BAR 0 is claimed by the driver" sh -c "grep -A1 -i '$(span $bar0 0x400000)' /proc/iomem | grep -q fwdnic_device"
check "no empty resource left behind" sh -c "! grep -q '^ *0*-0* : ' /proc/iomem"
expect_eq "quessa_sdk_version: 13 bytes" "24.7.4120.9.2 13" "$(cat $P/quessa_sdk_version) $(wc -c < $P/quessa_sdk_version)"
echo 7 > $P/sdk_kernel_compat_version
expect_eq "sdk_kernel_compat_version reads 1.0.0 (5 bytes)" "1.0.0 5" "$(cat $P/sdk_kernel_compat_version) $(wc -c < $P/sdk_kernel_compat_version)"
check "sdk_kernel_compat_version refuses text" sh -c "! echo abc > $P/sdk_kernel_compat_version"
expect_eq "quessa_pci_event: 8 zero bytes" "0000000000000000 8" "$(u64 $P/quessa_pci_event) $(wc -c < $P/quessa_pci_event)"
expect_eq "quessa_max_open_fd is 2" "2" "$(cat $P/quessa_max_open_fd)"
expect_eq "a third open fails with EBUSY" "opened=2 last_errno=16" "$($SDK $P opens 3 | tr '\n' ' ' | sed 's/ $//')"
echo 3 > $P/quessa_max_open_fd
expect_eq "with the limit at 3 three opens succeed" "opened=3 last_errno=0" "$($SDK $P opens 3 | tr '\n' ' ' | sed 's/ $//')"
check "quessa_max_open_fd refuses 0" sh -c "! echo 0 > $P/quessa_max_open_fd"
check "quessa_max_open_fd refuses text" sh -c "! echo x > $P/quessa_max_open_fd"
expect_eq "quessa_max_open_fd kept 3" "3" "$(cat $P/quessa_max_open_fd)"

# MSI: one event per interrupt through read() and poll()
$SDK $P wait 2 5000 > /tmp/wait.out &
sleep 0.5
echo 0 > $SB/devices/a/irq; echo 0 > $SB/devices/a/irq
wait $!
expect_eq "two MSIs: two events" "events=2" "$(grep events /tmp/wait.out)"
expect_eq "quessa_interrupt_count counts them" "2" "$(cat $P/quessa_interrupt_count)"
echo 1 > $P/quessa_interrupt_count_clear
expect_eq "quessa_interrupt_count_clear" "0" "$(cat $P/quessa_interrupt_count)"
check "MSI: the interrupt control of the user I/O device is not used" sh -c "! $SDK $P irqctl 1"

mark quiesce
rm -f /tmp/ff; mkfifo /tmp/ff
$SDK $P hold /tmp/ff > /tmp/hold.out &
hold=$!
wait_for 10 grep -q ready=1 /tmp/hold.out
expect_eq "not quiesced" "device is not quiesced" "$(cat $P/quessa_device_quiesce)"
echo 1 > $P/quessa_device_quiesce; echo 1 > $P/quessa_device_quiesce
expect_eq "quiesced" "device is quiesced" "$(cat $P/quessa_device_quiesce)"
expect_eq "a second quiesce does nothing" "1" "$(since quiesce | grep -c 'nic tear down')"
expect_eq "quessa_dma_pa after quiesce: 8 zero bytes" "0000000000000000" "$(u64 $P/quessa_dma_pa)"
check "interface files are gone after quiesce" test ! -e $P/quessa_nic0
U=/sys/class/uio/uio$(uioidx a)/maps
expect_eq "after quiesce both user I/O maps are empty" "0 0" "$(( $(cat $U/map0/size) )) $(( $(cat $U/map1/size) ))"
# a holder that is gone would leave the write waiting for a reader
check "the mapping's holder is still there to go on" timeout 10 sh -c 'echo go > /tmp/ff'
wait $hold
expect_eq "after quiesce a mapping made before faults: DMA buffer and registers" \
	"page0=sigbus page5=sigbus bar=sigbus closed=1" \
	"$(grep -E '^page|^bar|closed' /tmp/hold.out | tr '\n' ' ' | sed 's/ $//')"
expect_eq "after quiesce neither map can be mapped again" "mmap=-22 mmap=-22" \
	"$($SDK $P mapone 0 shared) $($SDK $P mapone 1 shared)"
echo a > $SB/del_device

# ---- legacy interrupt (no MSI capability) ----
mark intx
echo "b fwdnic-vetrin msi=0" > $SB/new_device
P=$(pcidir b)
check "falls back to the legacy interrupt" sh -c "dmesg | sed -n '/fwdnic-test-intx\$/,\$p' | grep -q 'Failed enabling msi'"
cmd() { le $P/config 2 4; }
storms() { sed -n 's/.*storms \([0-9]*\)/\1/p' $SB/devices/b/intx; }
st0=$(storms)
echo 1 > $SB/devices/b/intx; echo 0 > $SB/devices/b/intx
expect_eq "status register 0: the interrupt is not this device's" "0" "$(cat $P/quessa_interrupt_count)"
st0=$(storms)
$SDK $P wait 1 5000 > /tmp/wait.out &
sleep 0.5
echo "0 0x200728 1" > $SB/devices/b/regs
echo 1 > $SB/devices/b/intx
wait $!
expect_eq "INTx: one event" "events=1" "$(grep events /tmp/wait.out)"
expect_eq "INTx: counted once although the line stays asserted" "1" "$(cat $P/quessa_interrupt_count)"
expect_eq "INTx: no interrupt storm" "$st0" "$(storms)"
expect_eq "INTx: the handler set INTx disable" "400" "$(printf '%x' $(( 0x$(cmd) & 0x400 )))"
echo "0 0x200728 0" > $SB/devices/b/regs
echo 0 > $SB/devices/b/intx
check "the SDK unmasks through the user I/O device" $SDK $P irqctl 1
expect_eq "INTx disable cleared" "0" "$(printf '%x' $(( 0x$(cmd) & 0x400 )))"
$SDK $P wait 1 5000 > /tmp/wait.out &
sleep 0.5
echo "0 0x200728 1" > $SB/devices/b/regs
echo 1 > $SB/devices/b/intx
wait $!
expect_eq "INTx: the next interrupt after unmask" "2" "$(cat $P/quessa_interrupt_count)"
echo "0 0x200728 0" > $SB/devices/b/regs; echo 0 > $SB/devices/b/intx
echo b > $SB/del_device

# ---- interfaces through the command files ----
echo "c fwdnic-vetrin" > $SB/new_device
echo "c 0xa005" > $FM/attach
P=$(pcidir c)
I=$(uioidx c)
N=quessa${I}_
mark nic-old-sdk
nic c 0 1
check "an interface without the SDK's version still comes up, with the error" sh -c "ip link show ${N}0 && dmesg | sed -n '/fwdnic-test-nic-old-sdk\$/,\$p' | grep -q 'Old SDK version'"
nic c 0 0
$SDK $P compat 1
printf '1\n' > $P/quessa_nic0
printf '1' > $P/quessa_nic0
check "\"1\" with a newline or without its zero byte does nothing" sh -c "! ip link show ${N}0"
nic c 0 1
check "\"1\" creates the interface of slot 0" ip link show ${N}0
expect_eq "slot 0 on channel 0, not active" "name=${N}0 Slice=0 Not Active" "$(show c 0 | head -3 | tr '\n' ' ' | sed 's/ $//')"
expect_eq "an empty slot: not-enabled line of 28 bytes" "Interface 12 is not enabled 28" "$(show c 12) $(show c 12 | wc -c)"
printf 'E3' > $P/quessa_nic1
expect_eq "E3 in two bytes: slot 1 on channel 3" "Slice=3" "$(show c 1 | grep Slice)"
check "E/ (channel -1) is refused" sh -c "! printf 'E/\\0' > $P/quessa_nic2"
check "E@ (channel 16 of 16) is refused" sh -c "! printf 'E@\\0' > $P/quessa_nic2"
check "no interface from a refused command" sh -c "! ip link show ${N}2"
nic c 1 1
expect_eq "a second add leaves the interface alone" "Slice=3" "$(show c 1 | grep Slice)"
expect_eq "punt configuration at set-up (Vetrin, defaults)" "asic->ext_cfg_0=0x1c302" "$(show c 0 | grep 'asic->ext_cfg_0')"
expect_eq "inject configuration at set-up" "asic->inj_cfg_0=0x2" "$(show c 0 | grep 'asic->inj_cfg_0')"
expect_eq "a fresh interface shows punt_min_packet=0" "1" "$(show c 0 | grep -c 'punt_min_packet=0 ')"
nic c 0 A
ip link set ${N}0 up
expect_eq "A activates" "Active" "$(show c 0 | sed -n 3p)"
expect_eq "activation sets the enable bits" "asic->ext_cfg_0=0x3c303" "$(show c 0 | grep 'asic->ext_cfg_0')"

# punt end to end
expect_eq "a punted frame reaches the interface unchanged" "$FRAME" "$(punt_recv ${N}0 0)"
expect_eq "rx_packets" "1" "$(stat ${N}0 rx_packets)"
for i in 1 2 3 4 5; do echo "punt c 0 $FRAME" > $FM/ctl; done
check "five more punts are received" wait_for 10 sh -c "[ \$(cat /sys/class/net/${N}0/statistics/rx_packets) = 6 ]"
expect_eq "punt_total_packets" "6" "$(show c 0 | sed -n 's/.*punt_total_packets=\([0-9]*\) .*/\1/p')"
expect_eq "every consumed buffer was replaced" "punt_queue_ready_skbs=256" "$(show c 0 | grep -o 'punt_queue_ready_skbs=[0-9]*')"

# bad descriptors: error bit, size 0 and oversize are counted and skipped
mark baddesc
echo "punt c 0 err $FRAME" > $FM/ctl
check "a descriptor with the error bit counts rx_errors" wait_for 10 sh -c "[ \$(cat /sys/class/net/${N}0/statistics/rx_errors) = 1 ]"
echo "punt c 0 size=0 $FRAME" > $FM/ctl
check "a descriptor of size 0 is dropped after 100 polls" wait_for 30 sh -c "[ \$(cat /sys/class/net/${N}0/statistics/rx_errors) = 2 ]"
echo "punt c 0 size=10241 $FRAME" > $FM/ctl
check "an oversize descriptor is dropped after 100 polls" wait_for 30 sh -c "[ \$(cat /sys/class/net/${N}0/statistics/rx_errors) = 3 ]"
echo "punt c 0 $FRAME" > $FM/ctl
check "the ring goes on after bad descriptors" wait_for 10 sh -c "[ \$(cat /sys/class/net/${N}0/statistics/rx_packets) = 7 ]"

# inject
echo > $FM/injected
./pkt send ${N}0 $FRAME
# Vetrin's default inject header goes in front of a frame without one
VHDR=cafecafecafedeaddeaddead8100512371032600000051000000000000000000000000
check "an injected frame reaches the ring behind its inject header" \
	wait_for 10 grep -q "^c 0 $((FLEN + 35)) $VHDR$(echo $FRAME | cut -c1-58) " $FM/injected
expect_eq "tx_packets" "1" "$(stat ${N}0 tx_packets)"
SHORT=0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a
./pkt send ${N}0 $SHORT
check "a 42-byte frame leaves padded to 60 bytes" wait_for 10 grep -q "^c 0 95 $VHDR$(echo $SHORT | cut -c1-58) " $FM/injected

# flow control: the inject ring fills, the queue stops, nothing is lost
echo "hold c 0 1" > $FM/ctl
./pkt send ${N}0 $FRAME 300
check "a full inject ring stops the queue" wait_for 10 sh -c "cat $P/quessa_nic0 | grep -q 'Netif queue Stopped'"
expect_eq "no free inject slot" "1" "$(show c 0 | grep -c 'inject_queue_available slots:0$')"
echo "hold c 0 0" > $FM/ctl
echo "drain c 0" > $FM/ctl
check "inject completion wakes the queue" wait_for 20 sh -c "cat $P/quessa_nic0 | grep -q 'Netif queue Started'"
check "all 300 frames reach the ring" wait_for 20 sh -c "[ \$(grep -c '^c 0 $((FLEN + 35)) ' $FM/injected) = 64 ] && grep -q 'c 0 punted [0-9]* dropped 0 injected 302' $FM/state"

# commands
mark cmds
nic c 0 C
expect_eq "C clears the punt statistics, not rx_packets" "punt_total_packets=0 7" "$(show c 0 | grep -o 'punt_total_packets=[0-9]*') $(stat ${N}0 rx_packets)"
check "F on an active interface fails" sh -c "! printf 'F\\0' > $P/quessa_nic0"
check "F on an active interface logs the error" sh -c "dmesg | sed -n '/fwdnic-test-cmds\$/,\$p' | grep -q 'Cannot set device to FE as it is already activated'"
printf 'mac=00:11:22:aa:bb:cc' > $P/quessa_nic0
expect_eq "mac= sets the address" "mac_addr=00:11:22:aa:bb:cc" "$(show c 0 | grep mac_addr)"
check "the device has the address" sh -c "ip link show ${N}0 | grep -q 'link/ether 00:11:22:aa:bb:cc'"
printf 'mac=00:11:22:aa:bb:dd\n' > $P/quessa_nic0
expect_eq "mac= with a newline is ignored" "mac_addr=00:11:22:aa:bb:cc" "$(show c 0 | grep mac_addr)"
check "an illegal address is refused" sh -c "! printf 'mac=00:11:22:aa:bb:zz' > $P/quessa_nic0"
nic c 0 D
expect_eq "D deactivates" "Not Active" "$(show c 0 | sed -n 3p)"
check "the ASIC drops punts of an inactive interface" sh -c "! echo 'punt c 0 $FRAME' > $FM/ctl"

# impossible pointers
mark ptrs
nic c 1 A
echo "ptr c 3 0xffffffff" > $FM/ctl
check "an all-ones pointer deactivates the interface" wait_for 10 sh -c "cat $P/quessa_nic1 | grep -q 'Not Active'"
check "  with the PCI error warning" sh -c "dmesg | sed -n '/fwdnic-test-ptrs\$/,\$p' | grep -q 'PCI error detected - deactivating interface'"
echo "ptr c 3 0" > $FM/ctl
nic c 2 E2
nic c 2 A
echo "ptr c 2 0x1000" > $FM/ctl
check "a pointer past the ring is refused" wait_for 10 sh -c "dmesg | sed -n '/fwdnic-test-ptrs\$/,\$p' | grep -q 'Illegal DMA buffer ptr was read: 1000'"
expect_eq "  and the interface stays active" "Active" "$(show c 2 | sed -n 3p)"
echo "ptr c 2 0" > $FM/ctl

# network namespace of the writer
unshare -n sh -c "printf '1\\0' > $P/quessa_nic4; ip link show ${N}4" > /tmp/ns.out 2>&1
check "the interface moves into the writer's network namespace" grep -q "${N}4" /tmp/ns.out
check "the namespace's end gives it back" wait_for 10 ip link show ${N}4
nic c 4 0

# polling threads: bound to the channel's CPU only when it is online
mark affinity
echo 1 > /sys/module/fwdnic/parameters/m_enable_cpu_affinity
nic c 5 E1
nic c 6 E9
check "channel 1: a thread on CPU 1" sh -c "ps | grep -q '[[]quessa_nic pd 1[]]'"
check "channel 9 (no CPU 9): a thread, not bound" sh -c "ps | grep -q '[[]quessa_nic pd 9[]]' && dmesg | sed -n '/fwdnic-test-affinity\$/,\$p' | grep -q 'CPU 9 is not online'"
nic c 6 A
ip link set ${N}6 up
expect_eq "the unbound thread polls" "$FRAME" "$(punt_recv ${N}6 9)"
nic c 5 0; nic c 6 0
check "the threads are gone" sh -c "! ps | grep -q '[[]quessa_nic pd'"

# an interface keeps the polling mode it was created in: the parameter
# flipped between creation and activation changes nothing for it
mark pollmode
AFF=/sys/module/fwdnic/parameters/m_enable_cpu_affinity
fails=""
for flip in "1 0" "0 1"; do
	set -- $flip
	echo $1 > $AFF
	nic c 5 E1
	echo $2 > $AFF
	nic c 5 A
	ip link set ${N}5 up
	got=$(punt_recv ${N}5 1)
	[ "$got" = "$FRAME" ] || fails="$fails [created with $1, activated with $2: $got]"
	nic c 5 0
done
expect_eq "an interface polls in the mode it was created in" "" "$fails"
check "  and its thread is gone with it" sh -c "! ps | grep -q '[[]quessa_nic pd'"
echo 0 > $AFF

# teardown while the ASIC keeps writing the punt ring
mark teardown
nic c 7 E7
echo "move c 7 1" > $FM/ctl
nic c 7 0
echo "move c 7 0" > $FM/ctl
check "teardown gives up after 1000 readings" sh -c "dmesg | sed -n '/fwdnic-test-teardown\$/,\$p' | grep -q 'Unexpected access from ASIC to EXT desc DMA buffer: .*retries num = 1000'"
check "the interface is gone" sh -c "! ip link show ${N}7"

# a channel's punt ring is kept after its interface went until a new
# one is programmed: a re-create that fails keeps it
mark recreate
FH=$DBG/fwdnic
kept() { awk -v d=$(pciaddr c) -v ch=$1 '$1 == d && $2 == ch { print $3 }' $FH/retained; }
# the punt ring the ASIC's registers point at for channel $1 (Vetrin)
regrd() { echo "0 $1" > $SB/devices/c/regs; cat $SB/devices/c/regs; }
asic_ring() { printf '%#x' $(( ($(regrd $(( 0x200110 + 4 * $1 ))) << 32) | ($(regrd $(( 0x2000D0 + 4 * $1 ))) << 12) )); }
nic c 4 1
nic c 4 0
old=$(kept 4)
check "a removed interface's punt ring is kept: the one the ASIC points at" \
	sh -c "[ -n '$old' ] && [ '$old' = '$(asic_ring 4)' ]"
echo 1 > $FH/fail_setup
check "a re-create on that channel that fails is refused" sh -c "! printf '1\\0' > $P/quessa_nic4"
expect_eq "  the slot stays empty" "Interface 4 is not enabled" "$(show c 4)"
expect_eq "  the ring the ASIC points at is still kept" "$old $old" "$(kept 4) $(asic_ring 4)"
nic c 4 1
check "a re-create that succeeds programs a new ring" sh -c "[ '$(asic_ring 4)' != '$old' ]"
expect_eq "  and the kept one is given up" "" "$(kept 4)"
nic c 4 0
# The kept-ring read takes a device's interface mutex.  By now this boot
# has taken that mutex around register_netdev (rtnl), the user I/O device's
# lock inside mmap and the device list's mutex inside open; a socket ioctl
# that copies its request under rtnl closes the circle should the read hold
# the device list's mutex while it takes the interface mutex (the debug
# kernel's lock checker reports it).
expect_eq "SIOCSHWTSTAMP on lo copies the request under rtnl" "-95" "$(./pkt tsset lo)"
nic c 4 1
nic c 4 0
check "  the kept rings read after it" sh -c "[ -n '$(kept 4)' ] && [ '$(kept 4)' = '$(asic_ring 4)' ]"

# reset removes every interface, the files stay
nic c 5 E5
nic c 3 E4
printf 'R\0' > $P/quessa_nic_reset
check "R removes every interface" sh -c "! ip link show | grep -q '${N}'"
check "  the slot files stay" test -e $P/quessa_nic5
expect_eq "  slot 0 is empty" "Interface 0 is not enabled" "$(show c 0)"

# remove while the SDK holds the user I/O device open and mapped
mark hold
nic c 0 1
rm -f /tmp/ff; mkfifo /tmp/ff
$SDK $P hold /tmp/ff > /tmp/hold.out &
hold=$!
wait_for 10 grep -q ready=1 /tmp/hold.out
echo c > $FM/detach
echo c > $SB/del_device
check "remove went through with the device open" test ! -e $P
echo go > /tmp/ff
wait $hold
expect_eq "after remove: poll reports the error, read fails, both maps fault" \
	"revents_err=1 read=-5 page0=sigbus page5=sigbus bar=sigbus closed=1" \
	"$(grep -E 'revents_err|^read=|^page|^bar|closed' /tmp/hold.out | tr '\n' ' ' | sed 's/ $//')"
expect_eq "the context is freed once" "1" "$(since hold | grep -c 'quessa_device_put: free')"

# ---- PCIe error recovery events ----
echo "e fwdnic-kestra" > $SB/new_device
P=$(pcidir e)
A=$(pciaddr e)
nic e 0 1
echo "$A detected-normal" > $FM/aer
expect_eq "io_normal without error status: no result" "1" "$(cat $FM/aer)"
echo "$A detected-frozen" > $FM/aer
expect_eq "io_frozen: disconnect" "4" "$(cat $FM/aer)"
expect_eq "  event 2 (non-recoverable)" "0000000000000002" "$(u64 $P/quessa_pci_event)"
check "  interfaces torn down" sh -c "! ip link show | grep -q 'quessa$(uioidx e)_0' && test ! -e $P/quessa_nic0"
echo "$A mmio" > $FM/aer
expect_eq "mmio_enabled: recovered" "5" "$(cat $FM/aer)"
echo "$A slot_reset" > $FM/aer
expect_eq "slot_reset: disconnect" "4" "$(cat $FM/aer)"
echo "$A resume" > $FM/aer
expect_eq "resume of a disabled device: event 4" "0000000000000004" "$(u64 $P/quessa_pci_event)"
echo e > $SB/del_device

check "unloads" rmmod fwdnic

# ---- own mapping, BAR 2, another interface name ----
mark ownmap
check "loads with m_use_uio_mmap=0 m_use_64bit_bar=0 m_interface_base_name=sw" \
	insmod /modules/fwdnic.ko m_use_uio_mmap=0 m_use_64bit_bar=0 m_interface_base_name=sw
echo "f fwdnic-vetrin" > $SB/new_device
P=$(pcidir f)
bar0=$(awk '/^bar0:/ { print $2 }' $SB/devices/f/info)
bar2=$(awk '/^bar2:/ { print $2 }' $SB/devices/f/info)
expect_eq "map 0 is BAR 2" "$(( bar2 ))" "$(( $(cat /sys/class/uio/uio$(uioidx f)/maps/map0/addr) ))"
check "BAR 0 left the resource tree" sh -c "! grep -qi '$(span $bar0 0x400000)' /proc/iomem"
check "BAR 2 is claimed by the driver" sh -c "grep -A1 -i '$(span $bar2 0x400000)' /proc/iomem | grep -q fwdnic_device"
$SDK $P compat 1
nic f 3 1
check "interfaces are named after m_interface_base_name" ip link show sw$(uioidx f)_3
echo "0 0x10 0x12345678" > $SB/devices/f/regs
$SDK $P info > /tmp/info.out
check "the driver's own mapping serves both maps" sh -c "grep -q map0_size=0x400000 /tmp/info.out && grep -q map1_size=0x10000 /tmp/info.out"
$SDK $P mapwrite a1b2c3
pa=$(grep dma_pa /tmp/info.out | cut -d= -f2)
echo "r $pa 3" > $SB/devices/f/dma
expect_eq "own mapping of map 1 is the DMA buffer" "a1b2c3" "$(cat $SB/devices/f/dma)"
expect_eq "own mapping refuses a private mapping of either map" "mmap=-22 mmap=-22" \
	"$($SDK $P mapone 0 private) $($SDK $P mapone 1 private)"
$SDK $P hold /tmp/ff > /tmp/hold.out &
hold=$!
wait_for 10 grep -q ready=1 /tmp/hold.out
echo f > $SB/del_device
echo go > /tmp/ff
wait $hold
expect_eq "own mapping after remove: both maps fault" "page0=sigbus page5=sigbus bar=sigbus closed=1" \
	"$(grep -E '^page|^bar|closed' /tmp/hold.out | tr '\n' ' ' | sed 's/ $//')"
since ownmap > /tmp/ownmap.log
check "  the fault is logged" grep -q 'a mapped memory is accessed after pci_remove' /tmp/ownmap.log
check "  the context outlived remove until the mapping went" sh -c "sed -n '/accessed after pci_remove/,\$p' /tmp/ownmap.log | grep -q 'quessa_device_put: free'"
check "unloads" rmmod fwdnic

check "model unloads" rmmod fwdnicmodel
check "simboard unloads" rmmod simboard
echo 0 > /proc/sys/net/ipv6/conf/default/disable_ipv6
