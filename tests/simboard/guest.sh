# The simulated board itself: devices appear with the right ids and BARs,
# registers agree between debugfs, the BAR and a user mapping, an MSI
# reaches a driver's handler in hard-interrupt context, register
# behaviour works behind a driver's accessor, device DMA, bridges, hot
# removal, and the control files refuse bad input.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
SB=$DBG/simboard
PCI=/sys/bus/pci/devices

# new NAME PROFILE [OPTIONS...]: create a device, quietly
new() { echo "$*" > $SB/new_device; }
del() { echo "$1" > $SB/del_device; }
reg() { echo "$2 $3${4:+ $4}" > $SB/devices/$1/regs && cat $SB/devices/$1/regs; }
info() { sed -n "s/^$2: //p" $SB/devices/$1/info; }

check "simboard loads" insmod /modules/simboard.ko
check "profiles are listed" grep -q '^test 1e3d:fff0' $SB/profiles

# ---- a device appears with its ids and BARs ----
check "test device created on bus 1" new t0 test
D=$PCI/10000:01:00.0
ids=""
for f in vendor device subsystem_vendor subsystem_device class; do
	ids="$ids $f=$(cat $D/$f)"
done
expect_eq "ids in sysfs" " vendor=0x1e3d device=0xfff0 subsystem_vendor=0x1e3d subsystem_device=0x0001 class=0xff0000" "$ids"
flags=$(awk '{print $3}' $D/resource | sed -n '1p;3p' | tr '\n' ' ')
expect_eq "BAR 0 32-bit memory, BAR 2 64-bit prefetchable" \
	"0x0000000000040200 0x000000000014220c " "$flags"
bar0=$(info t0 bar0)
expect_eq "BAR sizes in the board's view" "0x1000 mem32|0x2000000 mem64" \
	"${bar0#* }|$(info t0 bar2 | cut -d' ' -f2-)"

reg t0 0 0x10 0xcafe0001 >/dev/null
out=$(./pcibar $D 0 0x10 2>&1)
expect_eq "config BAR, resource and user mapping agree on BAR 0" \
	"addr=${bar0%% *} size=0x1000 val=0xcafe0001" "$out"
./pcibar $D 2 0x1fffffc 0x12345678 >/dev/null
expect_eq "a store through the user mapping reaches the 32 MiB BAR's last word" \
	"0x12345678" "$(reg t0 2 0x1fffffc)"
check "BAR window is in the resource tree" grep -q ' simboard$' /proc/iomem

# ---- a driver binds, takes MSI, its handler runs in hard-interrupt context ----
check "simprobe loads" insmod /modules/simprobe.ko
check "simprobe bound the device" test -e $D/driver
P=$DBG/simprobe/10000:01:00.0
expect_eq "MSI enabled with one vector (no multi-MSI without remapping)" \
	"on 1/4" "$(info t0 msi | cut -d' ' -f1-2)"
echo "0 4 0xff" > $SB/devices/t0/w1c
reg t0 0 4 0x105 >/dev/null
check "raise MSI vector 0" sh -c "echo 0 > $SB/devices/t0/irq"
expect_eq "handler ran once, in hard-interrupt context" "1 1" \
	"$(cat $P/irqs) $(cat $P/irqs_in_hardirq)"
expect_eq "handler saw the latched status" "0x00000105" "$(cat $P/last_status)"
expect_eq "its write-one-to-clear acknowledge cleared only the latched bits" \
	"0x00000100" "$(reg t0 0 4)"
check "a vector that is not enabled is refused" sh -c "! echo 1 > $SB/devices/t0/irq"
expect_eq "delivered and dropped counts" "1 1" "$(info t0 msi_delivered) $(info t0 msi_dropped)"

# ---- device DMA into the driver's buffer ----
addr=$(cat $P/dma_addr)
check "device writes the driver's DMA buffer" sh -c "echo 'w $addr 48656c6c6f' > $SB/devices/t0/dma"
expect_eq "driver sees the bytes" "Hello" "$(head -c 5 $P/dma_buf)"
echo "r $addr 5" > $SB/devices/t0/dma
expect_eq "device reads them back" "48656c6c6f" "$(cat $SB/devices/t0/dma)"
check "DMA outside system RAM is refused" sh -c "! echo 'r ${bar0%% *} 4' > $SB/devices/t0/dma"

# ---- a register model behind the driver's own accessor ----
check "example model attaches to t0" insmod /modules/simmodel.ko device=t0
echo "0x10 1" > $P/reg
expect_eq "a start written by the driver completes: MSI handled" "2 2" \
	"$(cat $P/irqs) $(cat $P/irqs_in_hardirq)"
expect_eq "handler saw the model's done bit with the unlatched bit" "0x00000101" "$(cat $P/last_status)"
expect_eq "the start write leaves the register memory as it was" "0xcafe0001" "$(reg t0 0 0x10)"
echo 0x18 > $P/reg
expect_eq "a register with a read side effect counts the driver's reads" \
	"0x00000001 0x00000002 0x00000000" "$(cat $P/reg) $(cat $P/reg) $(reg t0 0 0x18)"
check "model detaches" rmmod simmodel
expect_eq "without the model the driver reads plain memory" "0x00000000" "$(cat $P/reg)"

# ---- a masked vector waits in the pending bits until unmasked ----
# cfgw OFF BYTES: write configuration space through sysfs, as root may
cfgw() { printf "$2" | dd of=$D/config bs=1 seek=$(($1)) conv=notrunc 2>/dev/null; }
cfgw 0x60 '\001\000\000\000'
check "raising a masked vector succeeds" sh -c "echo 0 > $SB/devices/t0/irq"
expect_eq "masked: not delivered, pending" "2 0x1" \
	"$(cat $P/irqs) $(info t0 msi | sed 's/.*pending //')"
cfgw 0x60 '\000\000\000\000'
expect_eq "unmasking delivers it" "3 0x0" \
	"$(cat $P/irqs) $(info t0 msi | sed 's/.*pending //')"

# ---- hot removal with the driver bound ----
dmesg -c >/dev/null
check "hot remove" del t0
check "PCI device is gone" test ! -e $D
check "driver's remove ran" sh -c "dmesg | grep -q 'simprobe 10000:01:00.0: unbound after 3 interrupt'"
check "control files are gone" test ! -e $SB/devices/t0

# ---- bus numbers, bridges, presets ----
check "device behind a bridge: root bus 0x0a, device on 0x0b" \
	new t1 test bus=0x0b bridge=0x0a reg=0:0x8=0xabcd1234
expect_eq "the bridge is a PCI bridge on the root bus" "0x060400" "$(cat $PCI/10000:0a:00.0/class)"
check "the device sits below the bridge" \
	sh -c "readlink -f $PCI/10000:0b:00.0 | grep -q '10000:0a:00.0/10000:0b:00.0'"
expect_eq "register preset before the driver probed" "0xabcd1234" "$(reg t1 0 8)"
check "MSI works behind the bridge" sh -c "echo 0 > $SB/devices/t1/irq"
expect_eq "handler ran" "1" "$(cat $DBG/simprobe/10000:0b:00.0/irqs)"
check "second device on bus 1 with ids of its own" new t2 test id=1e3d:fff0 subsys=1e3d:0002 bar0=8K msi=1
expect_eq "its subsystem id" "0x0002" "$(cat $PCI/10000:01:00.0/subsystem_device)"
check "bridged device removed" del t1
check "the bridge went with it" test ! -e $PCI/10000:0a:00.0

# ---- DMA needs bus mastering ----
check "simprobe unloads" rmmod simprobe
check "without bus mastering the device cannot DMA" \
	sh -c "! echo 'w $addr 00' > $SB/devices/t2/dma"

# ---- refusals ----
bad=""
while read -r line; do
	[ -n "$line" ] || continue
	new $line 2>/dev/null && bad="$bad [$line]"
done <<'BAD'
x1 nosuchprofile
t2 test bus=5
x2 test bar0=3000
x3 test bar5=4K,64
x4 test bus=256
x5 test msi=3
x6 test reg=0:0x1000=1
x7 test bus=0x0b bridge=0x0c
x/8 test
x9 test frobnicate=1
BAD
expect_eq "malformed or conflicting devices are refused" "" "$bad"
check "unknown device cannot be removed" sh -c "! echo nosuch > $SB/del_device"

check "simboard unloads with a device left" rmmod simboard
check "no simulated PCI device remains" sh -c "! ls $PCI | grep -q '^10000:'"
check "the window left the resource tree" sh -c "! grep -q ' simboard$' /proc/iomem"
