# pelluxbus (the Pellux I2C adapters) against the simulated board's model
# of the Skerry and Tamsin I2C controllers: the 26 adapters and their
# controllers, transfers of each operation table, the multiplexer
# channels, SMBus sizes and block counts, lengths, no acknowledge, busy
# controllers and the soft reset, the paced error line, the filter, and a
# board without the Skerry FPGA.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
SB=$DBG/simboard
M=$DBG/pelluxbusmodel
IO=./pbus_io

mark() { echo "pelluxbus-test-$1" > /dev/kmsg; }
since() { dmesg | sed -n "/pelluxbus-test-$1\$/,\$p"; }
chip() { echo "$*" > $M/new_chip; }
preset() { echo "$*" > $M/regs; }
clearlog() { echo > $M/log; }
wire() { cat $M/log | tr '\n' '/' | sed 's#/$##'; }
resets() { awk -v c=$1 '$1 == c { sub("resets=", "", $3); print $3 }' $M/ctrl; }

# The adapters by index: name and the model's bus behind it.
NAMES="pellux I2C Bus 0 I211 IO Exp PI3EQ Idprom|S0
pellux I2C Bus 1 ADC DAC|S1
pellux I2C Bus #2 Temp Idprom PCA|S2
pellux I2C Bus #3 TPS IR|S3
pellux I2C Bus 4 Idprom Quib|S4
pellux I2C Bus 5 PCA9548|S5
pellux I2C Bus 6|S5.0
pellux I2C Bus 7 NPU|S5.1
pellux I2C Bus 8|S5.2
pellux I2C Bus 9 IDPROM psoc-bb pca|S5.3
pellux I2C Bus 10 psoc-Mezz pca|S5.4
pellux I2C Bus 11|S5.5
pellux I2C Bus 12|S5.6
pellux I2C Bus 13|S5.7
pellux I2C Bus A0 Temp Sensor|T5
pellux I2C Bus A1 PMBUS|T2
pellux I2C Bus A2 LTC PCA9548 DAC_ADC_0|T3
pellux I2C Bus 17 PCA9548 CH0|T3.0
pellux I2C Bus 18 PCA9548 CH1|T3.1
pellux I2C Bus 19 PCA9548 CH2|T3.2
pellux I2C Bus 20 PCA9548 CH3|T3.3
pellux I2C Bus 4 PCA9548 CH4|T3.4
pellux I2C Bus 22 PCA9548 CH5|T3.5
pellux I2C Bus A3 DAC_ADC_1|T0
pellux I2C Bus A4 Silab|T4
pellux I2C Bus A5 NPU PCH9548 Ch1|T1"

name_of() { echo "$NAMES" | sed -n "$(( $1 + 1 ))p" | cut -d'|' -f1; }
model_of() { echo "$NAMES" | sed -n "$(( $1 + 1 ))p" | cut -d'|' -f2; }
# bus number of adapter index I (empty when absent)
busno() {
	local want f
	want=$(name_of $1)
	for f in /sys/bus/i2c/devices/i2c-*/name; do
		[ "$(cat $f)" = "$want" ] && { f=${f%/name}; echo ${f##*-}; return; }
	done
}
# the pellux adapters' names in bus-number order
pellux_names() {
	for n in $(ls /sys/bus/i2c/devices | sed -n 's/^i2c-//p' | sort -n); do
		grep '^pellux I2C' /sys/bus/i2c/devices/i2c-$n/name
	done
}

check "simboard loads" insmod /modules/simboard.ko

# ---- a board without the Skerry FPGA ----
check "Tamsin CPLD alone" sh -c "echo 't pellux-bb' > $SB/new_device"
check "model loads" insmod /modules/pelluxbusmodel.ko
check "pelluxctl loads" insmod /modules/pelluxctl.ko
check "pelluxbus loads without the Skerry FPGA" insmod /modules/pelluxbus.ko
expect_eq "only the twelve Tamsin adapters, in table order" \
	"$(for i in $(seq 14 25); do name_of $i; done)" "$(pellux_names)"
chip T3.0 0x50 regs
preset T3.0 0x50 0x10 5a
expect_eq "Tamsin multiplexer channel works without the Skerry mapping" \
	"ok 5a" "$($IO $(busno 17) rdwr w:50:10 r:50:1)"
check "pelluxbus unloads" rmmod pelluxbus
check "pelluxctl unloads" rmmod pelluxctl
check "model unloads" rmmod pelluxbusmodel

# ---- the whole board ----
check "Skerry FPGA added" sh -c "echo 's pellux-skerry' > $SB/new_device"
check "model loads on both blocks" insmod /modules/pelluxbusmodel.ko
check "pelluxctl loads" insmod /modules/pelluxctl.ko
check "pelluxbus loads" insmod /modules/pelluxbus.ko zdp_drv_log_level=2
expect_eq "26 adapters, named and numbered in table order" \
	"$(for i in $(seq 0 25); do name_of $i; done)" "$(pellux_names)"
expect_eq "functionality 0x037F0009 on every adapter" "0x037f0009 x26" \
	"$(for i in $(seq 0 25); do $IO $(busno $i) funcs; done | sort | uniq -c | awk '{ print $2 " x" $1 }')"

# Each adapter reaches its own controller (and channel): a chip per bus
# holds the adapter's index at 0x10; parent buses use 0x51 so that the
# channels' 0x50 chips never answer there.
for i in $(seq 0 25); do
	a=0x50; case $i in 5|16) a=0x51 ;; esac
	chip $(model_of $i) $a regs
	preset $(model_of $i) $a 0x10 $(printf %02x $i)
done
got=""; want=""
for i in $(seq 0 25); do
	a=50; case $i in 5|16) a=51 ;; esac
	want="$want ok $(printf %02x $i)"
	got="$got $($IO $(busno $i) rdwr w:$a:10 r:$a:1)"
done
expect_eq "write-then-read on every adapter reaches its own chip" "$want" "$got"

# The wire of a write-then-read pair, per kind of adapter.
while IFS='|' read -r idx want; do
	clearlog
	a=50; case $idx in 5|16) a=51 ;; esac
	$IO $(busno $idx) rdwr w:$a:10 r:$a:1 >/dev/null
	expect_eq "adapter $idx: wire of a write-then-read" "$want" "$(wire)"
done <<'T'
0|S0 50 w: 10/S0 50 r: 00
5|S5 51 w: 10/S5 51 r: 05
6|S5 72 w: 01/S5 50 w: 10/S5 50 r: 06
7|S5 72 w: 02/S5 50 w: 10/S5 50 r: 07
13|S5 72 w: 80/S5 50 w: 10/S5 50 r: 0d
16|T3 51 w: 10/T3 51 r: 10
20|T3 72 w: 08/T3 50 w: 10/T3 50 r: 14
25|T1 50 w: 10/T1 50 r: 19
T

chip S0 0x14 regs
# SMBus transfers: native on tables 1 and psu, emulated by the I2C core
# on table 0 (plain messages, command 0).
while IFS='|' read -r idx args out want; do
	clearlog
	expect_eq "adapter $idx: smbus $args" "$out" "$($IO $(busno $idx) smbus $args)"
	expect_eq "adapter $idx: smbus $args on the wire" "$want" "$(wire)"
done <<'T'
0|50 w 20 word 3412|ok|S0 50 w 20: 34 12
0|50 r 20 word|ok 34 12|S0 50 r 20: 34 12
0|50 w 21 bdata 7e|ok|S0 50 w 21: 7e
0|50 r 21 bdata|ok 7e|S0 50 r 21: 7e
1|50 w 20 word 5678|ok|S1 50 w: 20 56 78
1|50 r 20 word|ok 56 78|S1 50 w: 20/S1 50 r: 56 78
6|50 r 10 bdata|ok 06|S5 72 w: 01/S5 50 r 10: 06
8|50 w 22 word 0102|ok|S5 72 w: 04/S5 50 w 22: 01 02
17|50 r 10 bdata|ok 11|T3 72 w: 01/T3 50 r 10: 11
15|50 r 10 word|ok 0f 00|T2 50 r 10: 0f 00
0|14 w 05 bdata 99|ok|S0 14 w: 05
T

# Block transfers: the count byte and every block byte; counts out of
# range are refused before anything reaches the wire.
chip S0 0x30 regs
preset S0 0x30 0xe0 40
while IFS='|' read -r args out want; do
	clearlog
	expect_eq "block: $args" "$out" "$($IO $(busno 0) smbus $args)"
	expect_eq "block: $args on the wire" "$want" "$(wire)"
done <<'T'
30 w 40 block aabbcc|ok|S0 30 w 40: 03 aa bb cc
30 r 40 block|ok 03 aa bb cc|S0 30 r 40: 03 aa bb cc 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
30 w 40 block n=0|E22|
30 w 40 block n=33 aabbcc|E22|
30 w 41 i2cblock n=0|E22|
30 w 41 i2cblock n=33|E22|
30 w 41 i2cblock 010203|ok|S0 30 w 41: 01 02 03
30 r 41 i2cblock n=3|ok 01 02 03|S0 30 r 41: 01 02 03
30 r f0 block|E11|S0 30 r f0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
30 r e0 block|E71|S0 30 r e0: 40 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
30 w 40 quick|E22|
30 w 40 byte|E22|
T
expect_eq "block write of 32 bytes" "ok" \
	"$($IO $(busno 0) smbus 30 w 40 block $(printf '%02x' $(seq 1 32) | tr -d ' '))"

# Lengths: 1023 bytes go, 1024 and 0 do not.
chip S4 0x60 regs size=1024
clearlog
r=$($IO $(busno 4) rdwr w:60:00 r:60:1023)
expect_eq "1023-byte read performed" "ok 1023" "${r%% *} $(echo "$r" | wc -w | awk '{ print $1 - 1 }')"
clearlog
expect_eq "1024-byte read refused before the wire" "E22 " "$($IO $(busno 4) rdwr r:60:1024) $(wire)"
expect_eq "short read: count below the length" "E11" "$($IO $(busno 4) rdwr w:50:fe r:50:4)"

# No acknowledge and busy controllers.
chip S1 0x2f nak
chip S1 0x3f hang
chip S1 0x40 regs
expect_eq "never-acknowledging device: ENXIO" "E6" "$($IO $(busno 1) rdwr w:2f:00)"
expect_eq "address without a device: ENXIO" "E6" "$($IO $(busno 1) rdwr r:33:1)"
expect_eq "no acknowledge on a channel" "E6" "$($IO $(busno 9) rdwr w:2f:00)"
r0=$(resets S1)
expect_eq "device holding the bus: EBUSY" "E16" "$($IO $(busno 1) rdwr w:3f:00)"
expect_eq "next transfer finds the controller not ready: EBUSY" "E16" \
	"$($IO $(busno 1) rdwr w:40:00)"
expect_eq "the controller was reset once" "$((r0 + 1))" "$(resets S1)"
expect_eq "after the reset the bus works" "ok" "$($IO $(busno 1) rdwr w:40:00)"
echo "S2 stuck 1" > $M/ctrl
r0=$(resets S2)
expect_eq "stuck controller: EBUSY" "E16" "$($IO $(busno 2) rdwr w:50:00)"
expect_eq "stuck controller: soft reset" "$((r0 + 1))" "$(resets S2)"
echo "S5 stuck 1" > $M/ctrl
mark mux
expect_eq "stuck parent: channel select fails" "E16" "$($IO $(busno 7) rdwr w:50:00)"
check "the select failure is logged" sh -c \
	"dmesg | sed -n '/pelluxbus-test-mux\$/,\$p' | grep -q 'ENV i2c mux channel set failed, addr:50 mux_no:1, chnl_id:2, adap_id:7'"

# The error line comes with every eleventh time-out in a row.
$IO $(busno 1) rdwr w:40:00 >/dev/null
mark nak10
for n in 1 2 3 4 5 6 7 8 9 10; do $IO $(busno 1) rdwr w:2f:a5 >/dev/null; done
expect_eq "ten time-outs: debug lines only" "10 0" \
	"$(since nak10 | grep -c 'intermittent post nacks for device:47') $(since nak10 | grep -c 'i2c_bus_post_check (line')"
mark nak11
$IO $(busno 1) rdwr w:2f:a5 >/dev/null
expect_eq "eleventh: the error line and the buffer dump" "1 1" \
	"$(since nak11 | grep -c 'Error Code \[0x00000051\] bus_is:1, dev_addr:2f') $(since nak11 | grep -c 'message buffer\[0\]:a5')"

# The filter: refused with EACCES, nothing on the wire.
chip S0 0x59 regs
chip S0 0x58 regs
chip S1 0x59 regs
preset S0 0x59 0x40 11 22
preset S0 0x58 0x40 33 44
preset S1 0x59 0x40 55 66
chip S2 0x12 regs
chip S2 0x17 regs
while IFS='|' read -r idx args out want; do
	clearlog
	expect_eq "filter: adapter $idx $args" "$out" "$($IO $(busno $idx) $args)"
	expect_eq "filter: adapter $idx $args on the wire" "$want" "$(wire)"
done <<'T'
0|smbus 59 r 40 word|E13|
0|smbus 59 w 40 word ffff|E13|
0|smbus 59 r 03 bdata|E13|
0|smbus 58 r 40 word|ok 33 44|S0 58 r 40: 33 44
0|smbus 59 r 41 word|ok 22 00|S0 59 r 41: 22 00
1|smbus 59 r 40 word|ok 55 66|S1 59 w: 40/S1 59 r: 55 66
2|rdwr w:12:c387|E13|
2|rdwr w:17:c387|ok|S2 17 w: c3 87
2|rdwr w:12:c38700|ok|S2 12 w: c3 87 00
T
preset S0 0x59 0x40
expect_eq "filtered write left the register alone" "11 22" "$(cat $M/regs | cut -c1-5)"

# Channels of one multiplexer from two processes at once: the select and
# the transfer stay together.
chip S5.1 0x55 regs
chip S5.2 0x55 regs
preset S5.1 0x55 0 aa
preset S5.2 0x55 0 bb
( for n in $(seq 40); do $IO $(busno 7) rdwr w:55:00 r:55:1; done > /tmp/pbus7 ) &
( for n in $(seq 40); do $IO $(busno 8) rdwr w:55:00 r:55:1; done > /tmp/pbus8 ) &
wait
expect_eq "parallel channels each read their own chip" "40 40" \
	"$(grep -c '^ok aa$' /tmp/pbus7) $(grep -c '^ok bb$' /tmp/pbus8)"

check "pelluxbus unloads" rmmod pelluxbus
expect_eq "no adapter left" "" "$(pellux_names)"
check "pelluxctl unloads" rmmod pelluxctl
check "model unloads" rmmod pelluxbusmodel
check "simboard unloads" rmmod simboard
