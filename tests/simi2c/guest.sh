# The simulated I2C adapter itself: chip models, plain I2C messages, SMBus
# on top of them, injected failures, the wire log, the functionality mask.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
S=$DBG/simi2c

check "simi2c loads" insmod /modules/simi2c.ko
BUS=$(cat $S/adapter)
expect_eq "adapter is named simi2c" "simi2c" "$(cat /sys/bus/i2c/devices/i2c-$BUS/name)"
check "models regs and bmcfpga are offered" sh -c "grep -q '^regs: ' $S/models && grep -q '^bmcfpga: ' $S/models"

# xfer ARGS...: one transfer through the i2c-dev file, output of i2ctransfer
xfer() { i2ctransfer -f -y "$BUS" "$@" 2>&1; }
# log_lines: the wire log as one line, messages separated by ";"
log_lines() { sed 's/ *$//' $S/log | paste -sd ';'; }
clear_log() { echo > $S/log; }

# ---- creating and removing chips: file|text|result ----
bad=""
while IFS='|' read -r file text want; do
	[ -n "$file" ] || continue
	got=$(sysw $S/$file "$text")
	[ "$got" = "$want" ] || bad="$bad [$file '$text': $got, want $want]"
done <<'CASES'
new_chip|regs 0x50|ok
new_chip|regs 0x50|EBUSY
new_chip|bmcfpga 0x40|ok
new_chip|regs 0x44|EBUSY
new_chip|bmcfpga 0x49|EBUSY
new_chip|regs 0x51 pages=2 pagereg=0x00|ok
new_chip|bmcfpga 0x60 legacy=1|ok
new_chip|regs 0x52 pages=5|EINVAL
new_chip|regs 0x52 colour=red|EINVAL
new_chip|nosuch 0x52|ENOENT
new_chip|regs 0x07|EINVAL
new_chip|bmcfpga 0x70|EINVAL
new_chip|regs|EINVAL
del_chip|0x41|ENOENT
del_chip|0x33|ENOENT
CASES
expect_eq "new_chip and del_chip results" "" "$bad"
expect_eq "chips file lists the chips" "0x50 1 regs;0x40 9 bmcfpga;0x51 1 regs;0x60 9 bmcfpga" \
	"$(paste -sd ';' $S/chips)"

# ---- regs model: plain messages and SMBus transfers ----
clear_log
check "a write message stores the command's value" xfer w3@0x50 0x21 0x34 0x12
expect_eq "a read after the command returns it" "0x34 0x12" "$(xfer w1@0x50 0x21 r2@0x50)"
expect_eq "read past the value gives zeros" "0x34 0x12 0x00" "$(xfer w1@0x50 0x21 r3@0x50)"
echo "0x50 0x21" > $S/regs
expect_eq "regs file shows the value" "34 12" "$(cat $S/regs)"
expect_eq "wire log: one line per message" \
	"50 w 21 34 12;50 w 21;50 r 34 12;50 w 21;50 r 34 12 00" "$(log_lines)"
echo "0x50 0x8d 1a" > $S/regs
expect_eq "SMBus byte read of a preset register" "0x1a" "$(i2cget -f -y $BUS 0x50 0x8d b)"
expect_eq "SMBus word read" "0x1234" "$(i2cget -f -y $BUS 0x50 0x21 w)"
check "SMBus word write" i2cset -f -y $BUS 0x50 0x26 0xbeef w
echo "0x50 0x26" > $S/regs
expect_eq "the word is stored low byte first" "ef be" "$(cat $S/regs)"

# pages: the page register selects, other commands keep a value per page
echo "0x51 p0 0x8b 0c 00" > $S/regs
echo "0x51 p1 0x8b 05 00" > $S/regs
expect_eq "page 0 selected at start" "0x000c" "$(i2cget -f -y $BUS 0x51 0x8b w)"
check "page register write" i2cset -f -y $BUS 0x51 0x00 1
expect_eq "page 1 after selecting it" "0x0005" "$(i2cget -f -y $BUS 0x51 0x8b w)"
expect_eq "the page register reads back" "0x01" "$(i2cget -f -y $BUS 0x51 0x00 b)"
check "a page beyond the chip is not acknowledged" sh -c "! i2cset -f -y $BUS 0x51 0x00 2"
expect_eq "the selected page stays" "0x01" "$(i2cget -f -y $BUS 0x51 0x00 b)"
echo "0x51 0x00 00" > $S/regs
expect_eq "regs file selects pages like the wire" "0x000c" "$(i2cget -f -y $BUS 0x51 0x8b w)"

# ---- injected failures ----
echo "0x50 2" > $S/fail
expect_eq "fail file shows what is pending" "0x50 2" "$(cat $S/fail)"
r1=$(i2cget -f -y $BUS 0x50 0x8d b 2>/dev/null || echo failed)
r2=$(i2cget -f -y $BUS 0x50 0x8d b 2>/dev/null || echo failed)
r3=$(i2cget -f -y $BUS 0x50 0x8d b 2>/dev/null || echo failed)
expect_eq "the next two transfers fail, the third goes through" "failed failed 0x1a" "$r1 $r2 $r3"
expect_eq "nothing pending afterwards" "" "$(cat $S/fail)"
echo "0x50 1 0x26" > $S/fail
clear_log
check "a failure with a command spares other commands" i2cget -f -y $BUS 0x50 0x8d b
check "reads of that command are spared" sh -c "i2ctransfer -f -y $BUS r1@0x50 >/dev/null"
check "the write of that command fails" sh -c "! i2cset -f -y $BUS 0x50 0x26 0x11 b"
expect_eq "the failed write is logged as nak" "50 w 26 11 nak" "$(grep nak $S/log)"
echo "0x50 0x26" > $S/regs
expect_eq "a failed write changes nothing" "ef be" "$(cat $S/regs)"
clear_log
check "an address without a chip is not acknowledged" sh -c "! i2cget -f -y $BUS 0x30 0x00 b 2>/dev/null"
expect_eq "and logged as nak" "30 w 00 nak" "$(log_lines)"
expect_eq "fail with a bad command" "EINVAL" "$(sysw $S/fail '0x50 1 0x100')"

# ---- bmcfpga model: one-shot and byte-wise access (A = 0x40) ----
check "one-shot write: address to A+1, data to A+5" \
	sh -c "i2ctransfer -f -y $BUS w4@0x41 0x20 0x30 0 0 && i2ctransfer -f -y $BUS w4@0x45 1 2 3 4"
echo "0x40 0x3020" > $S/regs
expect_eq "the register holds the data, least significant byte first" "0x04030201" "$(cat $S/regs)"
xfer w4@0x41 0x20 0x30 0 0 >/dev/null
expect_eq "one-shot read from A+5" "0x01 0x02 0x03 0x04" "$(xfer r4@0x45)"
# byte-wise write: address bytes to A+1..A+4, data bytes to A+5..A+8, command 0 to A
for m in "w1@0x41 0x24" "w1@0x42 0" "w1@0x43 0" "w1@0x44 0" "w1@0x45 0x44" \
	 "w1@0x46 0x33" "w1@0x47 0x22" "w1@0x48 0x11" "w1@0x40 0"; do
	xfer $m >/dev/null
done
echo "0x40 0x24" > $S/regs
expect_eq "byte-wise write" "0x11223344" "$(cat $S/regs)"
# byte-wise read: address bytes, command 1 to A, data bytes from A+5..A+8
echo "0x40 0x28 0xa1b2c3d4" > $S/regs
for m in "w1@0x41 0x28" "w1@0x42 0" "w1@0x43 0" "w1@0x44 0" "w1@0x40 1"; do
	xfer $m >/dev/null
done
expect_eq "byte-wise read" "0xd4 0xc3 0xb2 0xa1" \
	"$(for a in 0x45 0x46 0x47 0x48; do xfer r1@$a; done | paste -sd ' ')"
check "command byte 2 is not acknowledged" sh -c "! i2ctransfer -f -y $BUS w1@0x40 2 2>/dev/null"
check "a legacy FPGA does not acknowledge 4-byte messages" \
	sh -c "! i2ctransfer -f -y $BUS w4@0x61 0x20 0 0 0 2>/dev/null"
check "a legacy FPGA takes byte-wise messages" i2ctransfer -f -y $BUS w1@0x61 0x20

# ---- functionality mask ----
expect_eq "functionality: I2C, SMBus emulated, block reads" "0x0fff0009" "$(cat $S/functionality)"
expect_eq "bits the adapter cannot have are refused" "EINVAL" "$(sysw $S/functionality 0x10000000)"
check "word transfers can be taken away" sysw $S/functionality 0x0f9f0009
check "a word read is then refused" sh -c "! i2cget -f -y $BUS 0x50 0x21 w 2>/dev/null"
check "byte reads still work" i2cget -f -y $BUS 0x50 0x8d b
check "functionality restored" sysw $S/functionality 0x0fff0009

# ---- removal ----
check "del_chip takes a chip away" sysw $S/del_chip 0x51
check "its address no longer answers" sh -c "! i2cget -f -y $BUS 0x51 0x00 b 2>/dev/null"
check "simi2c unloads with chips left" rmmod simi2c
check "and loads again empty" sh -c "insmod /modules/simi2c.ko && [ -z \"\$(cat $S/chips)\" ]"
check "simi2c unloads" rmmod simi2c
