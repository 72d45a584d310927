# fabnor on a simulated PCIe FPGA, through spidev on an SPI device of the
# block's controller: the command words of identification, status, write
# enable, reads (one buffer, several buffers, a short address), sector
# erase and page program with the flash's bytes read back, unlisted
# opcodes, a page program above the 512-byte buffer refused, a command
# that never completes (an error, the block reset, the next command fine),
# and the SPI device removed while a read() through spidev is in flight.
. /tests/lib/tap.sh
. /tests/fab/chain.sh
IO=/tests/fab/fab_io
DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
hx() { printf 0x%08x $(($1)); }
seqhex() { local i=$1; while [ $i -le $2 ]; do printf %02x $((i & 255)); i=$((i + 1)); done; }
# the flash command block's constant bits, read and write commands
RD=0xA0901400; WR=0x60901400

fab_up
check "fabnor loads" insmod /modules/fabnor.ko
nor=$(child fab fabnor)
ctl=$(ls /sys/bus/platform/devices/$nor/spi_master/ 2>/dev/null)
check "SPI controller registered" test -n "$ctl"
id=${nor#fabnor.}
expect_eq "bus number: the device's instance id" "${id%.auto}" "${ctl#spi}"
expect_eq "the block's source written at 0x1C, both completions enabled" "0x00000002 0x00000003" \
	"$(reg fab 0xd1c) $(reg fab 0x1134)"
check "SPI device on chip select 0" sh -c "echo $nor > $M/spi"
sd=${ctl}.0
check "spidev binds it" sh -c "echo spidev > /sys/bus/spi/devices/$sd/driver_override && echo $sd > /sys/bus/spi/drivers/spidev/bind"
S=/dev/spidev${ctl#spi}.0
check "spidev device file" test -c $S
spi() { $IO spi $S "$@"; }
logw() { nor_log | tr '\n' ' ' | sed 's/ $//'; }

echo clear > $M/nor
expect_eq "read identification: a 5-byte read command" "OK ef40180000 9f 0x0 $(hx "$RD | 5")" \
	"$(spi t9f r5) $(logw)"
echo clear > $M/nor
expect_eq "write enable: write command of length 0; read status: read of 1" \
	"OK OK 00 06 $(hx $WR) 05 $(hx "$RD | 1")" \
	"$(spi t06) $(spi t05 r1) $(nor_log | cut -d' ' -f1,3 | tr '\n' ' ' | sed 's/ $//')"

pat=$(i=0; while [ $i -lt 100 ]; do printf %02x $(( (i * 7 + 3) & 255 )); i=$((i + 1)); done)
echo "w 1000 $pat" > $M/nor
echo clear > $M/nor
expect_eq "read 0x03 at 0x1000, 100 bytes" "OK $pat" "$(spi t0300001000 r100)"
expect_eq "one 512-byte read at 0x1000" "03 0x1000 $(hx "$RD | 512 | (3 << 13)")" "$(logw)"
big=$(i=0; while [ $i -lt 1200 ]; do printf %02x $(( (i * 13 + i / 256) & 255 )); i=$((i + 1)); done)
echo "w 2000 $big" > $M/nor
echo clear > $M/nor
expect_eq "1200-byte read: the flash's bytes" "OK $big" "$(spi t0300002000 r1200)"
expect_eq "three reads: address, +512, +1024 (dummy 8 after the first)" \
	"03 0x2000 $(hx "$RD | 512 | (3 << 13)") 03 0x2200 $(hx "$RD | 512 | (3 << 13) | (8 << 16)") 03 0x2400 $(hx "$RD | 512 | (3 << 13) | (8 << 16)")" \
	"$(logw)"
reg fab 0xd24 0xabcd
echo clear > $M/nor
expect_eq "fast read with a 3-byte address leaves the address" "OK 0x0000abcd 0b" \
	"$(spi t0b001000 r4 | cut -c1-2) $(reg fab 0xd24) $(nor_log | cut -d' ' -f1)"

echo clear > $M/nor
expect_eq "sector erase, then a page program of 256 bytes in one message" "OK OK" \
	"$(spi t06 t2000003000) $(spi t06 t0200003000 x256)"
expect_eq "erase at 0x3000, then one 256-byte write at 0x3000" \
	"06 0xabcd $(hx $WR) 20 0x3000 $(hx "$WR | (3 << 13)") 06 0x3000 $(hx $WR) 02 0x3000 $(hx "$WR | 256 | (3 << 13)")" \
	"$(logw)"
echo "r 3000 256" > $M/nor
expect_eq "programmed bytes in the flash" "$(seqhex 0 255)" "$(sed -n 1p $M/nor)"
expect_eq "and read back through spidev" "OK $(seqhex 0 255)ffff" "$(spi t0300003000 r258)"
echo "r 3100 16" > $M/nor
expect_eq "the rest of the erased sector" "ffffffffffffffffffffffffffffffff" "$(sed -n 1p $M/nor)"
echo clear > $M/nor
expect_eq "transfer after the data is a command again: unlisted 0xC7, 1-byte write" \
	"OK c7 $(hx "$WR | 1")" "$(spi tc7) $(nor_log | cut -d' ' -f1,3)"

# ---- refused and failed commands ----
echo "r 4000 4" > $M/nor
echo clear > $M/nor
expect_eq "page program of 513 bytes refused" "E22" "$(spi t0200004000 x513)"
expect_eq "nothing programmed, nothing run; next transfer is a command" "ffffffff OK 06" \
	"$(sed -n 1p $M/nor) $(spi t06) $(nor_log | cut -d' ' -f1)"
expect_eq "page program of 512 bytes accepted" "OK" "$(spi t0200004000 x512)"
mark nor
echo "hang 1" > $M/nor
expect_eq "read that never completes: ETIMEDOUT" "E110" "$(spi t0300001000 r16)"
check "timeout logged" logged nor "read timed out"
expect_eq "block reset: command register cleared" "0x00000000" "$(reg fab 0xd20)"
expect_eq "write that never completes: ETIMEDOUT" "E110" "$(spi t06)"
check "write timeout logged" logged nor "write timed out"
echo "hang 0" > $M/nor
expect_eq "next command works" "OK ef40180000" "$(spi t9f r5)"

# ---- the device removed while a read() through spidev waits for the bus ----
# The model's client holds the bus, so the read sits in the SPI core with
# its message on the device; the model then removes the device.  The
# removal has to wait for the read in flight (the device stays until the
# message is done), and the read ends with the flash's bytes.
# sleeps_in PID FUNC: "FUNC" while PID sleeps in the kernel function FUNC,
# "ended" once PID is gone; waits for one of the two (up to 60 s)
sleeps_in() {
	local i=0
	while [ $i -lt 600 ]; do
		kill -0 $1 2>/dev/null || { echo ended; return; }
		grep -q "\] $2+" /proc/$1/stack 2>/dev/null && { echo $2; return; }
		sleep 0.1; i=$((i + 1))
	done
	echo "neither"
}
pat=$(i=0; while [ $i -lt 16 ]; do printf %02x $(( (i * 29 + 5) & 255 )); i=$((i + 1)); done)
echo "w 5000 $pat" > $M/nor
expect_eq "the read buffer holds 16 bytes of the flash" "OK $pat" "$(spi t0300005000 r16)"
check "the model's client holds the bus" sh -c "echo hold > $M/spi"
$IO spiread $S 16 > /tmp/nor_rd 2>&1 &
rd=$!
expect_eq "a read() on spidev waits for the bus" "spi_sync" "$(sleeps_in $rd spi_sync)"
echo - > $M/spi &
rm_pid=$!
expect_eq "removing the device waits for the read in flight" "spidev_remove" \
	"$(sleeps_in $rm_pid spidev_remove)"
check "the bus released" sh -c "echo release > $M/spi"
wait $rd
wait $rm_pid
rm_rc=$?
expect_eq "the read ends with the flash's bytes" "OK $pat" "$(cat /tmp/nor_rd)"
expect_eq "the removal done: spidev's device file gone, the model's client gone" "0 gone E19" \
	"$rm_rc $(test -e $S && echo there || echo gone) $($IO write $M/spi t9f)"
check "a new device on chip select 0, bound to spidev" sh -c "echo $nor > $M/spi && echo spidev > /sys/bus/spi/devices/$sd/driver_override && echo $sd > /sys/bus/spi/drivers/spidev/bind && test -c $S"
expect_eq "and a read through it" "OK $(seqhex 0 15)" "$(spi t0300003000 r16)"

check "spidev released" sh -c "echo $sd > /sys/bus/spi/drivers/spidev/unbind"
echo - > $M/spi
check "fabnor unloads" rmmod fabnor
fab_down
