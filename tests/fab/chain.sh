# Helpers of the fab groups: simulated FPGAs, their block chains, and what
# fabhost made of them.  Sourced after tap.sh.
SB=/sys/kernel/debug/simboard
M=/sys/kernel/debug/fabmodel
IO=./fab_io
DRV=/sys/bus/pci/drivers/fabhost

new() { echo "$1 $2" > $SB/new_device; }
del() { echo "$1" > $SB/del_device; }
pci_addr() { sed -n 's/^pci: //p' $SB/devices/$1/info; }
# reg DEV OFF [VALUE]: BAR 0 register, raw; prints it when no VALUE
reg() {
	if [ -n "$3" ]; then echo "0 $2 $3" > $SB/devices/$1/regs
	else echo "0 $2" > $SB/devices/$1/regs && cat $SB/devices/$1/regs; fi
}
# blk DEV OFF TYPE [MAGIC]: a block header
blk() { reg $1 $2 $(($3 << 6)); reg $1 $(($2 + 0x10)) ${4:-0x5E2B7A91}; }
# sizes DEV S0 S1 ...: the root block's size table (256-byte units)
sizes() {
	local d=$1 off=0x44 lo
	shift
	while [ $# -gt 0 ]; do
		lo=$1; shift
		reg $d $off $(( lo | (${1:-0} << 16) ))
		[ $# -gt 0 ] && shift
		off=$((off + 4))
	done
}
bar_start() { sed -n "s/^bar${2:-0}: \([^ ]*\) .*/\1/p" $SB/devices/$1/info; }
bar_size() { sed -n "s/^bar${2:-0}: [^ ]* \([^ ]*\) .*/\1/p" $SB/devices/$1/info; }
# cells DEV [BAR]: "name start-end" of every device window in the BAR,
# relative to it, in address order
cells() {
	local b=$(($(bar_start $1 $2))) sz=$(($(bar_size $1 $2)))
	grep -E ' : fab(user|twi|zone|power|nor|dog)$' /proc/iomem | sed 's/^ *//' |
	while read range colon name; do
		s=$((0x${range%-*})); e=$((0x${range#*-}))
		[ $s -ge $b ] && [ $s -lt $((b + sz)) ] || continue
		printf '%s %x-%x\n' $name $((s - b)) $((e - b))
	done | tr '\n' ' ' | sed 's/ $//'
}
# the platform device (bound to its driver) whose window starts at OFF
pdev_at() {
	local a=$(printf '%x' $(($(bar_start $1) + $2)))
	grep -E "^ *0*$a-[0-9a-f]+ : fab[a-z]+\.[0-9]+(\.auto)?$" /proc/iomem | sed 's/.* : //' | head -1
}
# the UIO device of the user I/O block whose window starts at OFF
uio_at() {
	local p=$(pdev_at $1 $2)
	[ -n "$p" ] && ls /sys/bus/platform/devices/$p/uio 2>/dev/null
}
# uio_windows DEV: offsets (hex) of the windows that user I/O devices claim
uio_windows() {
	local b=$(($(bar_start $1))) sz=$(($(bar_size $1)))
	grep -E ' : fabuser\.[0-9]+(\.auto)?$' /proc/iomem | sed 's/^ *//' |
	while read range colon name; do
		s=$((0x${range%-*}))
		[ $s -ge $b ] && [ $s -lt $((b + sz)) ] && printf '%x\n' $((s - b))
	done | tr '\n' ' ' | sed 's/ $//'
}
# owners of the domain's interrupts: NAME.srcN in source order
irq_owners() {
	awk '/TAVREL/ { for (i = 1; i <= NF; i++) if ($i == "TAVREL") print $(i + 1), $NF }' /proc/interrupts |
	sort -n | while read n name; do echo "${name%.*}.src$n"; done | tr '\n' ' ' | sed 's/ $//'
}
# msi_word DEV addr|data: the FPGA's MSI message (low address word, data)
msi_word() {
	local v=$(sed -n "s/^msi: .* $2 \(0x[0-9a-f]*\).*/\1/p" $SB/devices/$1/info)
	printf '0x%08x' $((v & 0xffffffff))
}
unbind() {
	local a=$(pci_addr $1)
	[ -e /sys/bus/pci/devices/$a/driver ] && echo $a > $DRV/unbind
	return 0
}
# rebind DEV: probe again; prints OK or E<errno>
rebind() { unbind $1; $IO write $DRV/bind $(pci_addr $1); }
mark() { echo "fab-test-$1" > /dev/kmsg; }
logged() { dmesg | sed -n "/fab-test-$1\$/,\$p" | grep -qF -- "$2"; }
# wait_val TEXT EXPECTED CMD: CMD's output, waited for up to 5 s
wait_val() {
	local i=0 v
	v=$(eval "$3")
	while [ "$v" != "$2" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); v=$(eval "$3"); done
	expect_eq "$1" "$2" "$v"
}
twi_field() { sed -n "s/.*$1 \([0-9a-fx]*\).*/\1/p" $M/i2c; }
twi_last() { twi_field last; }
twi_cmds() { twi_field cmds; }
twi_recoveries() { twi_field recoveries; }
nor_log() { sed 1d $M/nor; }

# mainchain DEV: the chain of the full test
#   0x000 root (3 units, version 4.1027.9-77, 14 blocks)
#   0x300 interrupt block (2 units: all ten sources)
#                               0x500, 0x600 I2C (one run)
#   0x700 type 0x25 (source 0)  0x800 bad magic, header type 0x25
#   0x900 type 0x25 (source 1)  0xa00 type 0x30 (not listed)
#   0xb00 power sequencer       0xc00 zone power
#   0xd00 SPI flash (5 units, source 2)
#   0x1200 watchdog (source 3)  0x1300 type 0x21 (2 units)
#   0x1500 end of chain         0x1600 I2C, after the end
mainchain() {
	local d=$1
	reg $d 0x10 0x5E2B7A91
	reg $d 0x20 0x09040403
	reg $d 0x24 77
	reg $d 0x40 14
	sizes $d 3 2 1 1 1 1 1 1 1 1 5 1 2 1 1
	blk $d 0x300 0x26
	blk $d 0x500 0x48
	blk $d 0x600 0x48
	blk $d 0x700 0x25
	blk $d 0x800 0x25 0x12345678
	blk $d 0x900 0x25
	blk $d 0xa00 0x30
	blk $d 0xb00 0x59
	reg $d 0xbb4 0x1f
	blk $d 0xc00 0x63
	blk $d 0xd00 0x4E
	blk $d 0x1200 0x57
	blk $d 0x1300 0x21
	blk $d 0x1500 0xFF
	blk $d 0x1600 0x48
}

# irqchain DEV UNITS N: a chain for the interrupt block's sources
#   0x000 root (1 unit)         0x100 interrupt block of UNITS units
#   then a block of type 0x30 (1 unit), then N times a type 0x25 block
#   (sources 0..N-1) followed by a type 0x21 block, then the end block
irqchain() {
	local d=$1 u=$2 n=$3 k=0 off
	set -- 1 $u 1
	while [ $k -lt $n ]; do set -- "$@" 1 1; k=$((k + 1)); done
	set -- "$@" 1
	reg $d 0x10 0x5E2B7A91
	reg $d 0x40 $(($# - 1))
	sizes $d "$@"
	blk $d 0x100 0x26
	off=$((0x100 + u * 0x100))
	blk $d $off 0x30
	k=0
	while [ $k -lt $n ]; do
		blk $d $((off + 0x100 + 0x200 * k)) 0x25
		blk $d $((off + 0x200 + 0x200 * k)) 0x21
		k=$((k + 1))
	done
	blk $d $((off + 0x100 + 0x200 * n)) 0xFF
}
# irqchain_src UNITS K: offset of the block of source K in irqchain
irqchain_src() { echo $((0x200 + $1 * 0x100 + 0x200 * $2)); }

# pagechain DEV: a chain with a block that has whole pages to itself
#   0x000 root (1 unit)  0x100 type 0x30 (15 units, shares page 0)
#   0x1000 type 0x21 (16 units: page 1 alone)  0x2000 end of chain
pagechain() {
	local d=$1
	reg $d 0x10 0x5E2B7A91
	reg $d 0x40 3
	sizes $d 1 15 16 1
	blk $d 0x100 0x30
	blk $d 0x1000 0x21
	blk $d 0x2000 0xFF
}

# child DEV NAME: the platform device NAME.* that fabhost made under DEV
# (the groups' chains have one device of each driver but fabuser)
child() { ls /sys/bus/pci/devices/$(pci_addr $1)/ | grep "^$2\." | head -1; }

# fab_up / fab_down: simboard, the FPGA "fab" with the main chain, its model
# and fabhost bound to it; and all of it gone again
fab_up() {
	check "simboard loads" insmod /modules/simboard.ko
	new fab fab-fpga
	mainchain fab
	check "model loads" insmod /modules/fabmodel.ko
	check "fabhost loads and binds" sh -c "insmod /modules/fabhost.ko && test -e /sys/bus/pci/devices/$(pci_addr fab)/driver"
}
fab_down() {
	unbind fab
	check "fabhost unloads" rmmod fabhost
	check "model unloads" rmmod fabmodel
	del fab
	check "simboard unloads" rmmod simboard
}
# bg_start FILE CMD...: CMD in the background, output to FILE; returns once
# it printed its first line ("open": the device file is open)
bg_start() {
	local f=$1 i=0
	shift
	: > $f
	"$@" > $f 2>&1 &
	bg_pid=$!
	while ! grep -q . $f && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
}
# bg_result FILE: waits up to 5 s for the background command, prints its
# output after the first line
bg_result() {
	local i=0
	while kill -0 $bg_pid 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
	kill $bg_pid 2>/dev/null
	wait $bg_pid 2>/dev/null
	sed 1d $1
}
