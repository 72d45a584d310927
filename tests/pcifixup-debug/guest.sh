# tavrel_1e3d_quirk_debug: every fixed ASIC logs its resources before and
# after the fix-up.
. /tests/lib/tap.sh
. ../pcifixup/lib.sh

check "simboard loads" insmod /modules/simboard.ko
dmesg -c > /dev/null
new d0 asic-fixup id=1e3d:0207
log=$(dmesg | grep 'quirk_tavrel_1e3d_zorvath: 0x207: ')
expect_eq "five lines: BARs 0, 2, 4 before, 0 and 2 after" "0 2 4 0 2" \
	"$(echo "$log" | sed -n 's/.*: BAR \([0-9]*\):.*/\1/p' | tr '\n' ' ' | sed 's/ $//')"
check "BAR 4 before: 32-bit memory, its size" sh -c \
	"echo '$log' | grep -Eq 'BAR 4:\\[mem 0x[0-9a-f]+-0x[0-9a-f]+\\] flags 0x40200 sz 0x0*4000\$'"
check "BAR 0 after: 64-bit prefetchable" sh -c \
	"echo '$log' | sed -n 4p | grep -Eq 'BAR 0:\\[mem 0x[0-9a-f]+-0x[0-9a-f]+ 64bit pref\\] flags 0x142200 sz 0x0*100000\$'"
del d0
dmesg -c > /dev/null
new d1 asic-fixup id=1e3d:0210
expect_eq "a device outside the table logs nothing" 0 "$(dmesg | grep -c quirk_tavrel_1e3d_zorvath)"
del d1
check "simboard unloads" rmmod simboard
