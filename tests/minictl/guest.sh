# minictl: board identity from the identification register of the maker's
# PCI device 0x0177 (BAR 2 + 0x10bc), played by the simulated board.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
SB=$DBG/simboard
P=/sys/devices/platform/cpld
mark() { echo "minictl-test-$1" > /dev/kmsg; }
since() { dmesg | sed -n "/minictl-test-$1/,\$p"; }

check "simboard loads" insmod /modules/simboard.ko

# ---- no identification device ----
check "loads without the PCI device" insmod /modules/minictl.ko
check "platform device cpld exists" test -d $P
check "no character device" test ! -e /dev/cpld
check "no identity files" sh -c "test ! -e $P/board_type && test ! -e $P/board_subtype"
check "module metadata" sh -c "tr '\\0' '\\n' < /modules/minictl.ko | grep -qx 'description=Norvex Tormane Mini CPLD driver'"
check "unloads although probe registered no device" rmmod minictl

# ---- identification register values: value, board_type, board_subtype, log line ----
fails=""
while read -r id type sub line; do
	[ -n "$id" ] || continue
	echo "mc minictl reg=2:0x10bc=$id" > $SB/new_device || { fails="$fails [$id: no device]"; continue; }
	mark "$id"
	insmod /modules/minictl.ko || fails="$fails [$id: load]"
	if [ "$type" = - ]; then
		[ -e $P/board_type ] && fails="$fails [$id: files exist]"
		[ -e /dev/cpld ] && fails="$fails [$id: /dev/cpld exists]"
		since "$id" | grep -q "$(echo "$line" | tr '~' ' ')" || fails="$fails [$id: no '$line']"
	else
		got="$(cat $P/board_type) $(cat $P/board_subtype)"
		[ "$got" = "$type $sub" ] || fails="$fails [$id: $got]"
		[ -c /dev/cpld ] || fails="$fails [$id: no /dev/cpld]"
		since "$id" | grep -q "minictl board_type $(echo "$line" | tr '~' ' ')\$" ||
			fails="$fails [$id: no log line]"
	fi
	rmmod minictl || fails="$fails [$id: unload]"
	echo mc > $SB/del_device
done <<'IDS'
0x10000000 RP TORMANE-MINI-RP 0,~subtype~46,~gbdtype~10
0x1ff12345 RP TORMANE-MINI-RP FF,~subtype~46,~gbdtype~10
0x22000000 RP TORMANE-MINI-RP2 20,~subtype~5B,~gbdtype~10
0x23000000 CC TORMANE-MINI-CC 30,~subtype~A,~gbdtype~30
0x2310ffff CC TORMANE-MINI-CC2 31,~subtype~B,~gbdtype~30
0x24000000 - - cpld~unsupported~boardtype~board_type~40
0x20100000 - - cpld~unsupported~boardtype~board_type~1
0x30000000 - - cpld~unsupported~boardtype~and~platform,board_type~0~platform_id~3
0x00000000 - - cpld~unsupported~boardtype~and~platform,board_type~0~platform_id~0
IDS
expect_eq "board type and subtype from the identification register" "" "$fails"

# ---- the character device refuses every command ----
echo "mc minictl reg=2:0x10bc=0x23000000" > $SB/new_device
check "loads on a carrier card" insmod /modules/minictl.ko
expect_eq "cpld is misc minor 13" "10:13" "$(cat /sys/class/misc/cpld/dev)"
run_tap ./mini_ioctl
check "unloads" rmmod minictl

# ---- BAR 2 held by another driver is not read ----
bar2=$(awk '/^bar2:/ { print $2 }' $SB/devices/mc/info)
check "another driver holds BAR 2" insmod /modules/portclaim.ko base=$bar2 len=0x2000 mem=1
mark claimed
check "loads while BAR 2 is held" insmod /modules/minictl.ko
expect_eq "nothing read: no device, identity untouched" "no" \
	"$([ -e /dev/cpld ] || [ -e $P/board_type ] && echo yes || echo no)"
check "the refused region is logged" sh -c "dmesg | sed -n '/minictl-test-claimed/,\$p' | grep -q 'cpld pci_request_region failed'"
check "unloads" rmmod minictl
check "the other driver lets go" rmmod portclaim
check "loads once BAR 2 is free" insmod /modules/minictl.ko
expect_eq "and reads the identity" "CC TORMANE-MINI-CC" "$(cat $P/board_type) $(cat $P/board_subtype)"
check "unloads" rmmod minictl

# ---- a BAR too short for the register is refused, not read past ----
echo mc > $SB/del_device
echo "mc minictl bar2=4K" > $SB/new_device
mark short
check "loads with a short BAR 2" insmod /modules/minictl.ko
check "short BAR: no device" test ! -e /dev/cpld
check "short BAR: mapping refused" sh -c "dmesg | sed -n '/minictl-test-short/,\$p' | grep -q 'cpld ioremap failed: addr=.* size=1000'"
check "unloads" rmmod minictl
echo mc > $SB/del_device
check "simboard unloads" rmmod simboard
