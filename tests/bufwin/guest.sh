# bufwin: device enumeration behind the PCIe switches (pcieswitch plays the
# fabric), the 'w' ioctls, mappings of BARs and DMA memory, the sysfs files.
# The DMA pool comes from the range reserved at 0x20000000 (cmdline); each
# simulated BAR 0 starts with 0xb0000000 | node index << 8.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
IO=./bufwin_io
D=/sys/class/bufwin/bufwin
POOL="dma_reserve_base=0x20000000 dma_reserve_size=0x20800000"
bad_klog='WARNING:|BUG:|Oops|general protection fault|Call Trace:|UBSAN:|KASAN:|suspected memory leak'

mark() { echo "bufwin-test-$1" > /dev/kmsg; }
since() { dmesg | sed -n "/bufwin-test-$1/,\$p"; }
bdf() { awk -v n="$1" '$1 == n { print $2 }' $DBG/pcieswitch/nodes; }
# res NODE I: start of resource I of that node, in bare hex
res() { printf '%x' $(( $(sed -n "$(($2 + 1))p" /sys/bus/pci/devices/$(bdf "$1")/resource | cut -d' ' -f1) )); }
# cfgbar NODE N: 64-bit memory BAR N as its registers hold it
cfgbar() {
	set -- $(od -An -tu4 -j $((0x10 + 4 * $2)) -N 8 /sys/bus/pci/devices/$(bdf "$1")/config)
	printf '%x' $(( ($2 << 32) | ($1 & ~0xf) ))
}
hexadd() { printf '%x' $((0x$1 + $2)); }
# lnkctl2 NODE: Link Control 2 of that port (PCI Express capability at 0x40)
lnkctl2() { od -An -tx2 -j $((0x70)) -N 2 /sys/bus/pci/devices/$(bdf "$1")/config | tr -d ' '; }
topology() {
	rmmod bufwin 2>/dev/null; rmmod pcieswitch 2>/dev/null
	insmod /modules/pcieswitch.ko topo=$1
}

# ---- the PLX board ----
check "fabric with a PLX 8733 master switch" topology plx
mark plx
check "bufwin loads" insmod /modules/bufwin.ko zdp_drv_log_level=7 $POOL
check "device node and class device" sh -c "test -c /dev/bufwin && test -d $D"
expect_eq "module metadata: description, version, licence, no dependency" \
	"depends=|description=Norvex Char Mmap Driver|license=GPL v2|version=1.1|" \
	"$(tr '\0' '\n' < /modules/bufwin.ko | grep -E '^(description|version|license|depends)=' | sort | tr '\n' '|')"
fails=""
for line in "chr_mmap: Local SUP has PLX8733" \
	"chr_mmap: Found PLX8733 DSP#1 (devfn 0x8) for LC slot 9" \
	"chr_mmap: Found PLX8733 DSP#4 (devfn 0x20) for LC slot 0" \
	"chr_mmap: Found PLX8733 DSP#9 (devfn 0x48) for LC slot 8" \
	"chr_mmap: This is Zorvath-D1" "chr_mmap: Zorvath found: slotid: 4, zrvtid: 0" \
	"chr_mmap: FPGA found at slotid: 2" "chr_mmap: Undefined parent switch found for lslot 1!" \
	"chr_mmap: DMA Res Pool: Seg 3:" "chr_mmap: DMA Res Pool: Total Size 536870912"; do
	since plx | grep -qF "$line" || fails="$fails [$line]"
done
expect_eq "load messages: master switch, ports, devices, pool" "" "$fails"

# BAR queries after the enumeration at load: SLOT POS -> expected
fails=""
while read -r slot pos node; do
	# The kernel's header fix-up of these ASICs drops BAR 4 from their
	# resources; the driver reads the register itself.
	want="$(res $node 0) $(res $node 2) $(cfgbar $node 4)"
	got=$($IO bars $slot $pos)
	[ "$got" = "$want" ] || fails="$fails [$slot/$pos $node: $got, want $want]"
done <<'EOF'
0 0 lc0-asic
8 0 lsup-d0
8 1 lsup-d1
8 2 lsup-d2
EOF
expect_eq "ASICs by slot and position: BAR0..2 from configuration space" "" "$fails"
b0=$(res lc4-asic 0)
expect_eq "device 0x0206 reports BAR1 and BAR2 from BAR0" \
	"$b0 $(hexadd $b0 0x1FE00000) $(hexadd $b0 0x80000000)" "$($IO bars 4 0)"
expect_eq "position 0xAA: the line-card FPGA's BAR0 only" "$(res lc2-fpga 0) 1111 2222" "$($IO bars 2 0xaa)"
fails=""
while read -r slot pos want; do
	got=$($IO bars $slot $pos)
	[ "$got" = "$want" ] || fails="$fails [$slot/$pos: $got, want $want]"
done <<'EOF'
10 0 E22
255 0 E22
0 4 E22
0 0x80 E22
3 0 E19
1 0 E19
9 2 E19
10 0xaa E22
8 0xaa E19
EOF
expect_eq "refusals: slot above 9, position above 3, nothing there" "" "$fails"

# ---- secondary switches ----
expect_eq "describe slot 1's PLX 8713" 0 "$($IO setsec 1 0x8713 1:2 2:0xfe 3:0)"
expect_eq "describe the remote supervisor's" 0 "$($IO setsec 9 0x8713 2:1 0:5)"
expect_eq "re-enumerate: the pair places the ASIC" "$(res lc1-a 0) $(res lc1-a 2) $(res lc1-a 4)" "$($IO bars 1 2 1)"
expect_eq "port 3 at position 0" "$(res lc1-c 0)" "$($IO bars 1 0 | cut -d' ' -f1)"
expect_eq "position 0xFE leaves port 2's ASIC out" E19 "$($IO bars 1 1)"
expect_eq "remote supervisor ASIC at 9/1" "$(res rsup-d2 0)" "$($IO bars 9 1 | cut -d' ' -f1)"
expect_eq "a port missing from the pairs fails the enumeration" "0 E19" "$($IO setsec 1 0x8713 1:0) $($IO bars 0 0 1)"
expect_eq "a position with bit 7 set fails it" "0 E19" "$($IO setsec 1 0x8713 1:0 2:0x85 3:1) $($IO bars 0 0 1)"
expect_eq "positions 4 and up have no place: skipped" "0 $(res lc1-c 0)" \
	"$($IO setsec 1 0x8713 1:7 2:0xfe 3:3) $($IO bars 1 3 1 | cut -d' ' -f1)"
expect_eq "slot byte 10 refused" "E22 E22" "$($IO setsec 10 0x8713 1:0) $($IO clrsec 10)"
expect_eq "clear slot 1: its ASICs are skipped again" "0 E19" "$($IO clrsec 1) $($IO bars 1 3 1)"

# ---- legacy enumeration ----
fails=""
while read -r slot pos node; do
	got=$($IO bars $slot $pos 1 legacy | cut -d' ' -f1)
	[ "$got" = "$(res $node 0)" ] || fails="$fails [$slot/$pos $node: $got]"
done <<'EOF'
0 0 lc0-asic
1 0 lc1-a
1 1 lc1-b
1 2 lc1-c
8 0 lsup-d0
8 2 lsup-d2
9 2 rsup-d2
EOF
expect_eq "legacy: slots and positions by the legacy port tables" "" "$fails"
expect_eq "legacy: device 0x0206 is not among its ASICs" E19 "$($IO bars 4 0 1 legacy)"
expect_eq "legacy keeps the FPGA table" "$(res lc2-fpga 0)" "$($IO bars 2 0xaa 1 legacy | cut -d' ' -f1)"

# ---- mappings: page offset -> BAR0 of the device, marked with its node index ----
fails=""
while read -r pgoff want; do
	got=$($IO map $pgoff 4096 0)
	[ "$got" = "$want" ] || fails="$fails [$pgoff: $got, want $want]"
done <<'EOF'
1 b0001900
3 b0000500
14 b0002300
16 b0000f00
18 b0002100
20 b0001b00
21 b0001d00
22 b0001f00
25 b0000700
30 b0001300
40 b0000b00
41 b0000d00
42 b0000f00
2 E19
31 E19
104 E19
106 E19
200 E19
EOF
expect_eq "BAR mappings by page offset (dev_table from the legacy run)" "" "$fails"
expect_eq "a BAR mapping stops at the BAR: the rest has no pages" "b0001900 SIGBUS" \
	"$($IO map 1 0x20000 0 0x10000 | tr '\n' ' ' | sed 's/ $//')"

# ---- DMA pool and line-card buffer ----
expect_eq "pool: each segment starts with its bus address; past 512 MiB nothing" \
	"20000000 28000000 30000000 38000000 SIGBUS" \
	"$($IO map 15 0x28000000 0 0x8000000 0x10000000 0x18000000 0x20000000 | tr '\n' ' ' | sed 's/ $//')"
expect_eq "line-card buffer starts with its bus address" 40000000 "$($IO map 105 0x500000 0)"
expect_eq "line-card mapping of 5 MiB + 4 KiB refused" E13 "$($IO map 105 0x501000)"

# ---- dump window ----
expect_eq "file modes: dump root only" "600 644 444" "$(stat -c %a $D/dump $D/loglevel $D/info | tr '\n' ' ' | sed 's/ $//')"
$IO poke 15 0x1000 0x100 00112233445566778899aabbccddeeff0123456789abcdef > /dev/null
echo "2 100 20" > $D/dump
expect_eq "dump of pool segment 0 from 0x100, 32 bytes" \
"0x000100: 00112233 44556677 8899aabb ccddeeff
0x000110: 01234567 89abcdef 00000000 00000000" "$(cat $D/dump)"
mark wrap
echo "2 100 fffffff0" > $D/dump
expect_eq "offset + size past the limit, even as it would wrap in 32 bits: refused" \
	"2 0x000100:" "$(cat $D/dump | wc -l) $(head -c 9 $D/dump)"
expect_eq "and said so" 1 "$(since wrap | grep -c 'Memory size 4294967280 is invalid')"
echo "2 8000000 10" > $D/dump
echo "2 0" > $D/dump
expect_eq "offset past the segment and short writes change nothing" "1 2" \
	"$(since wrap | grep -c 'Memory offset 0x8000000 is invalid') $(cat $D/dump | wc -l)"
echo "1 0 10" > $D/dump
expect_eq "index 1: the line-card buffer" "0x000000: 00000040 00000000 00000000 00000000" "$(cat $D/dump)"
$IO poke 15 0x20000000 0x1ffffff0 a1a2a3a4b1b2b3b4c1c2c3c4d1d2d3d4 > /dev/null
echo "5 7fffff0 f" > $D/dump
expect_eq "segment 3, its last line" "0x7fffff0: a1a2a3a4 b1b2b3b4 c1c2c3c4 d1d2d3d4" "$(cat $D/dump)"
echo "2 0 1000" > $D/dump
expect_eq "a long dump stops after the line past 3968 bytes" 87 "$(cat $D/dump | wc -l)"
echo "7 0 10" > $D/dump
expect_eq "an index without a buffer dumps nothing" "" "$(cat $D/dump)"
check "info" sh -c "grep -q 'LC Len                       : 5242880 Bytes' $D/info && grep -q 'Dma Len                      : 134217728 Bytes' $D/info && test \$(grep -c 'seg[1-4]' $D/info) = 8"

# ---- link speed ----
expect_eq "slot 0's port starts at target speed 3" 0003 "$(lnkctl2 plx.4)"
expect_eq "SET_GEN1 slot 0: target link speed 1" "0 0001" "$($IO gen1 0) $(lnkctl2 plx.4)"
expect_eq "again: unchanged, 0" "0 0001" "$($IO gen1 0) $(lnkctl2 plx.4)"
expect_eq "other ports untouched" 0003 "$(lnkctl2 plx.9)"
expect_eq "slot 11 refused, slot 7 has no port" "E22 E19" "$($IO gen1 11) $($IO gen1 7)"

# ---- other commands ----
expect_eq "unknown 'w' number: EFAULT" E14 "$($IO raw 0xc0287770)"
expect_eq "another type: ENOTTY" E25 "$($IO raw 0xc0287865)"
expect_eq "open without CAP_SYS_RAWIO/CAP_SYS_ADMIN: EPERM" E1 "$($IO nocap open)"
expect_eq "map after giving them up: EPERM" "E1 E1" "$($IO nocap mmap 15) $($IO nocap mmap 1)"

# ---- log level and the table dump ----
expect_eq "loglevel reads the level" 7 "$(cat $D/loglevel)"
check "a parse error is returned" sh -c "! echo junk > $D/loglevel"
echo 0x5 > $D/loglevel
expect_eq "any base" 5 "$(cat $D/loglevel)"
mark dump
echo 16 > $D/loglevel
expect_eq "16 dumps the tables and keeps the level" 5 "$(cat $D/loglevel)"
fails=""
for line in "****Executing CHR_MMAP Display CMD*********" "************ZRVT_TABLE***************" \
	"$(printf '%12s%6c%-10s' 'Lslot#/Asic#' ' ' BAR_0_1)" \
	"$(printf '%3c%d/%d%9c0x%s' ' ' 1 0 ' ' $(res lc1-a 0))" \
	"$(printf '%3c%d%11c0x%s' ' ' 2 ' ' $(res lc2-fpga 0))" \
	"$(printf '%7s%10c%-10s' EnumIdx ' ' BAR_0_1)" \
	"$(printf '%-7d%6c0x%s' 30 ' ' $(res lc0-asic 0))"; do
	since dump | grep -qF -- "$line" || fails="$fails [$line]"
done
expect_eq "table dump lines" "" "$fails"
# The dump's own "****WARNING: No protection" line is the only warning allowed.
expect_eq "kernel log clean but for the dump's banner" "" \
	"$(dmesg | grep -v '\*\*\*\*WARNING: No protection\*\*\*\*' | grep -E "$bad_klog")"
dmesg -c > /dev/null
check "bufwin unloads" rmmod bufwin
check "device and class gone" sh -c "test ! -e /dev/bufwin && test ! -e $D"

# ---- the Microsemi board ----
check "fabric with a Microsemi 8532" topology microsemi
mark msw
check "bufwin loads" insmod /modules/bufwin.ko zdp_drv_log_level=6 $POOL
expect_eq "ports: port 0 below the switch counts, the upstream one does not" "1 4" \
	"$(since msw | grep -c 'Found MICROSEMI8532 DSP#0 (devfn 0x0) for LC slot 9') $(since msw | grep -c 'Found MICROSEMI8532')"
expect_eq "port 3 is slot 0" "$(res lc0-asic 0)" "$($IO bars 0 0 | cut -d' ' -f1)"
expect_eq "port 1 is slot 1" "$(res lc1-fpga 0)" "$($IO bars 1 0xaa | cut -d' ' -f1)"
expect_eq "SET_GEN1 reaches the Microsemi port" "0 0001" "$($IO gen1 0) $(lnkctl2 msw.3)"

# ---- both switches: the Microsemi tables rule ----
check "fabric with both" topology both
mark both
check "bufwin loads" insmod /modules/bufwin.ko zdp_drv_log_level=6 $POOL
expect_eq "both detected" "1 1" "$(since both | grep -c 'Local SUP has PLX8733') $(since both | grep -c 'Local SUP has MICROSEMI8532')"
expect_eq "the Microsemi's port 4 is slot 2" "$(res msw-asic 0)" "$($IO bars 2 0 | cut -d' ' -f1)"
expect_eq "the PLX side has no slot" E19 "$($IO bars 0 0xaa)"
expect_eq "slot 2's port is the Microsemi's" "0 0001 0003" "$($IO gen1 2) $(lnkctl2 msw.4) $(lnkctl2 plx.2)"

# ---- no master switch ----
check "fabric without a master switch" topology local
check "bufwin loads" insmod /modules/bufwin.ko $POOL
expect_eq "root-port ASICs are the local supervisor's" "$(res lsup-d0 0) $(res lsup-d1 0)" \
	"$($IO bars 8 0 | cut -d' ' -f1) $($IO bars 8 1 | cut -d' ' -f1)"
expect_eq "no port for SET_GEN1" E19 "$($IO gen1 0)"

check "a local ASIC below an unknown root port fails the load" sh -c \
	"rmmod bufwin; rmmod pcieswitch; insmod /modules/pcieswitch.ko topo=stray && ! insmod /modules/bufwin.ko $POOL"
check "nothing left behind" sh -c "test ! -e /dev/bufwin && test ! -d /sys/class/bufwin"
check "fabric unloads" rmmod pcieswitch
