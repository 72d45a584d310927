# The virtual-CPLD framework beyond its ioctls: the RP interrupt core, the
# fast switch into the twinsync stand-in, the I2C lock file and the KPP10
# access (KUnit, with the framework compiled into the test module), then
# the exports as a caller module sees them on cyrrhenctl.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
P=/sys/devices/platform/cpld
C=$DBG/cpld_caller
reg() { sed 's/.*: //' "$P/reg_$1"; }
store() { printf '%s' "$2" > "$P/reg_$1"; }

check "twinsync loads" insmod /modules/twinsync.ko

# Lock files the KUnit cases expect (see vcpld_rp_test.c)
T=/tmp/vcpld_test
: > ${T}_plain.lck
: > ${T}_target
ln -sf ${T}_target ${T}_link.lck
rm -f ${T}_absent.lck
kunit_run vcpld_rp_test
check "the missing lock file was not created" test ! -e ${T}_absent.lck
check "the symlink target is untouched" test ! -s ${T}_target
rm -f ${T}_plain.lck ${T}_target ${T}_link.lck

# ---- a caller of the exports ----
check "cyrrhenctl loads" insmod /modules/cyrrhenctl.ko
check "cpld_caller loads" insmod /modules/cpld_caller.ko
expect_eq "KPP vector empty: nothing maps the window here" \
	"0000000000000000" "$(cat $C/kpp_slots)"
check "a KPP read through the empty vector is refused" sh -c "! echo 12345 > $C/kpp_rd32"

fails=""
while read -r val want; do
	[ -n "$val" ] || continue
	store cp_interrupt_status "$val"
	got=$(cat $C/link_status)
	[ "$got" = "$want" ] || fails="$fails [$val: $got]"
done <<'LINK'
00000400 1
00000000 0
fffffbff 0
ffffffff 1
LINK
expect_eq "link status is bit 10 of the CP interrupt status" "" "$fails"

store fp_reset_control 0
store rp_cardint_status 0
fails=""
while read -r state fp card; do
	[ -n "$state" ] || continue
	echo "$state" > $C/pkt_rdy
	got="$(reg fp_reset_control) $(reg rp_cardint_status)"
	[ "$got" = "$fp $card" ] || fails="$fails [$state: $got]"
done <<'PKT'
0 00000001 04000004
0 00000001 04000004
1 00000000 00000004
7 00000000 00000004
0 00000001 04000004
PKT
expect_eq "packet ready: FP reset bit 0, card bits 26 and 2" "" "$fails"
check "cpld_caller unloads" rmmod cpld_caller
check "cyrrhenctl unloads with the events queued" rmmod cyrrhenctl
check "twinsync unloads" rmmod twinsync
