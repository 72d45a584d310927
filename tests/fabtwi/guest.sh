# fabtwi on a simulated PCIe FPGA: transfers through i2c-dev against the
# model's chips (a 256-byte memory at 0x50; nothing else acknowledges):
# short, long and prefixed transfers, the SMBus operations the I2C core
# builds on them (busybox i2cset/i2cget), retries, failures (ENXIO for an
# address, EIO for data not acknowledged), refused lengths and message
# shapes, waits that sleep, and bus recovery after a transfer that never
# finished (an error whatever the recovery does).
. /tests/lib/tap.sh
. /tests/fab/chain.sh
IO=/tests/fab/fab_io
DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
hx() { printf 0x%08x $(($1)); }
seqhex() { local i=$1; while [ $i -le $2 ]; do printf %02x $((i & 255)); i=$((i + 1)); done; }

fab_up
check "fabtwi loads" insmod /modules/fabtwi.ko
pd=$(child fab fabtwi)
bus=$(ls /sys/bus/platform/devices/$pd/ | sed -n 's/^i2c-//p')
D=/dev/i2c-$bus
check "adapter under the block's device, with its device file" test -c "$D"
expect_eq "adapter name: the block's address" \
	"Tavrel I2C adapter at $(printf %x $(($(bar_start fab) + 0x500)))" \
	"$(cat /sys/bus/i2c/devices/i2c-$bus/name)"

echo "mem 10 a1b2c3d4" > $M/i2c
expect_eq "prefixed read: register 0x10, 4 bytes" "OK a1b2c3d4" "$($IO i2c $D w50:10 r50:4)"
expect_eq "one command: prefix bit, prefix length 1, count 4" \
	"$(hx '(1 << 20) | 0x13000 | (0x50 << 5) | 4')" "$(twi_last)"
expect_eq "short write then read back" "OK 0102030405" \
	"$($IO i2c $D w50:200102030405 >/dev/null; $IO i2c $D w50:20 r50:5)"
expect_eq "31-byte write: short mode, 0x50 untouched" \
	"OK $(hx '0x2000 | (0x50 << 5) | 31') 0x00000000" \
	"$($IO i2c $D w50:x31) $(twi_last) $(reg fab 0x550)"
expect_eq "32-byte write: long mode, 0x50 cleared after" \
	"OK $(hx '0x2000 | (0x50 << 5)') 0x00000000" \
	"$($IO i2c $D w50:x32) $(twi_last) $(reg fab 0x550)"
# x64 writes bytes 1..63 from pointer 0: memory byte k holds k + 1
expect_eq "long read: 40 bytes after a prefix" "OK $(seqhex 2 41)" \
	"$($IO i2c $D w50:x64 >/dev/null; $IO i2c $D w50:01 r50:40)"
expect_eq "511-byte read accepted" "511" \
	"$($IO i2c $D r50:511 | sed 's/^OK //' | awk '{ print length($0) / 2 }')"
expect_eq "quick write: count 0" "OK $(hx '0x2000 | (0x50 << 5)')" "$($IO i2c $D w50:) $(twi_last)"

c0=$(twi_cmds)
expect_eq "refused before any register: 512 bytes, 32-byte prefix, 10-bit address" \
	"E22 E22 E22 $c0" \
	"$($IO i2c $D w50:x512) $($IO i2c $D w50:x32 r50:1) $($IO i2c $D W50:01) $(twi_cmds)"
expect_eq "accepted at the limits: 511 bytes, 31-byte prefix" "OK OK $((c0 + 2))" \
	"$($IO i2c $D w50:x511) $($IO i2c $D w50:x31 r50:1 | cut -c1-2) $(twi_cmds)"
c0=$(twi_cmds)
expect_eq "shapes refused: 3 messages, write+write, read+read, two addresses" \
	"E95 E95 E95 E95 $c0" \
	"$($IO i2c $D w50:00 r50:1 r50:1) $($IO i2c $D w50:00 w50:01) $($IO i2c $D r50:1 r50:1) $($IO i2c $D w50:00 r51:1) $(twi_cmds)"
c0=$(twi_cmds); echo "nakdata 1" > $M/i2c
expect_eq "address not acknowledged: ENXIO; a data byte not acknowledged: EIO (no retry)" \
	"E6 E5 2" "$($IO i2c $D w51:00) $($IO i2c $D w50:0011) $(($(twi_cmds) - c0))"

# ---- SMBus through the I2C core's emulation ----
check "i2cset: byte data write" i2cset -y $bus 0x50 0x40 0x5a
expect_eq "i2cget: byte data read, one prefixed command" "0x5a $(hx '(1 << 20) | 0x13000 | (0x50 << 5) | 1')" \
	"$(i2cget -y $bus 0x50 0x40) $(twi_last)"
echo "mem 41 c3" > $M/i2c
expect_eq "i2cget: word read" "0xc35a" "$(i2cget -y $bus 0x50 0x40 w)"
check "i2cget on a chip that does not acknowledge fails" sh -c "! i2cget -y $bus 0x51 0x00 2>/dev/null"

# ---- retries ----
c0=$(twi_cmds); echo "retry 2" > $M/i2c
expect_eq "retry asked twice: done on the third try" "OK 3" "$($IO i2c $D w50:00) $(($(twi_cmds) - c0))"
c0=$(twi_cmds); echo "retry 9" > $M/i2c
expect_eq "retry asked every time: EAGAIN after 4 tries" "E11 4" "$($IO i2c $D w50:00) $(($(twi_cmds) - c0))"
echo "retry 0" > $M/i2c

# ---- waiting sleeps: the CPU is given up while the controller works ----
sleeps() { sed -n 's/^sleeps //p'; }
# A short sleep whose timer has already run out when the task would give up
# the CPU (a loaded emulated guest) is no switch: most of the 31 count, a
# wait that spins counts none.
n=$($IO i2cn $D w50:00 r50:31 | sleeps)
check "a 31-byte read sleeps before the bytes it reads back ($n times)" test "$n" -ge 16
echo "stuck 1" > $M/i2c
n=$($IO i2cn $D w50:00 | sleeps)
check "a transfer that stays busy sleeps while it waits ($n times)" test "$n" -ge 20
echo "stuck 0" > $M/i2c
reg fab 0x528 0 >/dev/null

# ---- a transfer that never finishes ----
mark rec
r0=$(twi_recoveries); echo "stuck 1" > $M/i2c
expect_eq "timed out, bus recovered: still an error, no data" "E110 1" \
	"$($IO i2c $D w50:10 r50:2) $(($(twi_recoveries) - r0))"
check "recovery logged" logged rec "trying bus recovery"
expect_eq "recovery cleared the busy bit" "0" "$(( $(reg fab 0x528) & 0x4000 ))"
echo "recover 0" > $M/i2c
expect_eq "timed out, recovery fails: EBUSY" "E16" "$($IO i2c $D w50:10 r50:2)"
echo "stuck 0" > $M/i2c; echo "recover 1" > $M/i2c
reg fab 0x528 0 >/dev/null
echo "mem 10 a1b2" > $M/i2c
expect_eq "bus works again" "OK a1b2" "$($IO i2c $D w50:10 r50:2)"

check "fabtwi unloads" rmmod fabtwi
expect_eq "adapter gone" "" "$(ls /sys/bus/i2c/devices/ | grep -x i2c-$bus)"
fab_down
