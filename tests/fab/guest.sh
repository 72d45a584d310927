# fabhost against a simulated PCIe FPGA: the chain walk (runs, a bad
# block, the end block, the BAR's end, the limits of the count, the BAR of
# each device id) and the MSI message written into the interrupt block.
# The watchdog is the fabdog group's (it cannot be stopped once started).
. /tests/lib/tap.sh
. ./chain.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
SB=$DBG/simboard
M=$DBG/fabmodel
IO=./fab_io

check "simboard loads" insmod /modules/simboard.ko

# ---- refused BARs: no magic, too many blocks ----
new fab fab-fpga
check "fabhost loads" insmod /modules/fabhost.ko
expect_eq "no magic: refused with ENODEV, nothing created" "E19:" "$(rebind fab):$(cells fab)"
reg fab 0x10 0x5E2B7A91
sizes fab 1
reg fab 0x40 255
expect_eq "255 blocks: refused with EINVAL" "E22:" "$(rebind fab):$(cells fab)"
# 254 blocks of 256 bytes after a root of 3 units (the size table needs
# 0x242 bytes); types alternate, so no two neighbours make a run
reg fab 0x40 254
i=1; set -- 3
while [ $i -le 254 ]; do set -- "$@" 1; i=$((i + 1)); done
sizes fab "$@"
i=1; off=0x300
while [ $i -le 254 ]; do
	blk fab $off $((0x30 + (i & 1))); off=$((off + 0x100)); i=$((i + 1))
done
expect_eq "254 blocks walked" "OK" "$(rebind fab)"
set -- $(cells fab)
expect_eq "root plus 254 devices, the last at its computed offset" "255 fabuser 10000-100ff" \
	"$(($# / 2)) $(eval echo \${$(($# - 1))} \${$#})"
unbind fab
del fab

# the size table itself must lie inside the BAR (fab-fpga-b: 4 KiB)
new fabb fab-fpga-b
reg fabb 0x10 0x5E2B7A91
sizes fabb 1 1 1
reg fabb 0x40 2
blk fabb 0x100 0x48
blk fabb 0x200 0x21
rebind fabb >/dev/null
expect_eq "4 KiB BAR, BAR 0 of id 0x0187" "fabuser 0-ff fabtwi 100-1ff fabuser 200-2ff" "$(cells fabb)"
unbind fabb
# block 2 runs past the end of the BAR: the walk stops before it
sizes fabb 1 1 0x20
mark end
rebind fabb >/dev/null
expect_eq "a block past the BAR's end ends the chain" "fabuser 0-ff fabtwi 100-1ff" "$(cells fabb)"
check "the end of the chain is reported" logged end "leaves the BAR: chain ends"
unbind fabb
reg fabb 0x40 2000
sizes fabb 1 1 1
expect_eq "2000 blocks: refused" "E22:" "$(rebind fabb):$(cells fabb)"
unbind fabb
del fabb

# id 0x0177 keeps its blocks in BAR 2
new fabc fab-fpga-c
reg2() { echo "2 $2 $3" > $SB/devices/$1/regs; }
reg2 fabc 0x10 0x5E2B7A91; reg2 fabc 0x40 1; reg2 fabc 0x44 0x00010001
reg2 fabc 0x100 $((0x63 << 6)); reg2 fabc 0x110 0x5E2B7A91
rebind fabc >/dev/null
expect_eq "id 0x0177: blocks in BAR 2" "fabuser 0-ff fabzone 100-1ff" "$(cells fabc 2)"
unbind fabc
del fabc

# ---- the full chain ----
new fab fab-fpga
mainchain fab
check "model loads" insmod /modules/fabmodel.ko
echo "0 3" > $M/fire		# events from before the mapping: drained
mark walk
check "full chain probes" rebind fab
expect_eq "cells: run of two I2C blocks, bad block not merged, walk ends at 0xFF" \
	"fabuser 0-2ff fabtwi 500-6ff fabuser 700-7ff fabuser 900-9ff fabuser a00-aff fabpower b00-bff fabzone c00-cff fabnor d00-11ff fabdog 1200-12ff fabuser 1300-14ff" \
	"$(cells fab)"
check "bad block reported" logged walk "bad block at 0x00000800 magic:0x12345678"
check "version printed" logged walk "4.1027.9-77"
expect_eq "MSI of source 0 written into the interrupt block" \
	"$(msi_word fab addr) $(msi_word fab data)" "$(reg fab 0x330) $(reg fab 0x338)"
check "fabuser loads" insmod /modules/fabuser.ko
expect_eq "user I/O devices for the user blocks only: no SPI or watchdog block" \
	"0 700 900 a00 1300" "$(uio_windows fab)"
expect_eq "the SPI and watchdog blocks are not user I/O devices" "" \
	"$(uio_at fab 0xd00; uio_at fab 0x1200)"
check "fabuser unloads" rmmod fabuser

# ---- removal ----
unbind fab
expect_eq "unbind removes every device" "" "$(cells fab)"
check "fabhost unloads" rmmod fabhost
check "model unloads" rmmod fabmodel
del fab
check "simboard unloads" rmmod simboard
