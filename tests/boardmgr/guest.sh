# boardmgr: the board-management FPGA on the simulated I2C adapter; access
# method by FPGA version, LEDs through the LED class (set, get, hardware
# blink), fans and PWM through the hwmon device "bmc", failing transfers.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
S=$DBG/simi2c
DEVS=/sys/bus/i2c/devices
L=/sys/class/leds

check "simi2c loads" insmod /modules/simi2c.ko
check "boardmgr loads" insmod /modules/boardmgr.ko
BUS=$(cat $S/adapter)

client() { echo "boardmgr $1" > $DEVS/i2c-$BUS/new_device; }
unclient() { echo "$1" > $DEVS/i2c-$BUS/delete_device; }
devdir() { printf '%s/%d-%04x' $DEVS $BUS $1; }
bound() { [ -e "$(devdir $1)/driver" ]; }
mark() { echo "bmc-test-$1" > /dev/kmsg; }
since() { dmesg | sed -n "/bmc-test-$1/,\$p"; }
has_msg() { since "$1" | grep -qF "$2"; }
# fpga ADDR REG [VALUE]: set a register of the FPGA model, print it
fpga() { echo "$*" > $S/regs && cat $S/regs; }
# wait_reg ADDR REG VALUE: LED brightness changes reach the FPGA from the
# LED core's work queue; wait (bounded) until the register holds VALUE
wait_reg() {
	local i=0
	while [ "$(fpga $1 $2)" != "$3" ] && [ $i -lt 100 ]; do usleep 50000; i=$((i + 1)); done
	fpga $1 $2
}
# (reads that must fail use head: busybox cat retries a failed sendfile
# with read(), which would show the next, successful, transfer)
hwmon_bmc() { for h in /sys/class/hwmon/hwmon*; do [ "$(cat $h/name)" = bmc ] && echo $h; done; }

# ---- access method by version: version|build|model options|mode|log line ----
bad=""
while IFS='|' read -r ver build opts mode line; do
	[ -n "$ver" ] || continue
	echo "bmcfpga 0x40 $opts" > $S/new_chip
	fpga 0x40 0x20 $ver > /dev/null
	fpga 0x40 0x24 $build > /dev/null
	fpga 0x40 0x3024 0x00000001 > /dev/null
	echo > $S/log
	mark "ver-$ver"
	client 0x40
	bound 0x40 || bad="$bad [$ver: not bound]"
	has_msg "ver-$ver" "$line ($mode mode)" || bad="$bad [$ver: no '$line ($mode mode)']"
	en=$(fpga 0x40 0x3024)
	[ "$en" = 0x000c7001 ] || bad="$bad [$ver: enable $en]"
	# one-shot access puts 4-byte messages on the wire after the version reads
	four=$(awk 'NF == 6 || (NF == 7 && $NF == "nak")' $S/log | wc -l)
	if [ $mode = legacy ] && [ $four != 0 ]; then bad="$bad [$ver: 4-byte messages]"; fi
	if [ $mode = one-shot ] && [ $four = 0 ]; then bad="$bad [$ver: no 4-byte messages]"; fi
	unclient 0x40
	echo 0x40 > $S/del_chip
done <<'T'
0x0000002e|3|legacy=1|legacy|0.46.0-3
0x0000002f|4||one-shot|0.47.0-4
0x00010000|5||one-shot|1.0.0-5
0x2e00002e|6|legacy=1|legacy|0.46.46-6
0x02010030|7||one-shot|1.48.2-7
T
expect_eq "version picks the access method; LED enable bits added" "" "$bad"

# ---- LEDs on a one-shot FPGA ----
echo "bmcfpga 0x40" > $S/new_chip
fpga 0x40 0x20 0x00000030 > /dev/null
fpga 0x40 0x3020 0x80000001 > /dev/null
client 0x40
NEW=$DEVS/i2c-$BUS/new_device
expect_eq "A+1..A+8 are claimed with the client: clients there refused (EBUSY), A+9 free" \
	"EBUSY EBUSY ok" "$(sysw $NEW 'dummy 0x41') $(sysw $NEW 'dummy 0x48') $(sysw $NEW 'dummy 0x49')"
unclient 0x49
check "four LEDs" sh -c "test -d '$L/status:red' && test -d '$L/status:green' && test -d '$L/status:amber' && test -d '$L/beacon:blue'"
expect_eq "maximum brightness 255" "255 255 255 255" \
	"$(cat $L/status:red/max_brightness $L/status:green/max_brightness $L/status:amber/max_brightness $L/beacon:blue/max_brightness | paste -sd ' ')"
# LED|brightness|control register afterwards|red green amber blue as reported
bad=""
while IFS='|' read -r led b want leds; do
	[ -n "$led" ] || continue
	echo $b > "$L/$led/brightness"
	got=$(wait_reg 0x40 0x3020 $want)
	rep=$(for l in status:red status:green status:amber beacon:blue; do cat $L/$l/brightness; done | paste -sd ' ')
	[ "$got|$rep" = "$want|$leds" ] || bad="$bad [$led=$b: $got|$rep]"
done <<'T'
status:amber|255|0x80003001|0 0 255 0
status:red|255|0x80002001|255 0 0 0
status:green|255|0x80001001|0 255 0 0
status:green|0|0x80000001|0 0 0 0
beacon:blue|255|0x80000001|0 0 0 0
status:red|7|0x80002001|255 0 0 0
T
expect_eq "brightness: group cleared, on bits set, state read back" "" "$bad"
echo 0 > $L/status:red/brightness
wait_reg 0x40 0x3020 0x80000001 > /dev/null

# hardware blinking, asked for as the LED core's timer trigger would
# (ledblink: "CLIENT LED ON OFF"; reads back the delays the LED core kept)
check "ledblink loads" insmod /modules/ledblink.ko
CL=$(printf '%d-%04x' $BUS 0x40)
blink() { echo "$CL $1 $2 $3" > $DBG/ledblink/blink; }
bad=""
while IFS='|' read -r led want; do
	blink $led 0 0
	got="$(fpga 0x40 0x3020) $(cat $DBG/ledblink/blink)"
	[ "$got" = "$want 1000 1000" ] || bad="$bad [$led: $got]"
	echo 0 > "$L/$led/brightness"
	wait_reg 0x40 0x3020 0x80000001 > /dev/null
done <<'T'
status:red|0x80080001
status:green|0x80040001
status:amber|0x800c0001
beacon:blue|0x80004001
T
expect_eq "blink: both delays 0 become 1000/1000, blink bits set" "" "$bad"
blink status:red 300 300
expect_eq "a delay on sets the blink bit" 0x80080001 "$(fpga 0x40 0x3020)"
expect_eq "the delays stay as asked (the FPGA blinks at its own rate)" "300 300" \
	"$(cat $DBG/ledblink/blink)"
blink status:red 0 500
expect_eq "blink with delay on 0 clears the group" 0x80000001 "$(fpga 0x40 0x3020)"
expect_eq "a blinking LED that is not steady on reports off" 0 "$(cat $L/status:red/brightness)"

# two LEDs of different groups changing at once must not lose each other's bits
( for i in $(seq 40); do blink status:red 0 200; blink status:red 200 200; done ) &
a=$!
( for i in $(seq 40); do blink beacon:blue 0 200; blink beacon:blue 200 200; done ) &
b=$!
wait $a $b
expect_eq "concurrent LED changes keep both LEDs' bits" 0x80084001 "$(fpga 0x40 0x3020)"
echo 0 > $L/status:red/brightness
echo 0 > $L/beacon:blue/brightness
wait_reg 0x40 0x3020 0x80000001 > /dev/null
check "ledblink unloads" rmmod ledblink

# ---- fans and PWM through hwmon "bmc" ----
H=$(hwmon_bmc)
check "hwmon device bmc" test -n "$H"
n=0
while [ $n -lt 22 ]; do fpga 0x40 $((0x20B0 + 4 * n)) $((n * 100 + 7)) > /dev/null; n=$((n + 1)); done
n=0
while [ $n -lt 11 ]; do fpga 0x40 $((0x2080 + 4 * n)) $((n * 9)) > /dev/null; n=$((n + 1)); done
bad=""
n=1
while [ $n -le 22 ]; do
	[ "$(cat $H/fan${n}_input)" = $(((n - 1) * 100 + 7)) ] || bad="$bad fan$n=$(cat $H/fan${n}_input)"
	[ "$(stat -c %a $H/fan${n}_input)" = 444 ] || bad="$bad fan$n-mode"
	n=$((n + 1))
done
n=1
while [ $n -le 11 ]; do
	[ "$(cat $H/pwm$n)" = $(((n - 1) * 9)) ] || bad="$bad pwm$n=$(cat $H/pwm$n)"
	[ "$(stat -c %a $H/pwm$n)" = 644 ] || bad="$bad pwm$n-mode"
	n=$((n + 1))
done
expect_eq "fan1..22 and pwm1..11 read their registers" "" "$bad"
check "no fan23, no pwm12" sh -c "test ! -e $H/fan23_input && test ! -e $H/pwm12"
expect_eq "update_interval 1000, read only" "1000 444" "$(cat $H/update_interval) $(stat -c %a $H/update_interval)"
fpga 0x40 0x20B4 0xffffffff > /dev/null
expect_eq "a fan register is a signed 32-bit value" -1 "$(cat $H/fan2_input)"
# PWM writes: text|result|register 0x2088 (pwm3) afterwards
fpga 0x40 0x2088 0x00000011 > /dev/null
bad=""
while IFS='|' read -r text want reg; do
	got="$(sysw $H/pwm3 "$text") $(fpga 0x40 0x2088)"
	[ "$got" = "$want $reg" ] || bad="$bad ['$text': $got]"
done <<'T'
100|ok|0x00000064
0|ok|0x00000000
101|EINVAL|0x00000000
-1|EINVAL|0x00000000
55|ok|0x00000037
T
expect_eq "PWM takes 0 to 100" "" "$bad"

# ---- failing transfers on a one-shot FPGA (A = 0x40, A+1 = 0x41, A+5 = 0x45) ----
echo "0x41 1" > $S/fail
mark os-read
expect_eq "a fan read whose transfer fails reports EIO" "failed" "$(head -c 64 $H/fan1_input 2>/dev/null || echo failed)"
check "one-shot failures log nothing" sh -c "! dmesg | sed -n '/bmc-test-os-read/,\$p' | grep -q 'i2c_transfer failed'"
echo "0x45 1 0x37" > $S/fail
expect_eq "a PWM write whose data transfer fails reports EIO" EIO "$(sysw $H/pwm3 55)"
echo "0x45 0" > $S/fail
# LED reads and writes that fail (brightness changes reach the FPGA from the
# LED core's work queue: wait for the driver's message, bounded)
wait_msg() {
	local i=0
	while ! has_msg "$1" "$2" && [ $i -lt 100 ]; do usleep 50000; i=$((i + 1)); done
	has_msg "$1" "$2"
}
echo 255 > $L/status:amber/brightness
wait_reg 0x40 0x3020 0x80003001 > /dev/null
echo "0x41 1" > $S/fail
mark led-get
expect_eq "a failed LED read reports the LED off" 0 "$(cat $L/status:amber/brightness)"
check "and is logged" has_msg led-get "read failed: -5"
echo 0 > $L/status:amber/brightness
wait_reg 0x40 0x3020 0x80000001 > /dev/null
# the control register's new value goes to A+5 low byte (0x01) first
echo "0x45 1 0x01" > $S/fail
mark led-write
echo 255 > $L/status:red/brightness
check "a failed LED write is logged" wait_msg led-write "write failed: -5"
expect_eq "and leaves the register" 0x80000001 "$(fpga 0x40 0x3020)"
echo "0x41 1" > $S/fail
mark led-read
echo 255 > $L/status:green/brightness
check "an LED change whose read fails is logged" wait_msg led-read "read failed: -5"
expect_eq "and writes nothing" 0x80000001 "$(fpga 0x40 0x3020)"
unclient 0x40
echo 0x40 > $S/del_chip

# ---- legacy FPGA: failures are logged ----
echo "bmcfpga 0x40 legacy=1" > $S/new_chip
fpga 0x40 0x20 0x0000002e > /dev/null
fpga 0x40 0x2080 42 > /dev/null
client 0x40
H=$(hwmon_bmc)
expect_eq "legacy pwm1 reads its register" 42 "$(cat $H/pwm1)"
echo "0x43 1" > $S/fail
mark legacy-fail
expect_eq "a legacy transfer that fails reports EIO" "failed" "$(head -c 64 $H/pwm1 2>/dev/null || echo failed)"
check "and logs the transfer's error" has_msg legacy-fail "i2c_transfer failed: -6"
check "legacy PWM write" sysw $H/pwm1 64
expect_eq "written byte-wise" 0x00000040 "$(fpga 0x40 0x2080)"
unclient 0x40
echo 0x40 > $S/del_chip

# ---- probe failures release what probe registered: fail args|what fails ----
bad=""
while IFS='|' read -r fail what; do
	echo "bmcfpga 0x40" > $S/new_chip
	fpga 0x40 0x20 0x00000030 > /dev/null
	fpga 0x40 0x3024 0x00000001 > /dev/null
	echo "$fail" > $S/fail
	client 0x40
	bound 0x40 && bad="$bad [$what: bound]"
	[ -e $L/status:red ] && bad="$bad [$what: LEDs left]"
	[ -n "$(hwmon_bmc)" ] && bad="$bad [$what: hwmon left]"
	echo "${fail%% *} 0" > $S/fail
	unclient 0x40
	echo 0x40 > $S/del_chip
done <<'T'
0x41 1|the build read
0x45 1 0x01|the LED enable write
T
expect_eq "a failing probe step leaves no LED or hwmon device" "" "$bad"

# ---- an address of the window already taken: no probe ----
echo "bmcfpga 0x40" > $S/new_chip
fpga 0x40 0x20 0x00000030 > /dev/null
echo "dummy 0x44" > $DEVS/i2c-$BUS/new_device
mark taken
client 0x40
expect_eq "another client at A+4: boardmgr does not bind, nothing left" "unbound" \
	"$(bound 0x40 && echo bound || echo unbound)$([ -e $L/status:red ] && echo ' LEDs')$([ -e $(devdir 0x41) ] && echo ' A+1')"
check "and says which address" has_msg taken "address 0x44 of the window is taken"
unclient 0x40
unclient 0x44
echo 0x40 > $S/del_chip

check "boardmgr unloads" rmmod boardmgr
check "simi2c unloads" rmmod simi2c
