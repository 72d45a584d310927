# barwin against the simulated board: line-card FPGAs 0x1601 (64-bit BARs),
# 0x1602 (32-bit BARs) and 0x1301; user mappings of their registers by
# physical address through /dev/tavrel/fpgaiomem, the refusals, the record
# list print, fork, and removal of a device while it is mapped.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
SB=$DBG/simboard
DEV=/dev/tavrel/fpgaiomem
INFO=/sys/class/fpgaiomem/fpgaiomem/fpgaiomem_info
MAP=./fpgamap

bar() { sed -n "s/^bar$2: \([^ ]*\) .*/\1/p" $SB/devices/$1/info; }
pciname() { sed -n 's/^pci: //p' $SB/devices/$1/info; }
reg() { echo "$1 $2${3:+ $3}" > $SB/devices/$4/regs && cat $SB/devices/$4/regs; }
mark() { echo "barwin-test-$1" > /dev/kmsg; }
since() { dmesg | sed -n "/barwin-test-$1\$/,\$p"; }
logged() { since $1 | grep -qF -- "$2"; }
# dump TAG: the record list as printed now
dump() { mark $1; echo x > $INFO; }
# region_line TAG ADDR: the dump's line of the region starting at ADDR
region_line() { since $1 | grep "Reg $2 - " | tail -1; }
hex() { printf '0x%x' $(($1)); }
wait_ready() {
	n=0
	while ! grep -q ready $1 2>/dev/null; do
		n=$((n + 1)); [ $n -gt 100 ] && return 1; usleep 100000
	done
}

check "simboard loads" insmod /modules/simboard.ko
for d in "rc barwin-remote" "lc barwin-local" "vm barwin-velmo" "sd sdhost-fpga"; do
	check "device ${d% *} created" sh -c "echo '$d' > $SB/new_device"
done
check "barwin loads" insmod /modules/barwin.ko
check "device node /dev/tavrel/fpgaiomem" test -c $DEV
check "fpgaiomem_info is write-only (0200)" sh -c "[ \$(stat -c %a $INFO) = 200 ] && ! cat $INFO"
for d in rc lc vm; do
	check "bound: $d" test "$(basename $(readlink /sys/bus/pci/devices/$(pciname $d)/driver))" = fpgaiomem
done
check "the other FPGA is not bound" test ! -e /sys/bus/pci/devices/$(pciname sd)/driver

LCNAME=$(pciname lc)
RC0=$(bar rc 0); RC2=$(bar rc 2); LC0=$(bar lc 0); LC1=$(bar lc 1); LC3=$(bar lc 3)
VM0=$(bar vm 0); SD2=$(bar sd 2)

dump d0
check "dump: 0x1601 is 64 bit with two regions" logged d0 "DevId 0x1601. Reg Count 2. 64 bit"
check "dump: 0x1602 has three regions" logged d0 "DevId 0x1602. Reg Count 3. "
expect_eq "dump: BAR 0 of 0x1601, flags bit 0, unmapped" \
	"Reg $RC0 - $(hex "$RC0 + 0xffff") sz 0x10000, flags 0x1 mapped 0" \
	"$(region_line d0 $RC0 | sed 's/.*\(Reg \)/\1/')"
expect_eq "dump: BAR 3 of 0x1602, flags bit 3" "flags 0x8 mapped 0" \
	"$(region_line d0 $LC3 | sed 's/.*\(flags\)/\1/')"
check "dump: record names cut to 31 characters" logged d0 "PCI Dev $(pciname rc) FPGA Caddon remot, DevId"

# ---- mappings ----
reg 0 0x10 0xcafe0001 rc >/dev/null
expect_eq "read a register of BAR 0 (64-bit)" 0xcafe0001 "$($MAP peek $RC0 0x10)"
check "write a register of BAR 2 (64-bit)" $MAP poke $RC2 0x20 0x5a5a1234
expect_eq "the write reached the BAR" 0x5a5a1234 "$(reg 2 0x20 '' rc)"
check "write a register of BAR 1 of 0x1602 (32-bit)" $MAP poke $LC1 0x8 0x600d
expect_eq "the write reached the BAR" 0x0000600d "$(reg 1 0x8 '' lc)"
expect_eq "last page of 0x1602's BAR 3" ok "$($MAP map $(hex "$LC3 + 0x1000") 4096 | head -1)"
expect_eq "0x1301's BAR 0" ok "$($MAP map $VM0 8192 | head -1)"
expect_eq "an executable mapping is refused (EPERM)" EPERM "$($MAP map $RC0 4096 exec)"
mark private
expect_eq "a private mapping is refused (EINVAL), 64- and 32-bit BARs" "EINVAL EINVAL" \
	"$($MAP private $RC0 4096) $($MAP private $LC1 4096)"
check "log: the private mapping refused" logged private "Private mappings are not allowed."
expect_eq "a shared read-only mapping through a read-only descriptor reads" 0xcafe0001 \
	"$($MAP rdonly $RC0 0x10)"
expect_eq "a mapping cannot become executable" "mprotect EACCES" "$($MAP map $RC0 4096 | tail -1)"
expect_eq "ending one page past BAR 3: EIO" EIO "$($MAP map $(hex "$LC3 + 0x1000") 8192)"
expect_eq "spanning BARs 0 and 1 of 0x1602: EIO" EIO "$($MAP map $(hex "$LC0 + 0x3000") 8192)"
expect_eq "a BAR of an FPGA not bound here: EIO" EIO "$($MAP map $SD2 4096)"
expect_eq "system RAM: EIO" EIO "$($MAP map 0x100000 4096)"
mark refused; $MAP map $SD2 4096 >/dev/null
check "log: the refused range and the list" sh -c "dmesg | sed -n '/barwin-test-refused\$/,\$p' | grep -q 'fpga_iom_map:Invalid mapping range : $(printf %x $SD2) : sz 1000' && dmesg | sed -n '/barwin-test-refused\$/,\$p' | grep -q 'PCIe Device IOMapping Info'"

# ---- map counts, fork ----
rm -f /tmp/bw.in /tmp/bw.out; mkfifo /tmp/bw.in
$MAP hold $RC0 8192 fork < /tmp/bw.in > /tmp/bw.out &
exec 3> /tmp/bw.in
check "a mapping held by a process and its child" wait_ready /tmp/bw.out
dump d1
expect_eq "map count 2 after fork; flag 0x80 set" "flags 0x81 mapped 2" \
	"$(region_line d1 $RC0 | sed 's/.*\(flags\)/\1/')"
echo "r 0x10" >&3
exec 3>&-; wait
expect_eq "the held mapping reads the register" 0xcafe0001 "$(sed -n 2p /tmp/bw.out)"
dump d2
expect_eq "both unmapped: count back to 0, flag 0x80 kept" "flags 0x81 mapped 0" \
	"$(region_line d2 $RC0 | sed 's/.*\(flags\)/\1/')"

# ---- removal while mapped ----
rm -f /tmp/bw.in /tmp/bw.out; mkfifo /tmp/bw.in
$MAP hold $LC0 4096 < /tmp/bw.in > /tmp/bw.out &
exec 3> /tmp/bw.in
check "0x1602 mapped by a process" wait_ready /tmp/bw.out
reg 0 0x0 0x11223344 lc >/dev/null
echo "r 0" >&3
mark remove
check "0x1602 removed while mapped" sh -c "echo lc > $SB/del_device"
echo "r 0" >&3
dump d3
echo "r 0" >&3
exec 3>&-; wait
expect_eq "before removal the mapping reads the register; after, SIGBUS" \
	"ready 0x11223344 SIGBUS SIGBUS" "$(cat /tmp/bw.out | tr '\n' ' ' | sed 's/ $//')"
check "log: removal matched its record" logged remove "barwin:Matched pdev name, Del DevInfo:PCI Dev $LCNAME"
check "dump: the removed device is no longer listed" sh -c "! dmesg | sed -n '/barwin-test-d3\$/,\$p' | grep -q 'DevId 0x1602'"
check "dump: no mismatch" sh -c "dmesg | sed -n '/barwin-test-d3\$/,\$p' | grep -q 'mismatch count 0'"
check "log: the last close of the removed device's mapping" logged remove "map [$(printf %llx $LC0) - $(printf %llx $((LC0 + 0x3fff)))] :PCI Dev $LCNAME"
check "no warning about a record freed while listed" sh -c "! dmesg | grep -q 'Devinfo .* released for'"
expect_eq "its addresses cannot be mapped any more" EIO "$($MAP map $LC0 4096)"

# a new device at the same place is recorded again
check "0x1602 added again" sh -c "echo 'lc barwin-local' > $SB/new_device"
LC0=$(bar lc 0)
expect_eq "and mapped" ok "$($MAP map $LC0 4096 | head -1)"

check "barwin unloads" rmmod barwin
check "node gone" test ! -e $DEV
for d in rc lc vm sd; do echo $d > $SB/del_device; done
check "simboard unloads" rmmod simboard
