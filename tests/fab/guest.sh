# fabhost and its block drivers against a simulated PCIe FPGA: the chain
# walk (runs, a bad block, the end block, the BAR's end, the limits of the
# count), the interrupt block (per-source counts drained before the
# handler), fabuser (maps, events), fabtwi (short, long and prefixed
# transfers, retries, failures, bus recovery, refused shapes), fabnor
# through an SPI client (identification, reads across buffers, page
# programs, erase, timeouts) and fabpower/fabzone on the reboot chain.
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
	"fabuser 0-3ff fabtwi 500-6ff fabuser 700-7ff fabuser 900-9ff fabuser a00-aff fabpower b00-bff fabzone c00-cff fabnor d00-11ff fabdog 1200-12ff fabuser 1300-14ff" \
	"$(cells fab)"
check "bad block reported" logged walk "bad block at 0x00000800 magic:0x12345678"
check "version printed" logged walk "4.1027.9-77"
expect_eq "sources: the two 0x25 blocks, then SPI and watchdog" \
	"fabuser.src0 fabuser.src1 fabnor.src2 fabdog.src3" "$(irq_owners fab)"
expect_eq "pending events drained when the source was mapped" "0 0 3" "$(grep '^0 ' $M/irq)"
expect_eq "MSI of source 0 written into the interrupt block" \
	"$(msi_word fab addr) $(msi_word fab data)" "$(reg fab 0x430) $(reg fab 0x438)"
expect_eq "no SPI or watchdog block as a user I/O block" \
	"" "$(uio_at fab 0xd00; uio_at fab 0x1200)"

# ---- fabuser ----
check "fabuser loads" insmod /modules/fabuser.ko
u0=$(uio_at fab 0x0); u1=$(uio_at fab 0x700); u2=$(uio_at fab 0x900); u3=$(uio_at fab 0x1300)
expect_eq "root block map: 1 KiB" "0x400" "$(cat /sys/class/uio/$u0/maps/map0/size)"
expect_eq "run map covers both blocks" "0x200" "$(cat /sys/class/uio/$u3/maps/map0/size)"
expect_eq "mmap of the root block reads the magic" "0x5e2b7a91" "$($IO uio /dev/$u0 0x10)"
expect_eq "mmap of block 0x700 reads its header" "0x$(printf %08x $((0x25 << 6)))" "$($IO uio /dev/$u1 $(cat /sys/class/uio/$u1/maps/map0/offset))"
e0=$(cat /sys/class/uio/$u1/event); e1=$(cat /sys/class/uio/$u2/event)
echo "0 3" > $M/fire
wait_val "source 0: one event for three counts" "$((e0 + 1))" "cat /sys/class/uio/$u1/event"
expect_eq "source 0 acknowledged three more times, source 1 untouched" "0 0 6|$e1" \
	"$(grep '^0 ' $M/irq)|$(cat /sys/class/uio/$u2/event)"
echo "7 2" > $M/fire
echo "1" > $M/fire
wait_val "source 1 reaches the second block's device" "$((e1 + 1))" "cat /sys/class/uio/$u2/event"
expect_eq "an unmapped source is drained and dropped" "7 0 2" "$(grep '^7 ' $M/irq)"
expect_eq "root block has no interrupt" "0" "$(cat /sys/class/uio/$u0/event)"

# ---- fabtwi ----
check "fabtwi loads" insmod /modules/fabtwi.ko
bus=$(ls /sys/bus/platform/devices/$(pdev_at fab 0x500)/ | sed -n 's/^i2c-//p')
D=/dev/i2c-$bus
expect_eq "adapter name" "Tavrel I2C adapter at $(printf %x $(($(bar_start fab) + 0x500)))" \
	"$(cat /sys/bus/i2c/devices/i2c-$bus/name)"
echo "mem 10 a1b2c3d4" > $M/i2c
expect_eq "prefixed read: register 0x10, 4 bytes" "OK a1b2c3d4" "$($IO i2c $D w50:10 r50:4)"
expect_eq "one command: prefix bit, prefix length 1, count 4" \
	"$(printf 0x%08x $(( (1 << 20) | 0x10000 | 0x3000 | (0x50 << 5) | 4 )))" "$(twi_last)"
expect_eq "short write then read back" "OK 0102030405" \
	"$($IO i2c $D w50:200102030405 >/dev/null; $IO i2c $D w50:20 r50:5)"
expect_eq "31-byte write: short mode" "OK $(printf 0x%08x $(( 0x2000 | (0x50 << 5) | 31 ))) 0x00000000" \
	"$($IO i2c $D w50:x31) $(twi_last) $(reg fab 0x550)"
expect_eq "32-byte write: long mode, 0x50 cleared after" "OK $(printf 0x%08x $(( 0x2000 | (0x50 << 5) ))) 0x00000000" \
	"$($IO i2c $D w50:x32) $(twi_last) $(reg fab 0x550)"
expect_eq "long read: 40 bytes after a prefix" \
	"OK $(i=1; while [ $i -le 40 ]; do printf %02x $i; i=$((i + 1)); done)" \
	"$($IO i2c $D w50:x64 >/dev/null; $IO i2c $D w50:01 r50:40)"
expect_eq "quick write: count 0" "OK $(printf 0x%08x $(( 0x2000 | (0x50 << 5) )))" "$($IO i2c $D w50:) $(twi_last)"
c0=$(twi_cmds)
expect_eq "refused before any register: 512 bytes, 32-byte prefix, 10-bit" \
	"E22 OK E22 E22 $c0" \
	"$($IO i2c $D w50:x512) $($IO i2c $D w50:x511 | cut -c1-2) $($IO i2c $D w50:x32 r50:1) $($IO i2c $D W50:01) $(($(twi_cmds) - 1))"
c0=$(twi_cmds)
expect_eq "shapes refused: 3 messages, write+write, read+read, two addresses" \
	"E95 E95 E95 E95 $c0" \
	"$($IO i2c $D w50:00 r50:1 r50:1) $($IO i2c $D w50:00 w50:01) $($IO i2c $D r50:1 r50:1) $($IO i2c $D w50:00 r51:1) $(twi_cmds)"
expect_eq "no acknowledge: EFAULT" "E14" "$($IO i2c $D w51:00)"
c0=$(twi_cmds); echo "retry 2" > $M/i2c
expect_eq "retry asked twice: done on the third try" "OK 3" "$($IO i2c $D w50:00) $(($(twi_cmds) - c0))"
c0=$(twi_cmds); echo "retry 9" > $M/i2c
expect_eq "retry asked every time: EAGAIN after 4 tries" "E11 4" "$($IO i2c $D w50:00) $(($(twi_cmds) - c0))"
echo "retry 0" > $M/i2c
mark rec
r0=$(twi_recoveries); echo "stuck 1" > $M/i2c
expect_eq "timed out, bus recovered: still an error" "E110 1" "$($IO i2c $D w50:10 r50:2) $(($(twi_recoveries) - r0))"
check "recovery logged" logged rec "trying bus recovery"
echo "recover 0" > $M/i2c
expect_eq "timed out, recovery fails: EBUSY" "E16" "$($IO i2c $D w50:10 r50:2)"
echo "stuck 0" > $M/i2c; echo "recover 1" > $M/i2c
expect_eq "bus works again" "OK a1b2" "$($IO i2c $D w50:10 r50:2)"
check "fabtwi unloads" rmmod fabtwi

# ---- fabnor through an SPI client ----
check "fabnor loads" insmod /modules/fabnor.ko
nor=$(pdev_at fab 0xd00)
check "SPI controller registered" test -d /sys/bus/platform/devices/$nor/spi_master
echo $nor > $M/spi
spi() { echo "$*" > $M/spi && cat $M/spi | tr '\n' ' ' | sed 's/ *$//'; }
echo clear > $M/nor
expect_eq "read identification: 5 bytes" "ret=0 ef401800" "$(spi t9f r4)"
echo clear > $M/nor
expect_eq "write enable: write command of length 0" "ret=0 06 $(printf 0x%08x 0x60901400)" "$(spi t06) $(nor_log | cut -d' ' -f1,3)"
pat=$(i=0; while [ $i -lt 100 ]; do printf %02x $(( (i * 7 + 3) & 255 )); i=$((i + 1)); done)
echo "w 1000 $pat" > $M/nor
echo clear > $M/nor
expect_eq "read 0x03 at 0x1000, 100 bytes" "ret=0 $pat" "$(spi t0300001000 r100)"
expect_eq "one 512-byte read at 0x1000" "03 0x1000 $(printf 0x%08x $((0xA0901400 | 512 | (3 << 13))))" "$(nor_log)"
big=$(i=0; while [ $i -lt 1200 ]; do printf %02x $(( (i * 13 + i / 256) & 255 )); i=$((i + 1)); done)
echo "w 2000 $big" > $M/nor
echo clear > $M/nor
expect_eq "1200-byte read: the flash's bytes" "ret=0 $big" "$(spi t0300002000 r1200)"
expect_eq "three reads: address, +512, +1024 (dummy 8)" \
	"03 0x2000 03 0x2200 03 0x2400" "$(nor_log | cut -d' ' -f1,2 | tr '\n' ' ' | sed 's/ $//')"
reg fab 0xd24 0xabcd
spi t0b001000 >/dev/null
expect_eq "4-byte fast read command leaves the address" "0x0000abcd" "$(reg fab 0xd24)"
echo clear > $M/nor
expect_eq "sector erase, page program of 256 bytes" "ret=0 ret=0" "$(spi t2000003000) $(spi t0200003000 x256)"
expect_eq "erase, then one 256-byte write at 0x3000" \
	"20 0x3000 $(printf 0x%08x $((0x60901400 | (3 << 13)))) 02 0x3000 $(printf 0x%08x $((0x60901400 | 256 | (3 << 13))))" \
	"$(nor_log | tr '\n' ' ' | sed 's/ $//')"
echo "r 3000 256" > $M/nor
expect_eq "programmed bytes in the flash" \
	"$(i=0; while [ $i -lt 256 ]; do printf %02x $i; i=$((i + 1)); done)" "$(sed -n 1p $M/nor)"
echo clear > $M/nor
expect_eq "transfer after the data is a command again: unlisted 0xC7, 1-byte write" \
	"ret=0 c7 $(printf 0x%08x $((0x60901400 | 1)))" "$(spi tc7) $(nor_log | cut -d' ' -f1,3)"
echo clear > $M/nor
expect_eq "page program of 513 bytes refused" "ret=-22" "$(spi t0200003000 x513)"
expect_eq "nothing programmed; next transfer is a command" "ret=0 06" "$(spi t06) $(nor_log | cut -d' ' -f1)"
mark nor
echo "hang 1" > $M/nor
expect_eq "command that never completes: ETIMEDOUT" "ret=-110" "$(spi t0300001000 r16)"
check "timeout logged" logged nor "read timed out"
expect_eq "block reset: command register cleared" "0x00000000" "$(reg fab 0xd20)"
echo "hang 0" > $M/nor
expect_eq "next command works" "ret=0 ef401800" "$(spi t9f r4)"
echo - > $M/spi
check "fabnor unloads" rmmod fabnor

# ---- fabpower and fabzone ----
mark pseq
check "fabpower loads" insmod /modules/fabpower.ko
check "fabzone loads" insmod /modules/fabzone.ko
expect_eq "sequencer started at probe" "0x00000002" "$(reg fab 0xb8c)"
check "power good logged" logged pseq "power good 0x0000001f"
for ev in 1:8:0x40 2:4:8 3:4:8 5:0:0; do
	set -- $(echo $ev | tr : ' ')
	reg fab 0xb8c 0 >/dev/null; reg fab 0xc3c 0 >/dev/null
	echo $1 > $M/reboot
	expect_eq "reboot event $1: sequencer and zone words" "$(printf '0x%08x 0x%08x' $2 $3)" \
		"$(reg fab 0xb8c) $(reg fab 0xc3c)"
done
check "messages" sh -c "logged pseq 'user power cycle' && logged pseq 'power cycle zone1' && logged pseq 'user power off' && logged pseq 'power off zone1'"
check "fabpower unloads" rmmod fabpower
check "fabzone unloads" rmmod fabzone
reg fab 0xb8c 0 >/dev/null; reg fab 0xc3c 0 >/dev/null
echo 1 > $M/reboot
expect_eq "after removal a restart writes nothing" "0x00000000 0x00000000" "$(reg fab 0xb8c) $(reg fab 0xc3c)"

# ---- removal ----
unbind fab
expect_eq "unbind removes every device and interrupt" ":" "$(cells fab):$(irq_owners fab)"
check "fabuser unloads" rmmod fabuser
check "fabhost unloads" rmmod fabhost
check "model unloads" rmmod fabmodel
del fab
check "simboard unloads" rmmod simboard
