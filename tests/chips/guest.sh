# Chip drivers on I2C: the chip driver frame with vregmon, trimvolt and
# clockmon, and pelluxpwr on the kernel's PMBus core.  Plain registers sit
# on the kernel's i2c-stub; sequences, pages and failures on simi2c.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
S=$DBG/simi2c
DEVS=/sys/bus/i2c/devices

check "i2c-stub loads" insmod /modules/i2c-stub.ko chip_addr=0x68,0x69,0x48,0x4a
check "simi2c loads" insmod /modules/simi2c.ko
check "pmbus_core loads" insmod /modules/pmbus_core.ko
for m in vregmon trimvolt clockmon pelluxpwr; do
	check "$m loads" insmod /modules/$m.ko
done
SIM=$(cat $S/adapter)
STUB=
for d in $DEVS/i2c-*; do
	[ "$(cat $d/name)" = "SMBus stub driver" ] && STUB=${d##*-}
done

# client BUS NAME ADDR / unclient BUS ADDR: the platform's side
client() { echo "$2 $3" > $DEVS/i2c-$1/new_device; }
unclient() { echo "$2" > $DEVS/i2c-$1/delete_device; }
devdir() { printf '%s/%d-%04x' $DEVS $1 $2; }
bound_to() { local l; l=$(readlink "$(devdir $1 $2)/driver") && basename "$l"; }
mark() { echo "chips-test-$1" > /dev/kmsg; }
since() { dmesg | sed -n "/chips-test-$1/,\$p"; }
has_msg() { since "$1" | grep -qF "$2"; }
clear_log() { echo > $S/log; }
# the messages that wrote data (a command and more), in order: "00 01;01 00 nak;..."
writes() {
	awk '{ n = NF; if ($NF == "nak") n-- }
	     $2 == "w" && n >= 4 { $1 = $2 = ""; sub(/^ +/, ""); printf "%s%s", sep, $0; sep = ";" }
	     END { print "" }' $S/log
}
simreg() { echo "$*" > $S/regs && cat $S/regs; }
# (reads that must fail use head: busybox cat retries a failed sendfile
# with read(), which would show the next, successful, transfer)

# check_modes DIR < "file mode" lines: every listed file with its mode, and
# no other reg_ file
check_modes() {
	local dir=$1 bad="" n=0 f m
	while read -r f m; do
		[ -n "$f" ] || continue
		n=$((n + 1))
		if [ ! -e "$dir/$f" ]; then bad="$bad $f(missing)"
		elif [ "$(stat -c %a "$dir/$f")" != "$m" ]; then bad="$bad $f($(stat -c %a "$dir/$f"))"; fi
	done
	[ "$(ls "$dir" | grep -c '^reg_')" = "$n" ] || bad="$bad count=$(ls "$dir" | grep -c '^reg_')"
	echo "$bad"
}

# ======== clockmon on i2c-stub ========
for r in "0x01 0x02" "0x0d 0x0a" "0xfe 0x0f" "0x02 0x95" "0x0e 0x5c"; do
	i2cset -y $STUB 0x68 $r
done
i2cset -y $STUB 0x69 0xfe 0x0f
i2cset -y $STUB 0x69 0x02 0x95
client $STUB clockmon 0x68
C=$(devdir $STUB 0x68)
expect_eq "clockmon binds its I2C id" clockmon "$(bound_to $STUB 0x68)"
expect_eq "clockmon register files and modes" "" "$(check_modes $C <<'T'
reg_page 444
reg_off_los_flags 444
reg_device_ready_flag 444
reg_base_pn_num 444
reg_holdover_los_flags 444
T
)"
bad=""
while read -r f want; do
	got=$(cat $C/$f)
	[ "$got" = "$want" ] || bad="$bad [$f: '$got' want '$want']"
done <<'T'
reg_page 02
reg_off_los_flags 0A
reg_device_ready_flag 0F
reg_base_pn_num 95
reg_holdover_los_flags 5C
T
expect_eq "clockmon registers read as two upper-case digits" "" "$bad"
expect_eq "clockmon registers cannot be written" "EACCES" "$(sysw $C/reg_page 1)"
expect_eq "clockmon sent nothing to the page register" "0x02" "$(i2cget -f -y $STUB 0x68 0x01 b)"
echo 2 > /proc/sys/clockmon/debug
mark clk-trace
cat $C/reg_device_ready_flag > /dev/null
check "clockmon traces a read with its data" has_msg clk-trace "chip_reg_show: read clockmon register new data 0F"
echo 0 > /proc/sys/clockmon/debug
client $STUB clockmon 0x69
expect_eq "a second clock chip reads its own registers" "0F 95" \
	"$(cat $(devdir $STUB 0x69)/reg_device_ready_flag) $(cat $(devdir $STUB 0x69)/reg_base_pn_num)"

# ======== trimvolt register files on i2c-stub ========
client $STUB trimvolt 0x48
T=$(devdir $STUB 0x48)
expect_eq "trimvolt binds" trimvolt "$(bound_to $STUB 0x48)"
expect_eq "trimvolt register files and modes" "" "$(check_modes $T <<'M'
reg_page 644
reg_operation 644
reg_config 644
reg_data 644
reg_margin_low 644
reg_margin_high 644
reg_margin 200
reg_clear_faults 200
M
)"
# file|text written|command|SMBus width|value on the chip|value shown
bad=""
while IFS='|' read -r f text cmd w chip show; do
	[ -n "$f" ] || continue
	r=$(sysw $T/$f "$text")
	got_chip=$(i2cget -f -y $STUB 0x48 $cmd $w)
	got_show=$(cat $T/$f)
	[ "$r $got_chip $got_show" = "ok $chip $show" ] ||
		bad="$bad [$f '$text': $r $got_chip $got_show]"
done <<'T'
reg_page|1ff|0x00|b|0xff|FF
reg_operation|zz|0x01|b|0x00|00
reg_operation|0x5a|0x01|b|0x5a|5A
reg_config|0xE401|0xd1|w|0xe401|E401
reg_data|12345|0x21|w|0x2345|2345
reg_margin_low|a|0x26|w|0x000a|000A
reg_margin_high|7f junk|0x25|w|0x007f|007F
T
expect_eq "stores take hexadecimal (0x skipped, stop at a non-digit, low bits kept)" "" "$bad"
i2cset -f -y $STUB 0x48 0x21 0x1234 w
expect_eq "a word register shows the SMBus word" "1234" "$(cat $T/reg_data)"
mark clear
expect_eq "reg_clear_faults reports failure" "EOPNOTSUPP" "$(sysw $T/reg_clear_faults 1)"
check "and says so for register 03" has_msg clear "write trimvolt register at 03 failed"
expect_eq "reg_margin cannot be read" "" "$(cat $T/reg_margin 2>/dev/null)"

# ======== adapters without word transfers ========
FUNC=/sys/module/i2c_stub/parameters/functionality
old_func=$(cat $FUNC)
echo 0x0c1f0000 > $FUNC	# the stub's default without SMBus word data
bad=""
for m in vregmon:none trimvolt:none clockmon:clockmon; do
	drv=${m%:*} want=${m#*:}
	mark "func-$drv"
	client $STUB $drv 0x4a
	got=$(bound_to $STUB 0x4a); [ -n "$got" ] || got=none
	[ "$got" = "$want" ] || bad="$bad [$drv bound to $got]"
	if [ "$want" = none ]; then
		has_msg "func-$drv" "unsupported function" || bad="$bad [$drv: no message]"
		has_msg "func-$drv" "error -38" || bad="$bad [$drv: not ENOSYS]"
	fi
	unclient $STUB 0x4a
done
expect_eq "no word data: vregmon and trimvolt refuse (ENOSYS), clockmon binds" "" "$bad"
mark pellux-func
client $STUB pelluxpwr 0x4a
expect_eq "pelluxpwr refuses an adapter without block transfers" "" "$(bound_to $STUB 0x4a)"
check "with its message" has_msg pellux-func "i2c_check_functionality failedfor pelluxpwr_probe"
unclient $STUB 0x4a
echo "$old_func" > $FUNC

# ======== vregmon on simi2c: two pages ========
echo "regs 0x58 pages=2" > $S/new_chip
for p in 0 1; do
	echo "0x58 p$p 0x20 22" > $S/regs
	echo "0x58 p$p 0x8b 51 00" > $S/regs
done
echo "0x58 p0 0x21 78 56" > $S/regs
echo "0x58 p1 0x21 34 12" > $S/regs
client $SIM vregmon 0x58
V=$(devdir $SIM 0x58)
expect_eq "vregmon binds" vregmon "$(bound_to $SIM 0x58)"
expect_eq "vregmon register files and modes" "" "$(check_modes $V <<'M'
reg_page 644
reg_operation 644
reg_clear_faults 200
reg_status_byte 444
reg_status_word 444
reg_status_cml 444
reg_mfr_specific 444
reg_interface 644
reg_read_vout1 444
reg_vout_command 644
reg_read_vout2 444
reg_vout_mode 444
reg_vout_margin_high 644
reg_margin1 200
reg_margin2 200
reg_vout_margin_low 644
M
)"
bad=""
while read -r f cmd bytes want; do
	echo "0x58 p0 $cmd $bytes" > $S/regs
	got=$(cat $V/$f)
	[ "$got" = "$want" ] || bad="$bad [$f: '$got' want '$want']"
done <<'T'
reg_status_byte 0x78 42 42
reg_status_cml 0x7e 02 02
reg_mfr_specific 0x80 81 81
reg_vout_mode 0x20 22 22
reg_interface 0xd2 00 00
T
expect_eq "vregmon raw registers" "" "$bad"
echo "0x58 p0 0x79 34 12" > $S/regs
expect_eq "status word shows the SMBus word" 1234 "$(cat $V/reg_status_word)"

# voltage read: VOUT_MODE|code|millivolts
bad=""
while IFS='|' read -r mode code want; do
	echo "0x58 p0 0x20 $mode" > $S/regs
	echo "0x58 p0 0x8b $code 00" > $S/regs
	got=$(cat $V/reg_read_vout1)
	[ "$got" = "$want" ] || bad="$bad [mode $mode code $code: '$got' want $want]"
done <<'T'
22|51|1300
24|51|1300
21|51|650
20|01|250
3f|ff|1520
22|00|0
T
expect_eq "output voltage from VOUT_MODE and the VID code" "" "$bad"
echo "0x58 p0 0x20 00" > $S/regs
echo "0x58 p0 0x8b 51 00" > $S/regs
mark nonvid
expect_eq "a non-VID mode reads on the 5 mV scale" 650 "$(cat $V/reg_read_vout1)"
check "and says the mode is not VID" has_msg nonvid "the mode is not VID"
echo "0x58 p0 0x20 22" > $S/regs
echo "0x58 p1 0x8b 60 00" > $S/regs
expect_eq "reg_read_vout2 reads page 1" 1450 "$(cat $V/reg_read_vout2)"
expect_eq "the raw files then act on page 1" 1234 "$(cat $V/reg_vout_command)"
cat $V/reg_read_vout1 > /dev/null
expect_eq "and on page 0 after reg_read_vout1" 5678 "$(cat $V/reg_vout_command)"

# a voltage read is one unit: a page write from another file, coming while
# the read waits on the wire (the VOUT_MODE transfer held), waits for it
# and does not change the page under it
echo "0x58 p1 0x8b 60 00" > $S/regs
echo "0x58 0x20" > $S/hold
sysr $V/reg_read_vout2 > /tmp/vout2 &
r=$!
i=0; while ! grep -q '^held' $S/hold && [ $i -lt 100 ]; do usleep 50000; i=$((i + 1)); done
sysw $V/reg_page 0 > /tmp/page0 &
w=$!
# the writer is waiting once it sleeps uninterruptibly (a lock, whichever)
i=0; while [ "$(cut -d' ' -f3 /proc/$w/stat 2>/dev/null)" != D ] && [ $i -lt 100 ]; do
	usleep 50000; i=$((i + 1))
done
echo release > $S/hold
wait $r $w
expect_eq "a page write during a voltage read of page 1 waits for it" "1450 ok 00" \
	"$(cat /tmp/vout2) $(cat /tmp/page0) $(simreg 0x58 0x00)"
echo "0x58 p1 0x8b 51 00" > $S/regs

# margin requests: file|text|VOUT_MODE|READ_VOUT bytes|result|data writes on the wire
bad=""
while IFS='|' read -r f text mode vout want wire; do
	[ -n "$f" ] || continue
	p=0; [ "$f" = reg_margin2 ] && p=1
	echo "0x58 p$p 0x20 $mode" > $S/regs
	echo "0x58 p$p 0x8b $vout" > $S/regs
	clear_log
	got=$(sysw $V/$f "$text")
	gw=$(writes)
	[ "$got|$gw" = "$want|$wire" ] || bad="$bad [$f '$text' mode $mode vout '$vout': $got|$gw]"
done <<'T'
reg_margin1|64|22|51 00|ok|00 00;01 00
reg_margin1|6E|22|51 00|ok|00 00;01 00;d2 01;25 5e 00;01 a8
reg_margin1|5A|22|51 00|ok|00 00;01 00;d2 01;26 44 00;01 98
reg_margin1|0x6e|21|40 00|ok|00 00;01 00;d2 01;25 4b 00;01 a8
reg_margin1|6e|22|51 01|ok|00 00;01 00;d2 01;25 5e 01;01 a8
reg_margin2|5a|24|51 00|ok|00 01;01 00;d2 01;26 44 00;01 98
reg_margin2|64|22|51 00|ok|00 01;01 00
reg_margin1|100|22|51 00|EINVAL|
reg_margin1|59|22|51 00|EINVAL|
reg_margin1|6F|22|51 00|EINVAL|
reg_margin1|0|22|51 00|EINVAL|
reg_margin1|6e|22|00 00|ERANGE|00 00;01 00;d2 01
reg_margin1|5a|22|01 00|ERANGE|00 00;01 00;d2 01
reg_margin1|6e|22|fe 00|ERANGE|00 00;01 00;d2 01
reg_margin1|6e|00|51 00|EOPNOTSUPP|00 00;01 00
T
expect_eq "margin requests: codes, registers and refusals" "" "$bad"
echo "0x58 p0 0x8b 51 00" > $S/regs
echo "0x58 p0 0x20 22" > $S/regs
sysw $V/reg_margin1 6E > /dev/null
expect_eq "the margin stays in VOUT_MARGIN_HIGH" "5e 00" "$(simreg 0x58 p0 0x25)"
expect_eq "with OPERATION margin high" "a8" "$(simreg 0x58 p0 0x01)"

# failures on the wire: fail args|file|result|data writes|message
bad=""
while IFS='|' read -r fail f want wire msg; do
	[ -n "$fail" ] || continue
	echo "0x58 $fail" > $S/fail
	clear_log
	mark "vf-$fail"
	got=$(sysw $V/$f 6e)
	gw=$(writes)
	echo "0x58 0" > $S/fail
	[ "$got|$gw" = "$want|$wire" ] || bad="$bad [$fail: $got|$gw]"
	has_msg "vf-$fail" "$msg" || bad="$bad [$fail: no '$msg']"
done <<'T'
1 0x00|reg_margin1|ENXIO|00 00 nak|write vregmon register at 00 failed
1 0x01|reg_margin1|ENXIO|00 00;01 00 nak|failed to write to vregmon register:01
1 0x20|reg_margin1|ENXIO|00 00;01 00|read vregmon register at 20 failed
1 0xd2|reg_margin1|ENXIO|00 00;01 00;d2 01 nak|failed to write register:d2
1 0x8b|reg_margin1|ENXIO|00 00;01 00;d2 01|failed to read register:8b
1 0x25|reg_margin1|ENXIO|00 00;01 00;d2 01;25 5e 00 nak|failed to write register:25
T
expect_eq "a failing transfer ends the margin request with its error" "" "$bad"
# a refused transfer fails the voltage read with the bus error, whichever it is
bad=""
for c in 0x00 0x20 0x8b; do
	echo "0x58 1 $c" > $S/fail
	mark vr-$c
	got=$(sysr $V/reg_read_vout1)
	[ "$got" = ENXIO ] || bad="$bad [$c: '$got']"
done
expect_eq "voltage read: PAGE, VOUT_MODE or READ_VOUT refused fails the read (ENXIO)" "" "$bad"
check "with the page message" has_msg vr-0x00 "write vregmon register at 00 failed"
check "with the VOUT_MODE message" has_msg vr-0x20 "read vregmon register at 20 failed"

# ---- log level: module parameter and /proc/sys/vregmon/debug ----
PARAM=/sys/module/vregmon/parameters/zdp_drv_log_level
check "/proc/sys/vregmon is 0555" test "$(stat -c %a /proc/sys/vregmon)" = 555
check "/proc/sys/vregmon/debug is 0644" test "$(stat -c %a /proc/sys/vregmon/debug)" = 644
check "zdp_drv_log_level is 0644" test "$(stat -c %a $PARAM)" = 644
expect_eq "the level starts at 0" "0 0" "$(cat $PARAM) $(cat /proc/sys/vregmon/debug)"
mark lvl0
echo "0x58 1" > $S/fail
expect_eq "a register of a chip that does not answer fails with the bus error" ENXIO \
	"$(sysr $V/reg_status_byte)"
check "and logs at level 0" has_msg lvl0 "read vregmon register at 78 failed"
check "with function and line" sh -c "dmesg | grep -q 'chip_reg_show (line [0-9]*): read vregmon register at 78 failed'"
check "no trace at level 0" sh -c "! dmesg | sed -n '/chips-test-lvl0/,\$p' | grep -q 'data 42'"
echo 2 > /proc/sys/vregmon/debug
expect_eq "writing debug sets the level" 2 "$(cat $PARAM)"
mark lvl2
cat $V/reg_status_byte > /dev/null
check "level 2 traces reads" has_msg lvl2 "chip_reg_show: read vregmon register at 78 data 42"
echo 0 > $PARAM
expect_eq "debug keeps what was written to it" 2 "$(cat /proc/sys/vregmon/debug)"
echo -1 > $PARAM
mark lvlm1
echo "0x58 1" > $S/fail
expect_eq "level -1: the read fails ..." ENXIO "$(sysr $V/reg_status_byte)"
check "... without a message" sh -c "! dmesg | sed -n '/chips-test-lvlm1/,\$p' | grep -q vregmon"
echo 0 > $PARAM
echo "0x58 1 0x01" > $S/fail
mark store-fail
expect_eq "a store the chip refuses fails" ENXIO "$(sysw $V/reg_operation 80)"
check "with the write message" has_msg store-fail "write vregmon register at 01 failed"
mark clear-v
expect_eq "vregmon reg_clear_faults reports failure" "EOPNOTSUPP" "$(sysw $V/reg_clear_faults 0)"

# ---- unbinding takes the files away ----
echo "$SIM-0058" > /sys/bus/i2c/drivers/vregmon/unbind
check "unbind removes the register files" sh -c "! ls $V | grep -q '^reg_'"
echo "$SIM-0058" > /sys/bus/i2c/drivers/vregmon/bind
check "bind creates them again" test -e $V/reg_margin2

# ======== trimvolt margin requests on simi2c ========
echo "regs 0x4b" > $S/new_chip
client $SIM trimvolt 0x4b
D=$(devdir $SIM 0x4b)
# text|fail args (or -)|result|data writes on the wire
bad=""
while IFS='|' read -r text fail want wire; do
	[ -n "$text" ] || continue
	[ "$fail" = - ] || echo "0x4b $fail" > $S/fail
	clear_log
	got=$(sysw $D/reg_margin "$text")
	gw=$(writes)
	echo "0x4b 0" > $S/fail
	[ "$got|$gw" = "$want|$wire" ] || bad="$bad ['$text' $fail: $got|$gw]"
done <<'T'
0A3C 0|-|ok|d1 01 f4
0A3C 1|-|ok|d1 01 f4;21 3c 0a;d1 01 e4
0A3C 2|-|ok|d1 01 f4;21 3c 0a;d1 01 e4
0A3C |-|ok|d1 01 f4
A3C|-|ok|d1 01 f4
123456 7|-|ok|d1 01 f4;21 56 34;d1 01 e4
0A3C 1|1 0x21|ENXIO|d1 01 f4;21 3c 0a nak
0A3C 1|1 0xd1|ok|d1 01 f4 nak;21 3c 0a;d1 01 e4
0A3C 1|2 0xd1|ENXIO|d1 01 f4 nak;21 3c 0a;d1 01 e4 nak
0A3C 0|1 0xd1|ENXIO|d1 01 f4 nak
T
expect_eq "DAC margin requests: writes and results" "" "$bad"
echo "0x4b 1 0x21" > $S/fail
mark dacfail
sysw $D/reg_margin "0B00 1" > /dev/null
check "a failed data write is logged" has_msg dacfail "set_voltage_margin (line"
check "naming register 21" has_msg dacfail "failed to write dac534x register:21"
check "and the request's failure" has_msg dacfail "write trimvolt register at 21 failed"
expect_eq "the DAC keeps its data value" "3c 0a" "$(simreg 0x4b 0x21)"
expect_eq "and is not switched to margin" "01 f4" "$(simreg 0x4b 0xd1)"

# ======== pelluxpwr on simi2c: the PMBus core and raw files ========
echo "regs 0x59 pages=2" > $S/new_chip
for r in "p0 0x88 0c 00" "p1 0x88 07 00" "p0 0x8b 0c 00" "p1 0x8b 05 00" \
	 "p0 0x8d 1a" "p0 0xf5 06 01 02 03 04 05 06"; do
	echo "0x59 $r" > $S/regs
done
client $SIM pelluxpwr 0x59
P=$(devdir $SIM 0x59)
expect_eq "pelluxpwr binds" pelluxpwr "$(bound_to $SIM 0x59)"
expect_eq "pelluxpwr register files and modes" "" "$(check_modes $P <<'M'
reg_operation 200
reg_write_protect 644
reg_read_fan_config_1_2 444
reg_fan_command_1 644
reg_status_word 444
reg_status_vout 444
reg_status_iout 444
reg_status_input 444
reg_status_temp 444
reg_status_cml 444
reg_status_other 444
reg_read_status_fan 444
reg_read_vin 444
reg_read_iin 444
reg_read_vout 444
reg_read_iout 444
reg_read_temp1 444
reg_read_temp2 444
reg_read_temp3 444
reg_read_fan_speed_1 444
reg_read_pout 444
reg_read_pin 444
reg_status_beacon 644
reg_firmware_rev 444
M
)"
expect_eq "probe leaves page 0 selected" "00" "$(simreg 0x59 0x00)"
# command|bytes on the supply|file|shown
bad=""
while IFS='|' read -r cmd bytes f want; do
	echo "0x59 p0 $cmd $bytes" > $S/regs
	got=$(cat $P/$f)
	[ "$got" = "$want" ] || bad="$bad [$f: '$got' want '$want']"
done <<'T'
0x8d|1a|reg_read_temp1|1a
0x79|34 12|reg_status_word|1234
0x90|00 0f|reg_read_fan_speed_1|f00
0xe0|05|reg_status_beacon|5
0x7e|80|reg_status_cml|80
0x3a|90|reg_read_fan_config_1_2|90
0x88|0c 00|reg_read_vin|c
0x97|00 00|reg_read_pin|0
0xf5|06 01 02 03 04 05 06|reg_firmware_rev|060504030201
0xf5|03 aa bb cc|reg_firmware_rev|000000CCBBAA
T
expect_eq "raw registers in lower-case hex, firmware revision reversed" "" "$bad"
echo "0x59 p0 0x79 00 00" > $S/regs
# file|text|command|bytes stored
bad=""
while IFS='|' read -r f text cmd want; do
	r=$(sysw $P/$f "$text")
	got=$(simreg 0x59 p0 $cmd)
	[ "$r|$got" = "ok|$want" ] || bad="$bad [$f '$text': $r|$got]"
done <<'T'
reg_fan_command_1|1ff|0x3b|ff 01
reg_write_protect|0x80|0x10|80
reg_operation|1ff|0x01|ff
reg_status_beacon|3|0xe0|03
T
expect_eq "raw stores: word and byte registers" "" "$bad"
check "reg_operation cannot be read" sh -c "! cat $P/reg_operation 2>/dev/null"
echo "0x59 0x00 01" > $S/regs
expect_eq "raw files act on the page the supply has selected" "7" "$(cat $P/reg_read_vin)"
echo "0x59 0x00 00" > $S/regs
echo "0x59 1 0x8d" > $S/fail
mark pwr-rfail
expect_eq "a raw read the supply refuses fails with the bus error" ENXIO \
	"$(sysr $P/reg_read_temp1)"
check "with its message" has_msg pwr-rfail "read PS MCU register at 8D failed"
echo "0x59 1 0xf5" > $S/fail
expect_eq "so does the firmware revision" ENXIO "$(sysr $P/reg_firmware_rev)"
echo "0x59 1 0x3b" > $S/fail
mark pwr-wfail
expect_eq "a raw store the supply refuses fails" ENXIO "$(sysw $P/reg_fan_command_1 10)"
check "with its message" has_msg pwr-wfail "write PS MSU register at 3B failed"

# hwmon through the PMBus core
H=$(ls -d $P/hwmon/hwmon* 2>/dev/null | head -1)
expect_eq "the PMBus core made a hwmon device" pelluxpwr "$(cat $H/name 2>/dev/null)"
# in_by_label LABEL: the input of the voltage channel with that label
in_by_label() { for l in $H/in*_label; do [ "$(cat $l)" = "$1" ] && cat ${l%_label}_input; done; }
echo "0x59 p0 0x8b 0c 00" > $S/regs
expect_eq "vin1, vin2, vout1, vout2 (vout2 read from page 0)" "12000 7000 12000 12000" \
	"$(in_by_label vin1) $(in_by_label vin2) $(in_by_label vout1) $(in_by_label vout2)"
echo "0x59 p0 0x8d 1a 00" > $S/regs
expect_eq "temp1 from READ_TEMPERATURE_1" 26000 "$(cat $H/temp1_input)"
# limits the core writes: page 0 through its standard path, page 1 refused
lim_max() { for l in $H/in*_label; do [ "$(cat $l)" = "$1" ] && echo ${l%_label}_max; done; }
echo "0x59 p0 0x57 22 11" > $S/regs
echo "0x59 p1 0x57 22 11" > $S/regs
clear_log
expect_eq "a voltage limit of page 0 is written, one of page 1 refused (ENXIO)" "ok ENXIO" \
	"$(sysw $(lim_max vin1) 5000) $(sysw $(lim_max vin2) 5000)"
expect_eq "page 0's VIN_OV_WARN_LIMIT changed, page 1's did not" "changed 22 11" \
	"$([ "$(simreg 0x59 p0 0x57)" != "22 11" ] && echo changed) $(simreg 0x59 p1 0x57)"
expect_eq "nothing written on the wire while page 1 was selected" "" \
	"$(awk '$2 == "w" && $3 == "00" { p = $4 } $2 == "w" && $3 == "57" && p == "01"' $S/log)"

echo "$SIM-0059" > /sys/bus/i2c/drivers/pelluxpwr/unbind
check "unbinding pelluxpwr removes its files and hwmon device" \
	sh -c "! ls $P | grep -q '^reg_' && ! ls $P | grep -q hwmon"

# ======== unload ========
for c in "$SIM 0x59" "$SIM 0x4b" "$SIM 0x58" "$STUB 0x48" "$STUB 0x69" "$STUB 0x68"; do
	unclient $c
done
for m in pelluxpwr clockmon trimvolt vregmon; do
	check "$m unloads" rmmod $m
done
check "the sysctl directories are gone" sh -c "! ls /proc/sys/vregmon /proc/sys/trimvolt /proc/sys/clockmon 2>/dev/null"
rmmod pmbus_core
rmmod simi2c
rmmod i2c-stub
