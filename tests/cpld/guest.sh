# CPLD core and the virtual-CPLD framework (cyrrhenctl), with the twinsync
# stand-in and the cpld_notify test helper.
. /tests/lib/tap.sh

P=/sys/devices/platform/cpld
DBG=/sys/kernel/debug
PARAM=/sys/module/cyrrhenctl/parameters/zdp_drv_log_level
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG

# reg NAME: the register value of a reg_ file (the hex after the label)
reg() { sed 's/.*: //' "$P/reg_$1"; }
# store FILE TEXT: write TEXT, fail when the store fails
store() { printf '%s' "$2" > "$1" 2>/dev/null; }
mode_is() { [ "$(stat -c %a "$1")" = "$2" ]; }
log_mark() { echo "cpld-test-mark-$1" > /dev/kmsg; }
log_since() { dmesg | sed -n "/cpld-test-mark-$1/,\$p"; }

check "twinsync loads" insmod /modules/twinsync.ko
kunit_run cpld_event_test
check "cyrrhenctl loads" insmod /modules/cyrrhenctl.ko

# ---- devices, files and modes ----
expect_eq "cpld is misc minor 13" "10:13" "$(cat /sys/class/misc/cpld/dev)"
expect_eq "cpld-virtual-fp is misc minor 16" "10:16" "$(cat /sys/class/misc/cpld-virtual-fp/dev)"
check "/dev/cpld is a character device" test -c /dev/cpld
check "/dev/cpld-virtual-fp is a character device" test -c /dev/cpld-virtual-fp
check "cpld-virtual-fp platform device" test -d /sys/devices/platform/cpld-virtual-fp
check "/proc/sys/cpld is 0555" mode_is /proc/sys/cpld 555
check "/proc/sys/cpld/debug is 0644" mode_is /proc/sys/cpld/debug 644
check "zdp_drv_log_level is 0644" mode_is $PARAM 644

bad=""
while read -r f m; do
	[ -n "$f" ] || continue
	if [ ! -e "$P/$f" ]; then bad="$bad $f(missing)"
	elif ! mode_is "$P/$f" "$m"; then bad="$bad $f($(stat -c %a "$P/$f"))"; fi
done <<'MODES'
platform_type 444
board_type 444
board_subtype 444
board_vtype 444
board_fp_subtype 444
reset_reason_str 444
slot_number 444
ehsa_negotiation 444
reg_cp_version 444
reg_cp_reset_reason 444
reg_cp_magic_cookie 644
reg_cp_status 444
reg_cp_reset_control 644
reg_cp_led_control 644
reg_cp_debug_control 644
reg_rp_reset_control 644
reg_rp_led_control 644
reg_rp_locint_status 644
reg_rp_locint_mask 644
reg_rp_chasint_status 644
reg_rp_chasint_mask 644
reg_rp_cardint_status 644
reg_rp_cardint_mask 644
reg_rp_ehsaint_status 644
reg_rp_ehsaint_mask 644
reg_rp_chasmgmt_control 644
reg_rp_alarm_control 644
reg_rp_pomrak_evfc_test 444
reg_rp_mdio_control 644
reg_rp_status_0 444
reg_rp_control_0 644
reg_rp_control_1 644
reg_rp_loader_command 200
reg_rp_loader_control 644
reg_cp_interrupt_status 644
reg_cp_interrupt_mask 644
reg_cp_erp_config 644
reg_cp_erp_status 444
reg_cc_cp_reset_control 644
reg_fp_cp_status 644
reg_fp_cp_reset_control 644
reg_fp_cp_int_status 644
reg_fp_cp_int_mask 644
reg_fp_reset_control 644
reg_fp_led_control 644
reg_fp_ecsr_status 444
reg_fp_stat_control 644
reg_fp_kpp_ecsr 644
reg_vqe_cc_cp_reset_control 644
MODES
expect_eq "sysfs files exist with their modes" "" "$bad"

# ---- the fixed Cyrrhen board ----
expect_eq "board_type" "RP" "$(cat $P/board_type)"
expect_eq "board_subtype" "CYRRHEN-RP" "$(cat $P/board_subtype)"
expect_eq "board_vtype" "UN" "$(cat $P/board_vtype)"
expect_eq "platform_type" "cyrrhen" "$(cat $P/platform_type)"
expect_eq "card status preset" "rp_cardint_status: 00242502" "$(cat $P/reg_rp_cardint_status)"
expect_eq "CP version read from its own word" "cp_version: 00000000" "$(cat $P/reg_cp_version)"
expect_eq "slot_number" "0" "$(cat $P/slot_number)"
expect_eq "reset_reason_str with no reason" "(null)" "$(cat $P/reset_reason_str)"
check "identity printed at load" sh -c 'dmesg | grep -q "cpld_driver: vbrd_subtype = 0x46"'

# ---- register files: file, text written, store ok?, value shown after ----
fails=""
while read -r f text want_rc want; do
	[ -n "$f" ] || continue
	[ "$text" = "-" ] && text=" "
	if store "$P/reg_$f" "$text"; then rc=ok; else rc=err; fi
	got=$(reg "$f")
	[ "$rc" = "$want_rc" ] && [ "$got" = "$want" ] || fails="$fails [$f '$text': $rc $got]"
done <<'STORES'
cp_led_control 0x1234abcd ok 1234ABCD
cp_led_control deadbeef ok DEADBEEF
cp_led_control 0XFF ok 000000FF
cp_led_control 12zz ok 00000012
cp_led_control zz err 00000012
cp_led_control - err 00000012
cp_led_control 100000000 err 00000012
cp_led_control 0x1ffffffff err 00000012
cp_led_control ffffffff ok FFFFFFFF
cp_led_control 0x ok 00000000
rp_control_1 0 ok 00000000
rp_control_1 7 ok 00000007
fp_cp_int_status 1234 ok 00000000
fp_kpp_ecsr 12000 ok 00012000
STORES
expect_eq "register stores: hex parsing and refusals" "" "$fails"
expect_eq "FP CP interrupt files use their long labels" \
	"fp_cp_interrupt_status: 00000000|fp_cp_interrupt_mask: 00000000" \
	"$(cat $P/reg_fp_cp_int_status)|$(cat $P/reg_fp_cp_int_mask)"
check "write-only loader command: store works" store $P/reg_rp_loader_command 5
check "write-only loader command: read fails" sh -c "! cat $P/reg_rp_loader_command"
check "read-only CP status refuses stores" sh -c "! printf 1 > $P/reg_cp_status"

store $P/reg_rp_ehsaint_status 02010000
expect_eq "ehsa_negotiation" "This RP: Standby
Other RP: Active" "$(cat $P/ehsa_negotiation)"
store $P/reg_rp_ehsaint_status 0

# emulating stores
store $P/reg_rp_cardint_status 0
store $P/reg_fp_cp_reset_control 2
expect_eq "FP CP reset store without bit 0 raises nothing" "00000002 00000000" \
	"$(reg fp_cp_reset_control) $(reg rp_cardint_status)"
store $P/reg_vqe_cc_cp_reset_control 1
expect_eq "vqe store on this board only keeps the value" \
	"vqe_cc_cp_reset_control: 00000001 00000000" \
	"$(cat $P/reg_vqe_cc_cp_reset_control) $(reg rp_cardint_status)"
store $P/reg_vqe_cc_cp_reset_control 0

# ---- log level sysctl ----
echo 3 > /proc/sys/cpld/debug
expect_eq "debug sysctl sets the log level" "3" "$(cat $PARAM)"
log_mark info
printf 0x100 > $P/reg_fp_cp_reset_control; printf 1 > $P/reg_fp_cp_reset_control
check "information messages at level 3" sh -c "dmesg | sed -n '/cpld-test-mark-info/,\$p' | grep -q 'cpld e: '"
echo -1 > /proc/sys/cpld/debug
expect_eq "debug sysctl -1" "-1" "$(cat $PARAM)"
echo 0 > /proc/sys/cpld/debug
check "a rejected sysctl write fails" sh -c '! echo abc > /proc/sys/cpld/debug'
expect_eq "log level after a rejected write" "0" "$(cat $PARAM)"

# ---- poll and ioctls ----
run_tap ./cpld_ioctl
run_tap ./vcpld_cmds

# ---- panic/reboot notifiers ----
check "cpld_notify loads" insmod /modules/cpld_notify.ko
N=$DBG/cpld_notify
for chain in reboot panic; do
	store $P/reg_cp_reset_control 3
	log_mark "$chain-plain"
	echo $chain > $N/fire
	expect_eq "$chain notifier clears CP_READY" "00000002" "$(reg cp_reset_control)"
	check "$chain: the lower-priority logger saw CP_READY cleared" \
		sh -c "dmesg | sed -n '/cpld-test-mark-$chain-plain/,\$p' | grep -q 'cpld_notify: $chain: cp_reset_control: 00000002'"

	store $P/reg_cp_reset_control 3
	echo 0x5AFEB007 > $N/bypass
	echo -1 > /proc/sys/cpld/debug
	log_mark "$chain-bypass"
	echo $chain > $N/fire
	echo 0 > /proc/sys/cpld/debug
	echo 0 > $N/bypass
	expect_eq "$chain with bypass armed leaves CP_READY set" "00000003" "$(reg cp_reset_control)"
	check "$chain bypass line printed at log level -1" \
		sh -c "dmesg | sed -n '/cpld-test-mark-$chain-bypass/,\$p' | grep -q '==PANIC/REBOOT ACTIONS BYPASSED AT USER REQUEST=='"
done
expect_eq "bypass word is disarmed again" "0x00000000" "$(cat $N/bypass)"

# ---- the helper holds the CPLD module while it calls into it ----
refs=$(cat /sys/module/cyrrhenctl/refcnt)
echo 1 > $N/pause
log_mark held
echo reboot > $N/fire &
firing=$!
paused() { dmesg | sed -n '/cpld-test-mark-held/,$p' | grep -q 'cpld_notify: reboot: paused'; }
i=0; while ! paused && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
check "firing reached the logger" paused
expect_eq "cyrrhenctl is held while its notifier is in use" "$((refs + 1))" "$(cat /sys/module/cyrrhenctl/refcnt)"
check "and cannot be unloaded meanwhile" sh -c "! rmmod cyrrhenctl 2>/dev/null"
echo 0 > $N/pause
wait $firing
expect_eq "and is let go afterwards" "$refs" "$(cat /sys/module/cyrrhenctl/refcnt)"

# ---- unload with an event still queued ----
printf 1 > $P/reg_fp_cp_reset_control
check "cyrrhenctl unloads" rmmod cyrrhenctl
left=""
for f in /dev/cpld /dev/cpld-virtual-fp /proc/sys/cpld /sys/devices/platform/cpld \
	/sys/devices/platform/cpld-virtual-fp /sys/class/misc/cpld /sys/module/cyrrhenctl; do
	[ -e "$f" ] && left="$left $f"
done
expect_eq "unload leaves nothing behind" "" "$left"
check "cyrrhenctl loads again" insmod /modules/cyrrhenctl.ko
expect_eq "a fresh load starts from the preset" "00242502" "$(reg rp_cardint_status)"
check "cyrrhenctl unloads again" rmmod cyrrhenctl

# ---- a probe that fails leaves a safe module behind ----
for minor in 13 16; do
	echo $minor > $N/hold
	check "minor $minor taken: module still loads" insmod /modules/cyrrhenctl.ko
	check "minor $minor taken: probe failed, no register files" test ! -e $P/reg_cp_reset_control
	check "minor $minor taken: no cpld device" test ! -e /sys/class/misc/cpld
	log_mark "fail-$minor"
	echo reboot > $N/fire
	echo panic > $N/fire
	check "minor $minor taken: notifiers ran without a register block" \
		sh -c "dmesg | sed -n '/cpld-test-mark-fail-$minor/,\$p' | grep -q 'cpld_notify: panic: ran 1 cpld notifier'"
	check "minor $minor taken: unloads" rmmod cyrrhenctl
	echo 0 > $N/hold
done

check "cpld_notify unloads" rmmod cpld_notify
check "twinsync unloads" rmmod twinsync
