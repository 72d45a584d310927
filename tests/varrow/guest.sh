# varrowctl (the route-processor framework with the Varrow board file)
# against the simulated board: the exclusion against hollinctl, loads with
# each FPGA present and absent, the character devices and their BAR
# mappings, the register files and common files, each interrupt group
# from MSI to event, every command of "cpld" (records, registers, errors),
# the redundancy commands, the remote Pavlin FPGA (placed by firmware or
# left unassigned), the exports, the armed operations and the
# panic/reboot hand-over.
. /tests/lib/tap.sh

RP=varrow RP_DEV=pavlin
. /tests/lib/rpboard.sh
IO=./varrow_io

new() { echo "$1 varrow-${2:-$1}" > $SB/new_device; }
irq() { echo 0 > $SB/devices/pavlin/irq; }

check "simboard loads" insmod /modules/simboard.ko

# ---- hollinctl and varrowctl export the same names ----
mark excl1
check "hollinctl loads" insmod /modules/hollinctl.ko
check "varrowctl refused while hollinctl is in" sh -c "! insmod /modules/varrowctl.ko 2>/dev/null"
check "with a message naming the shared symbol" logged excl1 "exports duplicate symbol"
expect_eq "nothing of varrowctl stays, hollinctl keeps the nodes" "no hollinx" \
	"$([ -e /sys/module/varrowctl ] && echo yes || echo no) $(cat $P/platform_type)"
check "hollinctl unloads" rmmod hollinctl
mark excl2
check "varrowctl loads alone" load
check "hollinctl refused while varrowctl is in" sh -c "! insmod /modules/hollinctl.ko 2>/dev/null"
check "with a message naming the shared symbol" logged excl2 "exports duplicate symbol"
expect_eq "nothing of hollinctl stays, varrowctl keeps the nodes" "no varrowx" \
	"$([ -e /sys/module/hollinctl ] && echo yes || echo no) $(cat $P/platform_type)"

# ---- no FPGA at all (varrowctl still loaded) ----
missing=""
for m in cpld:13 cpld-virtual-cc:15 cpld-virtual-fp:16 sbfpga:17; do
	[ "$(cat /sys/class/misc/${m%:*}/dev 2>/dev/null)" = "10:${m#*:}" ] || missing="$missing ${m%:*}"
done
expect_eq "four nodes with their minors, no tbfpga" "" "$missing$([ -e /sys/class/misc/tbfpga ] && echo ' tbfpga')"
pdevs=$(cd /sys/devices/platform && ls -d cpld cpld-virtual-cc cpld-virtual-fp sbfpga tbfpga dbfpga 2>/dev/null | tr '\n' ' ')
expect_eq "platform devices; no sbfpga without a Pavlin FPGA to ask" "cpld cpld-virtual-cc cpld-virtual-fp " "$pdevs"
mknod /tmp/minor18 c 10 18
expect_eq "minor 18 opens nothing" "E19" "$($IO open /tmp/minor18)"
rm -f /tmp/minor18
expect_eq "Pavlin registers read 0 without the FPGA" "00000000 cp_version: 00000000" \
	"$(cat $P/reg_fpga_board_type) $(cat $P/reg_cp_version)"
expect_eq "no FPGA: nothing to map" "$MAPERR $MAPERR" "$($IO mmap /dev/cpld 4096) $($IO mmap /dev/sbfpga 4096)"
check "unloads" unload
left=""
for f in /dev/cpld /dev/sbfpga /proc/sys/cpld /sys/devices/platform/cpld /sys/module/varrowctl; do
	[ -e "$f" ] && left="$left $f"
done
expect_eq "unload leaves nothing behind" "" "$left"

# ---- the Orlen FPGA absent ----
new pavlin
check "orlen absent: varrowmodel loads" insmod /modules/varrowmodel.ko
mark no-orlen
check "orlen absent: loads" load
check "sbfpga device registered (board code 0x59 with bit 15)" test -d /sys/devices/platform/sbfpga
check "no TAM window" logged no-orlen "Failed to create sys file for TAM Reset regiser"
store reg_sb_tam_reset 55
expect_eq "Orlen files read 0, nothing to map" "00000000 0 Unknown 0 $MAPERR" \
	"$(cat $P/reg_sb_tam_reset) $(cat $P/epoch_timestamp) $(cat $P/reset_reason_str) $(cat $P/orln_faulttracer_ctrl) $($IO mmap /dev/sbfpga 4096)"
expect_eq "Orlen ioctls find no mapping" "00 00 00 00 00 00 00 00" "$($IO ioctl 0x80047A75) $($IO ioctl 0x80047AD4)"
expect_eq "the Pavlin FPGA identifies the board" "VARROW" "$(cat $P/board_subtype)"
check "unloads" unload
check "model unloads" rmmod varrowmodel
del pavlin

# ---- both FPGAs ----
new pavlin; new orlen
check "varrowmodel loads" insmod /modules/varrowmodel.ko
mark all
before=$(date +%s)
check "loads with both FPGAs" load
pdevs=$(cd /sys/devices/platform && ls -d cpld cpld-virtual-cc cpld-virtual-fp sbfpga tbfpga dbfpga 2>/dev/null | tr '\n' ' ')
expect_eq "four platform devices" "cpld cpld-virtual-cc cpld-virtual-fp sbfpga " "$pdevs"
expect_eq "identity" "RP VARROW varrowx UN 0" \
	"$(cat $P/board_type) $(cat $P/board_subtype) $(cat $P/platform_type) $(cat $P/board_vtype) $(cat $P/slot_number)"
expect_eq "probe: management 0x30, every source masked and released, controller on" \
	"0x00000030 0xffffffff 0xffffffff 0x0000000f" \
	"$(reg pavlin 0x98) $(reg pavlin 0xd4) $(reg pavlin 0xc4) $(reg pavlin 0x14050)"
epoch=$(( $(reg orlen 0x408) ))
check "epoch seconds written to the Orlen FPGA at load" test $epoch -ge $before -a $epoch -le $(( $(date +%s) + 1 ))
expect_eq "epoch_timestamp shows it" "$epoch" "$(cat $P/epoch_timestamp)"
check "the MSI is requested" grep -q cpld_msi /proc/interrupts

# ---- mmap ----
reg orlen 0 0xcafe0001 >/dev/null
mark mmap
fails=""
mmap_table $IO <<EOF
cpld 4096 0 0x01020304
cpld 0x20000 0 0x01020304
cpld 4096 4096 0x01020304
cpld 0x21000 0 $MAPERR
sbfpga 0x20000 0 0xcafe0001
sbfpga 0x21000 0 $MAPERR
EOF
expect_eq "maps read register 0; longer than the BAR refused" "" "$fails"
check "oversize Pavlin map logged as cpld0" logged mmap "CPLD_PCIE(cpld0): invalid size 0x00021000 expected 0x00020000 (cpld_mmap)"
check "oversize Orlen map logged as cpld1" logged mmap "CPLD_PCIE(cpld1): invalid size 0x00021000 expected 0x00020000 (cpldsb_mmap)"

# a store through a shared mapping reaches the register; a private
# mapping, whose stores would land in a copy, is refused on every node
fails=""
mapstore_table $IO <<EOF
cpld 4096 0 shared 0x04 pavlin 0x04 0xdeadbeef 0xdeadbeef
cpld 4096 0 private 0x04 pavlin 0x04 E22 0x11223344
cpld 4096 0 private-ro 0x04 pavlin 0x04 E22 0x11223344
sbfpga 4096 0 shared 0x100 orlen 0x100 0xdeadbeef 0xdeadbeef
sbfpga 4096 0 private 0x100 orlen 0x100 E22 0x11223344
EOF
expect_eq "shared maps store into the registers; private maps refused with EINVAL" "" "$fails"

# ---- register files ----
nregs=$(ls $P | grep -c '^reg_')
expect_eq "47 register files (36 Varrow, 11 common)" "47" "$nregs"
fails=""
mode_table <<'MODES'
reg_cp_version 444
reg_fpga_scratch 644
reg_ssd_fru_status 444
reg_usb_control_status 644
reg_temp_sensor 444
reg_system_led_ctrl 644
reg_system_ps_status 444
reg_db_ctrl_status 444
reg_lli_config 644
reg_misc_control 444
reg_optics_control_1 644
reg_brel_oir_sim 644
reg_sup_reset_reason 644
reg_sb_tam_reset 644
cf9_trigger 200
platform_type 444
board_subtype 444
slot_number 444
reset_reason_str 444
reset_timestamp 444
epoch_timestamp 444
orln_faulttracer_ctrl 444
reg_orlen_pwr_cycle 644
reg_orlen_psirt_ctrl 444
dual_boot_spi_primary_sel 644
reg_fpga_board_type 444
platform_udev_extra_envs 444
reg_rp_cardint_status 444
reg_rp_control_1 444
MODES
expect_eq "files and modes" "" "$fails"
expect_eq "no Hollin-named SB files" "" \
	"$(ls $P | grep -E '^(sb_fpga_faulttracer_ctrl|reg_sb_fpga_pwr_cycle|reg_tb_|reg_db_system)')"

# FILE TEXT DEV OFF PRESET STORE-RESULT RAW-AFTER SHOWN
fails=""
store_table <<'STORES'
reg_fpga_scratch deadbeef pavlin 0x04 0 ok 0xdeadbeef fpga_scratch:_DEADBEEF
reg_usb_control_status 2 pavlin 0x10 0x30 ok 0x00000002 usb_control_status:_00000002
reg_system_led_ctrl 1ff pavlin 0x18 0 ok 0x000001ff 000001FF
reg_optics_control 1f pavlin 0xa0 0 ok 0x0000001f 0000001F
reg_optics_control_1 3 pavlin 0xa8 0 ok 0x00000003 00000003
reg_sub_interrupt_mask ff pavlin 0xd4 0xffffffff ok 0x000000ff sub_interrupt_mask:_000000FF
reg_rp_ehsa_control_status 410 pavlin 0x7c 0 ok 0x00000410 rp_ehsa_control_status:_00000410
reg_rp_sup_monitor_notification 6 pavlin 0x80 0 ok 0x00000006 rp_sup_monitor_notification:_00000006
reg_system_lc_irq_mask 1010 pavlin 0xa4 0 ok 0x00001010 system_lc_irq_mask:_00001010
reg_brel_oir_sim a pavlin 0xe0 0 ok 0x0000000a brel_oir_sim:_0000000A
reg_sup_reset_reason 12345678 pavlin 0xe4 0 ok 0x12345678 sup_reset_reason:_12345678
reg_system_ps_irq_mask 3003 pavlin 0x2c 0 ok 0x00003003 system_ps_irq_mask:_00003003
reg_cp_version 1 pavlin 0x00 0x01020304 err 0x01020304 cp_version:_01020304
reg_misc_control 1 pavlin 0x94 0x5 err 0x00000005 misc_control:_00000005
reg_temp_sensor 1 pavlin 0x14 0x2a err 0x0000002a temp_sensor:_0000002A
reg_system_ps_status 1 pavlin 0x24 0x7 err 0x00000007 system_ps_status:_00000007
reg_db_ctrl_status 1 pavlin 0x30 0x9 err 0x00000009 db_ctrl_status:_00000009
reg_ssd_fru_status 1 pavlin 0x0c 0x3 err 0x00000003 ssd_fru_status:_00000003
reg_sb_tam_reset 77 orlen 0x12000 0 ok 0x00000077 00000077
reg_orlen_pwr_cycle abc orlen 0x20 0 ok 0x00000abc 00000ABC
STORES
expect_eq "register stores and shows" "" "$fails"
expect_eq "a labelled file shows 27 bytes, a bare one 9" "27 9" \
	"$(wc -c < $P/reg_sup_reset_reason) $(wc -c < $P/reg_optics_control)"
reg orlen 0x300 0x5a5a >/dev/null; reg orlen 0x410 1234 >/dev/null
expect_eq "Orlen PSIRT control and fault-tracer counter" "00005A5A 1234" \
	"$(cat $P/reg_orlen_psirt_ctrl) $(cat $P/orln_faulttracer_ctrl)"

# ---- common files ----
fails=""
while read -r val want; do
	[ -n "$val" ] || continue
	reg orlen 0x14 $val >/dev/null
	got=$(cat $P/reset_reason_str)
	[ "$got" = "$want" ] || fails="$fails [$val: $got]"
done <<'RESETS'
0x001 PowerOn
0x009 PowerOn
0x0c0 CpuCatastrophicError
0x108 RemoteCpuReset
0x002 Manual
0x000 Unknown
RESETS
expect_eq "reset reason names from the Orlen FPGA" "" "$fails"
fails=""
while read -r bt ehsa slot want; do
	[ -n "$bt" ] || continue
	reg pavlin 0x08 $bt >/dev/null; reg pavlin 0x7c $ehsa >/dev/null
	got="$(cat $P/slot_number) $(cat $P/reg_rp_cardint_status | tr ' ' '_')"
	[ "$got" = "$slot $want" ] || fails="$fails [$bt $ehsa: $got]"
done <<'SLOTS'
0x8059 0 0 rp_cardint_status:_00040c00
0x8159 0 1 rp_cardint_status:_00080c00
0x8159 0x200 1 rp_cardint_status:_00040d00
0x8059 0x200 0 rp_cardint_status:_00040d00
SLOTS
expect_eq "slot and supervisor summary (peer from 0x7C bit 9)" "" "$fails"
reg pavlin 0x08 0x8059 >/dev/null; reg pavlin 0x7c 0 >/dev/null
reg orlen 0x200 0x00120000 >/dev/null
expect_eq "primary flash selected" "1" "$(cat $P/dual_boot_spi_primary_sel)"
store dual_boot_spi_primary_sel 0
expect_eq "select 0: unlocked, primary select cleared" "0x000a0000" "$(reg orlen 0x200)"

# ---- character devices ----
expect_eq "virtual CC node has one owner at a time" "ok E28 ok" "$($IO twice /dev/cpld-virtual-cc)"
expect_eq "virtual FP node has one owner at a time" "ok E28 ok" "$($IO twice /dev/cpld-virtual-fp)"
expect_eq "empty queue: cpld not readable" "0" "$($IO poll /dev/cpld)"

# ---- interrupt groups ----
# GROUP STATUS PRESETS EXPECT(reg=value,...) EVENT-TYPE CLEAR [CLEAR-ARG]
# Every case opens every mask, then sets its presets: a mask preset there
# stands for sources user space left masked, which a handler must keep.  A
# case without an event expects the queue to stay empty.
fails=""
n=0
while read -r name st presets expect evtype clear carg; do
	[ -n "$name" ] || continue
	n=$((n + 1))
	for o in 0xd4 0xa4 0x2c; do reg pavlin $o 0 >/dev/null; done
	for p in $(echo $presets | tr ',' ' '); do [ "$p" = - ] || reg pavlin ${p%=*} ${p#*=} >/dev/null; done
	reg pavlin 0xc4 $st >/dev/null
	mark "irq$n"
	irq
	for e in $(echo $expect | tr ',' ' '); do
		got=$(reg pavlin ${e%=*})
		[ "$got" = "${e#*=}" ] || fails="$fails [$name: ${e%=*}=$got]"
	done
	if [ "$evtype" = none ]; then
		[ "$($IO poll /dev/cpld)" = 0 ] || fails="$fails [$name: queued]"
		continue
	fi
	[ "$($IO poll /dev/cpld)" = 1 ] || fails="$fails [$name: not readable]"
	got=$($IO ioctl 0x80057AD8 | tr ' ' '.')
	[ "$got" = "$evtype" ] || fails="$fails [$name: type $got]"
	$IO ioctl $clear $carg >/dev/null
	[ "$($IO poll /dev/cpld)" = 0 ] || fails="$fails [$name: not cleared]"
done <<'GROUPS'
ehsa 0xffffff5f 0x7c=0x401 0xd4=0x000000a0 00.00.00.01.00 0x7ACB
ehsa-all 0xfffffe1f 0x7c=0 0xd4=0x000001e0 00.00.00.01.00 0x7ACB
ehsa-premasked 0xffffff5f 0x7c=0x401,0xd4=0x00002000 0xd4=0x000020a0 00.00.00.01.00 0x7ACB
card 0xfffff7ff 0x88=0x1010 0xa4=0x00001010,0xd4=0x00000000 00.00.01.00.00 0x7AC6
card-nothing-set 0xffffefff 0x88=0,0xa4=0x5 0xa4=0x00000005 00.00.01.00.00 0x7AC6
card-premasked 0xfffff7ff 0x88=0x1010,0xa4=0x3 0xa4=0x00001013 00.00.01.00.00 0x7AC6
psu-fault 0xfffffbff 0x28=0x3403 0x2c=0x00000400 00.01.00.00.00 0x7AC1 0
psu-premasked 0xfffffbff 0x28=0x3403,0x2c=0x00400000 0x2c=0x00400400 00.01.00.00.00 0x7AC1 0
psu-unchanged 0xfffffdff 0x28=0x3003 0x2c=0x00000000 00.01.00.00.00 0x7AC1 0
psu-alert-oir 0xfffffdff 0x28=0x4 0x2c=0x00003007 00.01.00.00.00 0x7AC1 0
fan-alert 0xfffffffe - 0xd4=0x00000002 00.01.00.00.00 0x7AC1 0
fan-both 0xfffffffc - 0xd4=0x00000000 00.01.00.00.00 0x7AC1 0
usb 0xffffdfff 0x10=0x4 0xd4=0x00002000 01.00.00.00.00 0x7A81
usb-premasked 0xffffdfff 0x10=0x4,0xd4=0x1 0xd4=0x00002001 01.00.00.00.00 0x7A81
nothing 0xffffffff - 0xd4=0x00000000 none
bit17-only 0xfffdffff - 0xd4=0x00000000 none
GROUPS
expect_eq "each group: sources masked, event queued and cleared in turn" "" "$fails"
check "EHSA sources named" logged irq1 "IRQ rcvd. EHSA SUPACTIVE mask"
expect_eq "and only the pending ones" "0" \
	"$(dmesg | sed -n '/varrow-test-irq1$/,/varrow-test-irq2$/p' | grep -c 'RMTSUPOIR mask')"
check "line-card OIR and alert logged" logged irq4 "IRQ rcvd. LC ALERT status"
check "power-supply fault logged" logged irq7 "IRQ rcvd. PS FAULT status"
expect_eq "nothing pending: no handler" "no" "$(logged irq15 'IRQ rcvd.' && echo yes || echo no)"
check "sub-interrupt status logged" logged irq15 "Sub interrupt status bit 0xffffffff"

# EHSA event status: reported, then read with the current-event command
reg pavlin 0xd4 0 >/dev/null; reg pavlin 0x7c 0x0401 >/dev/null; reg pavlin 0xc4 0xffffff5f >/dev/null
irq
reg pavlin 0x7c 0x0401 >/dev/null
expect_eq "before it is reported the event gives no status" "$(z 15) 0x00000401" \
	"$($IO ioctl 0x800F7AD1) $(reg pavlin 0x7c)"
$IO ioctl 0x80057AD8 >/dev/null
expect_eq "the event's status (0x401): active and remote OIR, acknowledged" \
	"00 00 00 01 $(z 9) 01 00 0x00000400" "$($IO ioctl 0x800F7AD1) $(reg pavlin 0x7c)"
$IO ioctl 0x7ACB >/dev/null
expect_eq "EHSA clear removes it" "0" "$($IO poll /dev/cpld)"

# Local event: its status is the USB control word
reg pavlin 0xd4 0 >/dev/null; reg pavlin 0x10 0x6 >/dev/null; reg pavlin 0xc4 0xffffdfff >/dev/null
irq
expect_eq "local status record: USB removed" "00 01 01 00" "$($IO rec 0x7A84 4)"
$IO ioctl 0x80057AD8 >/dev/null
$IO ioctl 0x7A81 >/dev/null
expect_eq "local clear: bits 4-5 of USB control set, event gone" "0x00000036 0" \
	"$(reg pavlin 0x10) $($IO poll /dev/cpld)"

# The virtual CC node's owner sees each card interrupt once.
reg pavlin 0xd4 0 >/dev/null; reg pavlin 0x88 0x10 >/dev/null; reg pavlin 0xc4 0xfffff7ff >/dev/null
expect_eq "card interrupt: CC node readable once" "0 1 0" "$($IO vnode /dev/cpld-virtual-cc $SB/devices/pavlin/irq)"
$IO ioctl 0x80057AD8 >/dev/null; $IO ioctl 0x7AC6 >/dev/null

# Three groups at one interrupt leave in the demultiplexer's order.
for o in 0xd4 0xa4 0x2c; do reg pavlin $o 0 >/dev/null; done
reg pavlin 0x88 0x10 >/dev/null; reg pavlin 0xc4 0xffffd75f >/dev/null
irq
order=""
while [ "$($IO poll /dev/cpld)" = 1 ]; do
	t=$($IO ioctl 0x80057AD8 | tr ' ' '.')
	case $t in
	00.00.00.01.00) order="$order ehsa"; $IO ioctl 0x7ACB >/dev/null ;;
	00.00.01.00.00) order="$order card"; $IO ioctl 0x7AC6 >/dev/null ;;
	01.00.00.00.00) order="$order local"; $IO ioctl 0x7A81 >/dev/null ;;
	*) order="$order ?$t"; break ;;
	esac
	[ ${#order} -lt 100 ] || break
done
expect_eq "events in the demultiplexer's order" " ehsa card local" "$order"
expect_eq "an event not yet reported is not cleared" "1 0" \
	"$(reg pavlin 0xc4 0xffffff5f >/dev/null; irq; $IO ioctl 0x7ACB >/dev/null; $IO poll /dev/cpld) $($IO ioctl 0x80057AD8 >/dev/null; $IO ioctl 0x7ACB >/dev/null; $IO poll /dev/cpld)"

# ---- the command set ----
# Restored before every case.
base="0x00=0x01020304,0x04=0,0x08=0x00008059,0x10=0,0x18=0,0x1c=0,0x20=0,0x24=0,0x28=0,0x2c=0,0x7c=0,0x80=0,0x88=0,0x8c=0,0x90=0,0x98=0x30,0x9c=0,0xa0=0,0xa4=0,0xa8=0,0xc4=0xffffffff,0xd0=0,0xd4=0xffffffff,0xe0=0,0x1f008=0,orlen:0x00=0,orlen:0x08=0"
# NAME|PRESETS|COMMAND ARGS|OUTPUT|REGISTERS AFTER
fails=""
cmd_table "$IO" <<'CMDS'
Orlen version|orlen:0x00=0x11223344|ioctl 0x80047A75|44 33 22 11|-
EHSA control enable|-|ioctl 0x7A76 0x2f|0|0x7c=0x0000301c
EHSA control enable: alert only|0x7c=0xffff0000|ioctl 0x7A76 0x20|0|0x7c=0x00002000
EHSA control disable|0x7c=0x17fff|ioctl 0x7A77 0x3f|0|0x7c=0x00000fe3
supply interrupt enable|0x2c=0xff|ioctl 0x7A7D 0x0f|0|0x2c=0x000000f0
supply interrupt disable|-|ioctl 0x7A7E 0x300|0|0x2c=0x00000300
local clear|0x10=0x2|ioctl 0x7A81|0|0x10=0x00000032
local enable|-|ioctl 0x7A82 0x2000|0|0xd4=0xffffdfff
local enable without bit 13|-|ioctl 0x7A82 0x1000|0|0xd4=0xffffffff
local disable|0xd4=0|ioctl 0x7A83 0x2000|0|0xd4=0x00002000
local status: USB in|0xc4=0xffffdfff|rec 0x7A84 4|01 01 00 01|-
local status: nothing pending|0x10=0x4|rec 0x7A84 4|00 00 00 00|-
optics: present, port 0|0xa0=0x1a|rec 0x7A85 16 00 00 01 00|00 00 01 00 01 $(z 11)|-
optics: all, port 1|0xa8=0x1a|rec 0x7A85 16 01 00 08 00 00 00 00 00 00 aa bb cc|01 00 08 00 01 01 00 01 01 aa bb cc 1a 00 00 00|-
optics: rx loss only|0xa0=0x2|rec 0x7A85 16 00 00 02 00|00 00 02 00 00 01 $(z 10)|-
optics: tx disable set|0xa0=0x1a|rec 0x7A85 16 00 00 04 00 00 00 01|00 00 04 00 00 00 01 $(z 9)|0xa0=0x0000001e
optics: power off, port 1|0xa8=0x1a|rec 0x7A85 16 01 00 07 00|01 00 07 00 $(z 12)|0xa8=0x0000000a
optics: bad operation|-|rec 0x7A85 16 02 00 09 00|E14|-
mgmt LED op 2 port 1|0x18=0xf000|rec 0x7A86 8 01 00 02 00|01 00 02 00 00 00 00 00|0x18=0x00003000
mgmt LED op 2 port 0|-|rec 0x7A86 8 00 00 02 00|00 00 02 00 00 00 00 00|0x18=0x00000600
mgmt LED op 0 port 0|0x18=0xfff|rec 0x7A86 8 00 00 00 00|00 $(z 7)|0x18=0x000001ff
mgmt LED op 5 read port 1|0x18=0x4000|rec 0x7A86 8 01 00 05 00|01 00 03 00 00 40 00 00|0x18=0x00004000
mgmt LED op 7 writes back|0x18=0x1234|rec 0x7A86 8 00 00 07 00|00 00 07 00 00 00 00 00|0x18=0x00001234
accepted 0x7A87|-|ioctl 0x7A87|0|-
accepted 0x7A8C|-|ioctl 0x7A8C|0|-
accepted 0x7A8D|-|ioctl 0x7A8D|0|-
accepted 0x7A8F|-|ioctl 0x7A8F|0|-
accepted 0x80087A8B|-|ioctl 0x80087A8B 11|11 $(z 7)|-
accepted 0x810C7AE9|-|ioctl 0x810C7AE9 22|22 $(z 267)|-
never defined 0x7A88|-|ioctl 0x7A88|E14|-
unknown number 0xF0|-|ioctl 0x7AF0|E14|-
type P refused|-|ioctl 0x5080|E25|-
number 0x6A refused|-|ioctl 0x7A6A|E25|-
line card test: both clear|-|rec 0x7A9B 1 02|01|-
line card test: insert set|0x88=0x40|rec 0x7A9B 1 02|00|-
line card test: card 4 refused|-|rec 0x7A9B 1 04|E22|-
line card test: card 200 refused|-|rec 0x7A9B 1 c8|E22|-
line card ack|-|ioctl 0x7A9C 1|0|0x88=0x00000220
line card ack: card 9 refused|-|ioctl 0x7A9C 9|E22|0x88=0x00000000
line card ack: card 40 refused|-|ioctl 0x7A9C 40|E22|0x88=0x00000000
global unmask|0xd0=5|ioctl 0x7A9F|0|0xd0=0x00000000
global mask|-|ioctl 0x7AA0|0|0xd0=0x00000001
LED field 0 code 2, 16-bit write|0x18=0xffff0000|ioctl 0x7AB8 2|0|0x18=0x00000006
LED field 1 code 1|-|ioctl 0x7AB9 1|0|0x18=0x00000010
LED field 2 code 3|0x18=0x1ff|ioctl 0x7ABA 3|0|0x18=0x0000013f
LED field 0 other code|0x18=0x7|ioctl 0x7AB8 9|0|0x18=0x00000000
beacon on|-|ioctl 0x7ABC|0|0x20=0x00000002
beacon off|0x20=0x7|ioctl 0x7ABD|0|0x20=0x00000004
console to RJ45|0x10=0x6|ioctl 0x7ABF 1|0|0x10=0x00000004
console to mini-USB|-|ioctl 0x7ABF 0|0|0x10=0x00000002
chassis clear|0x28=0x5|ioctl 0x7AC1 0x3|0|0x28=0x00000003
chassis enable|-|ioctl 0x7AC3 3|0|0xd4=0xfffffffa
chassis disable|0xd4=0|ioctl 0x7AC4 2|0|0xd4=0x00000004
card clear with nothing queued|-|ioctl 0x7AC6|0|-
card enable|-|ioctl 0x7AC8 0x1800|0|0xd4=0xffffe7ff
card disable|-|ioctl 0x7AC9 0x1010|0|0xa4=0x00001010
EHSA clear with nothing queued|-|ioctl 0x7ACB|0|-
EHSA interrupt enable|0xc4=0xffffff5f|ioctl 0x7ACD 0x9|0|0xc4=0xffffffdf,0xd4=0xffffff5f
EHSA interrupt disable|0xd4=0|ioctl 0x7ACE 0xf|0|0xd4=0x000001e0
pseudo OIR insert, no remote|0xe0=0xf|ioctl 0x7ADB 0x3|0|0xe0=0x0000000c
pseudo OIR remove, no remote|-|ioctl 0x7ADC 0x5|0|0xe0=0x00000005
remote information, no remote|-|rec 0x7ADD 60|E1|-
console mirror on|0x9c=0x1|ioctl 0x7ADE 1|0|0x9c=0x00db0011
console mirror off|0x9c=0xffff00ff|ioctl 0x7ADE 0|0|0x9c=0x00db0025
TAM window present|-|rec 0x7AF2 4|01 00 00 00|-
TAM window absent|0x08=0x59|rec 0x7AF2 4|00 00 00 00|-
chassis type 6|-|ioctl 0x7AF3 6|0|-
chassis type 5 refused|-|ioctl 0x7AF3 5|E22|-
monitor status|0x80=0x6|rec 0x7AF5 2|01 01|-
monitor enable|0x80=0xffff0000|ioctl 0x7AF6 3|0|0x80=0x00000006
monitor disable|0x80=0x7|ioctl 0x7AF7 1|0|0x80=0x00000005
reset control clear|0x1c=0xffffffff|ioctl 0x7AF9 0xff|0|0x1c=0x0000ff81
reset control set|-|ioctl 0x7AFA 0xff|0|0x1c=0x0000007e
sub-interrupt enable|-|ioctl 0x7AFC 0x11|0|0xd4=0xffffffee
sub-interrupt disable|0xd4=0|ioctl 0x7AFD 0x11|0|0xd4=0x00000011
supervisor reset: this slot|-|ioctl 0x7AFE 0|0|0x8c=0x0000a51a,0x90=0x00000000
supervisor reset: the peer|-|ioctl 0x7AFE 1|0|0x8c=0x00000000,0x90=0x00000000,0x1f008=0x00000001
supervisor reset: slot 1 is this one|0x08=0x8159|ioctl 0x7AFE 1|0|0x8c=0x0000a51a
supervisor active take|0xc4=0xffffff7f,0xd4=0|rec 0x7AFF 4|01 00 00 00|0xd4=0x00000080,0xc4=0xffffffff
supervisor active take: masked|0xc4=0xffffff7f,0xd4=0x80|rec 0x7AFF 4|00 00 00 00|0xc4=0xffffff7f
release fan source|0xc4=0xfffffffe|ioctl 0x40047A94 00 00 00 00|00 00 00 00|0xc4=0xffffffff
release: other value does nothing|0xc4=0xfffffffe|ioctl 0x40047A94 01|01 00 00 00|0xc4=0xfffffffe
scratch write, no remote|-|ioctl 0x40087AE0 44 33 22 11 88 77 66 55|44 33 22 11 88 77 66 55|0x04=0x11223344
beacon status|0x20=0x2|ioctl 0x80027ABB|00 01|-
chassis mask status|0xd4=0x4|ioctl 0x80027AC2|00 01|-
LED status, fourth byte kept|0x18=0x112|ioctl 0x80047A8E 00 00 00 aa|01 01 03 aa|-
board type|0x08=0x8159|ioctl 0x80047AD9|59 81 00 00|-
Orlen id|orlen:0x08=0xdeadbeef|ioctl 0x80047ADA|ef be ad de|-
status: slot|0x08=0x8159|ioctl 0x80057A85|00 00 00 00 01|-
EHSA mask status, fifth byte kept|0xd4=0x140|ioctl 0x80057ACC 00 00 00 00 aa|00 01 00 01 aa|-
reset control status|0x1c=0x0a|ioctl 0x80067AFB|01 00 01 00 00 00|-
pseudo OIR register, bytes 4-7 kept|0xe0=0x12345678|ioctl 0x80087ACF 00 00 00 00 aa bb cc dd|78 56 34 12 aa bb cc dd|-
scratch read, no remote|0x04=0x11223344|ioctl 0x80087ADF ff ff ff ff ff ff ff ff|44 33 22 11 00 00 00 00|-
CP status: peer active, slot 0|0x7c=0x800|ioctl 0x800F7A86|00 00 00 00 01 00 01 $(z 8)|-
CP status: both active|0x7c=0xc00|ioctl 0x800F7A86|$(z 15)|-
CP status: local active, slot 1|0x7c=0x400,0x08=0x8159|ioctl 0x800F7A86|00 00 00 00 01 00 01 $(z 8)|-
CP status: peer active, slot 1|0x7c=0x800,0x08=0x8159|ioctl 0x800F7A86|$(z 15)|-
EHSA control status acks remote OIR|0x7c=0x1|ioctl 0x800F7AD0|$(z 13) 01 00|0x7c=0x00000000
EHSA control status|0x7c=0x4400|ioctl 0x800F7AD0|00 00 00 01 $(z 10) 01|0x7c=0x00004400
EHSA current event, queue empty|0x7c=0x1|ioctl 0x800F7AD1|$(z 15)|0x7c=0x00000001
supply 0 status|0x24=0x600,0x28=0x154|ioctl 0x80107AF4 00 00 00 00 $(z 8) 11 22 33 44|00 00 00 00 01 01 01 01 01 00 01 01 11 22 33 44|-
supply 2 status|0x24=0x04000000,0x28=0x4000|ioctl 0x80107AF4 02 00 00 00 ff ff ff ff ff ff ff ff|02 00 00 00 01 00 01 01 00 00 00 00 00 00 00 00|-
supply 7: zero flags|0x24=0xffffffff|ioctl 0x80107AF4 07 00 00 00 ff ff ff ff ff ff ff ff 11 22 33 44|07 00 00 00 $(z 8) 11 22 33 44|-
line-card mask status|0xa4=0x1111|ioctl 0x80127AC7|00 01 01 01 00 00 00 01 01 01 00 00 00 01 01 01 00 00|-
version|0x00=0x19283746|ioctl 0x80147A81|46 25 1c 13 01 00 00 00 00 00 00 00 55 00 00 00 00 00 00 00|-
supply mask status|0x2c=0x00000101|ioctl 0x80247A7B|01 00 00 00 00 01 $(z 30)|-
chassis status|0x98=0x32,0xc4=0xfffffffd,0x24=0x600,0x28=0x154|ioctl 0x802C7AC0|01 00 01 01 01 01 01 01 00 01 01 00 00 00 01 $(z 8) 01 $(z 8) 01 $(z 7) 54 01 00 00|-
card status: slot 0 alone|0x88=0xffff|ioctl 0x80307AC5|$(z 8) 01 00 00 00 00 01 $(z 18) 01 $(z 15)|-
card status: card 0 inserted, peer present|0x7c=0x200,0x88=0xffef|ioctl 0x80307AC5|01 $(z 7) 01 00 01 00 00 01 00 00 01 00 01 $(z 13) 01 01 $(z 14)|-
card status: card 2 detect and remove|0x88=0xfbfb|ioctl 0x80307AC5|01 $(z 7) 01 00 00 00 00 01 $(z 14) 01 00 00 00 01 00 01 $(z 13)|-
CMDS
expect_eq "every command: registers, records, errors" "" "$fails"
check "invalid management operation logged" logged cmd1 "Invalid operation 9 on management port 2"
check "chassis type 6 logged" logged cmd1 "Chassis type set to 0x6 with 6 slots"
check "the line card out of range logged" logged cmd1 "Invalid line card 4"

# The Orlen FPGA's address is its BAR's start.
ores=$(for d in /sys/bus/pci/devices/*; do
	[ "$(cat $d/vendor):$(cat $d/device)" = 0x1e3d:0x6992 ] && head -1 $d/resource; done)
oaddr=$(printf '%08x' $(( $(echo $ores | cut -d' ' -f1) & 0xffffffff )))
expect_eq "Orlen FPGA address" "${oaddr:6:2} ${oaddr:4:2} ${oaddr:2:2} ${oaddr:0:2}" "$($IO ioctl 0x80047AD4)"

# Reset reason from the Orlen FPGA: taken once, the snapshot kept.
reg orlen 0x14 0x48 >/dev/null
expect_eq "reset reason: bit 6 before bit 3" "0c 00 00 00" "$($IO ioctl 0x80047A82)"
reg orlen 0x14 0x1 >/dev/null
expect_eq "reset reason: the snapshot after the first call" "0c 00 00 00 CpuCatastrophicError" \
	"$($IO ioctl 0x80047A82) $(cat $P/reset_reason_str)"

# Permission, a bad pointer and records at the edge of a page.
setregs "$base"
fails=""
for c in 0x80047A75 0x7A76 0x7AF3 0x80307AC5 0x40087AE0 0x80117ACA 0x7AF0; do
	got=$($IO nocap $c)
	[ "$got" = E1 ] || fails="$fails [$c: $got]"
done
expect_eq "commands need CAP_SYS_ADMIN" "" "$fails"
# CMD SIZE: the record ending at the hole, then one byte further
fails=""
while read -r c size want; do
	[ -n "$c" ] || continue
	setregs "$base"
	got=$($IO edge $c $size)
	[ "$got" = "$want" ] || fails="$fails [$c: $got]"
	got=$($IO badptr $c)
	[ "$got" = E14 ] || fails="$fails [$c badptr: $got]"
done <<'EDGE'
0x80047A75 4 0 E14
0x80147A81 20 0 E14
0x80057A85 5 0 E14
0x800F7A86 15 0 E14
0x800F7AD0 15 0 E14
0x80117ACA 17 0 E14
0x80127AC7 18 0 E14
0x80247A7B 36 0 E14
0x802C7AC0 44 0 E14
0x80307AC5 48 0 E14
0x80107AF4 16 0 E14
0x40087AE0 8 0 E14
0x80087ADF 8 0 E14
0x80087ACF 8 0 0
0x80047A8E 4 0 0
0x80057ACC 5 0 0
0x00007A84 4 0 E14
EDGE
expect_eq "records at the end of a page: no more than their size is copied" "" "$fails"
setregs "$base"

# ---- EHSA interrupt status: the virtual word and the live bits ----
ehsaint() { $IO ioctl 0x80117ACA; }
reg pavlin 0x7c 0x2401 >/dev/null
expect_eq "the record is 17 bytes; the live remote OIR is not acknowledged here" \
	"$(z 17) 0x00002401" "$(ehsaint) $(reg pavlin 0x7c)"
$IO ioctl 0x40017A97 ff >/dev/null; $IO ioctl 0x7A99 6 >/dev/null; $IO ioctl 0x7ACF 3 >/dev/null
expect_eq "link state, peer state (two bits), own state" \
	"00 00 00 00 01 00 01 00 02 00 00 03 00 00 00 00 00" "$(ehsaint)"
$IO ioctl 0x40017A97 00 >/dev/null; $IO ioctl 0x7A99 0 >/dev/null; $IO ioctl 0x7ACF 0 >/dev/null
expect_eq "and cleared again" "$(z 17)" "$(ehsaint)"
setregs "$base"

# ---- ready flags and the chassis table ----
rdy() { $IO ioctl 0x80307AC5 | cut -d' ' -f10-18; }
cards() { $IO ioctl 0x80307AC5 | cut -d' ' -f43-48; }
expect_eq "ready set 0x3F, slot 0, no peer: slot 0 flags and ME_SET" \
	"01 00 00 01 01 01 00 00 0x00000002" "$($IO ioctl 0x7A9D 0x3f >/dev/null; rdy | cut -d' ' -f1-8) $(reg pavlin 0x80)"
reg pavlin 0x7c 0x200 >/dev/null
expect_eq "with the peer present both slots" \
	"01 01 01 01 01 01 01 01 01" "$($IO ioctl 0x7A9D 0x3f >/dev/null; rdy)"
expect_eq "ready clear 0x15 clears slot 0" \
	"00 01 01 00 01 00 01 01 01" "$($IO ioctl 0x7A9E 0x15 >/dev/null; rdy)"
$IO ioctl 0x7A9E 0x3f >/dev/null
expect_eq "ready set 0x300 with the chassis selected earlier: cards 0 and 1" "01 01 00 00 00 00" \
	"$($IO ioctl 0x7A9D 0x300 >/dev/null; cards)"
expect_eq "ready clear 0x100: card 0" "00 01 00 00 00 00" "$($IO ioctl 0x7A9E 0x100 >/dev/null; cards)"
expect_eq "bits 6, 7, 10, 11 name line-card slots: nothing" "00 01 00 00 00 00" \
	"$($IO ioctl 0x7A9D 0xcc0 >/dev/null; cards)"
$IO ioctl 0x7A9E 0xfff >/dev/null
setregs "$base"

# ---- the exports ----
check "caller of the exports loads" insmod /modules/varrow_caller.ko
VC=$DBG/varrow_caller
reg pavlin 0x7c 0x400 >/dev/null
expect_eq "ami_active_sup follows 0x7C bit 10" "1 0" \
	"$(cat $VC/active_sup) $(reg pavlin 0x7c 0x800 >/dev/null; cat $VC/active_sup)"
expect_eq "kelvo_cpld_read and _write reach the Pavlin FPGA" "0x01020304 0x00005a5a" \
	"$(echo 0 > $VC/pavlin_reg; cat $VC/pavlin_reg) $(echo 4 5a5a > $VC/pavlin_reg; reg pavlin 4)"
expect_eq "the Orlen mapping under its three names" "0xcafe0001 0x00000077" \
	"$(reg orlen 0 0xcafe0001 >/dev/null; echo 0 > $VC/orlen_reg; cat $VC/orlen_reg) $(echo 10 77 > $VC/orlen_reg; reg orlen 0x10)"
check "caller unloads" rmmod varrow_caller
setregs "$base"

# ---- the remote Pavlin FPGA ----
new rpav
reg rpav 0x00 0x19283746 >/dev/null
rdrv=none
for d in /sys/bus/pci/devices/*; do
	[ "$(cat $d/vendor):$(cat $d/device)" = 0x1e3d:0x6994 ] || continue
	[ -e $d/driver ] && rdrv=$(basename $(readlink $d/driver)) || rdrv=unbound
done
expect_eq "the remote Pavlin FPGA is there and no driver binds it" "unbound" "$rdrv"
expect_eq "remote information: zeros, then the version (every byte BCD)" \
	"$(z 40) 2e 25 1c 13 01 00 00 00 00 00 00 00 55 00 00 00 00 00 00 00" "$($IO rec 0x7ADD 60)"
setregs "0x7c=0x200,0xe0=0,rpav:0xe0=0x100,rpav:0x04=0"
expect_eq "scratch write with the peer: both" "0x11223344 0x55667788" \
	"$($IO ioctl 0x40087AE0 44 33 22 11 88 77 66 55 >/dev/null; reg pavlin 0x04) $(reg rpav 0x04)"
expect_eq "scratch read with the peer: both" "44 33 22 11 88 77 66 55" "$($IO ioctl 0x80087ADF)"
expect_eq "pseudo OIR remove with the peer: both supervisors" "0x00000003 0x00000103" \
	"$($IO ioctl 0x7ADC 3 >/dev/null; reg pavlin 0xe0) $(reg rpav 0xe0)"
expect_eq "and insert" "0x00000002 0x00000102" \
	"$($IO ioctl 0x7ADB 1 >/dev/null; reg pavlin 0xe0) $(reg rpav 0xe0)"
reg pavlin 0x7c 0 >/dev/null
expect_eq "peer not present: the local registers only" "0x00000006 0x00000102 44 33 22 11 00 00 00 00" \
	"$($IO ioctl 0x7ADC 4 >/dev/null; reg pavlin 0xe0) $(reg rpav 0xe0) $($IO ioctl 0x80087ADF)"
del rpav
expect_eq "remote information without the device" "E1" "$($IO rec 0x7ADD 60)"

# A remote BAR that does not reach a register a command uses is refused,
# before anything changes; the commands whose registers it holds work.
echo "rpav varrow-rpav bar0=64" > $SB/new_device
setregs "0x7c=0x200,0xe0=0,rpav:0x04=0"
mark rsmall
expect_eq "pseudo OIR with a 64-byte remote BAR: refused, the local register unchanged" "E1 0x00000000" \
	"$($IO ioctl 0x7ADC 3) $(reg pavlin 0xe0)"
check "and logged" logged rsmall "remote PAVLIN BAR 0 too small"
expect_eq "the scratch registers (0x04) are reached" "0x55667788" \
	"$($IO ioctl 0x40087AE0 44 33 22 11 88 77 66 55 >/dev/null; reg rpav 0x04)"
setregs "$base"
del rpav

# The same FPGA with BAR 0 left unassigned: the kernel assigns memory
# BARs only above the top of RAM and the board's window lies below it, so
# here the assignment fails; the command says so and holds nothing.
new rpav rpav-unset
rbar() { for d in /sys/bus/pci/devices/*; do
	[ "$(cat $d/vendor):$(cat $d/device)" = 0x1e3d:0x6994 ] && head -1 $d/resource; done; }
expect_eq "firmware left the BAR unassigned" "0x0000000000000000" "$(rbar | cut -d' ' -f1)"
reg pavlin 0x7c 0x200 >/dev/null; reg pavlin 0xe0 0 >/dev/null
mark unset
expect_eq "scratch write: the local word written, the remote refused" "E1 0x0000abcd" \
	"$($IO ioctl 0x40087AE0 cd ab 00 00 01 00 00 00) $(reg pavlin 0x04)"
check "the failed assignment logged" logged unset "Failed to assign resource to map remote"
expect_eq "pseudo OIR changes nothing when the remote cannot be mapped" "E1 0x00000000" \
	"$($IO ioctl 0x7ADC 3) $(reg pavlin 0xe0)"
expect_eq "remote information refused, no regions held" "E1 0" \
	"$($IO rec 0x7ADD 60) $(grep -c remote_cpldpcie /proc/iomem)"
reg pavlin 0x7c 0 >/dev/null
del rpav

# ---- the armed operations ----
reg pavlin 0x1f004 0 >/dev/null; reg orlen 0x1f200 0 >/dev/null
store reg_sup_reset a51b
store reg_orlen_pwr_cycle c5c4
expect_eq "other words written to the reset and power-cycle registers do nothing" \
	"0x0000a51b 0x00000000 0x0000c5c4 0x00000000" "$(reg pavlin 0x8c) $(reg pavlin 0x1f004) $(reg orlen 0x20) $(reg orlen 0x1f200)"
reg orlen 0x12000 0x12345600 >/dev/null; reg pavlin 0x10 0x2 >/dev/null
mark iap
$IO ioctl 0x7AB7 >/dev/null
expect_eq "IAP trigger: console to RJ45, TAM 0x3A, then the armed reset" "0x00000000 0x1234563a 0x0000a51a 0x00000001" \
	"$(reg pavlin 0x10) $(reg orlen 0x12000) $(reg pavlin 0x8c) $(reg pavlin 0x1f004)"
check "logged" logged iap "FPGA exit IAP Trigger code"
mark pwr
$IO ioctl 0x7AB6 >/dev/null
expect_eq "power cycle: the armed word once" "0x0000c5c5 0x00000001" "$(reg orlen 0x20) $(reg orlen 0x1f200)"
check "logged" logged pwr "FPGA exit power cycle code"
mark self
$IO ioctl 0x7A7A >/dev/null
expect_eq "self reset: the armed word" "0x0000a51a 0x00000002" "$(reg pavlin 0x8c) $(reg pavlin 0x1f004)"
check "logged" logged self "FPGA exit Sup Self reset code"

# ---- a sleeping command holds up no other command ----
# The self reset sleeps 3 s before it arms the reset.  While it sleeps
# (its caller waits in msleep), another process fetches and acknowledges
# an event: both commands return while the self reset still sleeps.
reg pavlin 0xd4 0 >/dev/null; reg pavlin 0x7c 0x0401 >/dev/null; reg pavlin 0xc4 0xffffff5f >/dev/null
irq
reg pavlin 0x1f004 0 >/dev/null
expect_eq "during the self reset: event type fetched, event acknowledged" "00 00 00 01 00 0 inside" \
	"$($IO during 0x7A7A 0x80057AD8 0x7ACB)"
expect_eq "the event is gone; the reset was armed once the sleep ended" "0 0x00000001" \
	"$($IO poll /dev/cpld) $(reg pavlin 0x1f004)"

# ---- panic and reboot hand-over ----
check "panic/reboot notifier helper loads" insmod /modules/cpld_notify.ko
N=$DBG/cpld_notify
fails=""
n=0
while read -r chain ehsa mon bypass want_ehsa want_mon pulses; do
	[ -n "$chain" ] || continue
	n=$((n + 1))
	reg pavlin 0x7c $ehsa >/dev/null; reg pavlin 0x80 $mon >/dev/null
	before=$(( $(reg pavlin 0x1f000) ))
	echo $bypass > $N/bypass
	mark "hand$n"
	echo $chain > $N/fire
	echo 0 > $N/bypass
	got="$(reg pavlin 0x7c) $(reg pavlin 0x80) $(( $(reg pavlin 0x1f000) - before ))"
	[ "$got" = "$want_ehsa $want_mon $pulses" ] || fails="$fails [$n $chain: $got]"
	logged hand$n "cpld_notify: $chain: rp_ehsa_control_status: $(printf %08X $want_ehsa)" ||
		fails="$fails [$n: logger saw another EHSA value]"
done <<'HANDOVER'
reboot 0x0410 0x6 0 0x00000400 0x00000004 0
panic 0x0410 0x6 0 0x00000400 0x00000004 0
reboot 0x0010 0x2 0 0x00000000 0x00000000 1
panic 0x1010 0x2 0 0x00000000 0x00000000 1
reboot 0x0010 0x0 0 0x00000000 0x00000000 0
reboot 0x0010 0x2 0x5AFEB007 0x00000010 0x00000002 0
HANDOVER
expect_eq "ME_SET (0x80) and ME_CLAIM (0x7C) cleared, a ready standby pulses the peer, bypass leaves all" "" "$fails"
reg pavlin 0x7c 0 >/dev/null; reg pavlin 0x80 0 >/dev/null

# ---- unload with an event queued, load again ----
reg pavlin 0xd4 0 >/dev/null; reg pavlin 0xc4 0xffffdfff >/dev/null
irq
expect_eq "an event is queued" "1" "$($IO poll /dev/cpld)"
check "unloads with an event queued" unload
expect_eq "the interrupt is freed" "0" "$(grep -c cpld_msi /proc/interrupts)"
mark subtype
check "loads again with board code 0x0059 and a forced slot" sh -c \
	"echo '0 0x08 0x0059' > $SB/devices/pavlin/regs && insmod /modules/varrowctl.ko cpldslot=1"
expect_eq "board 0x0059: subtype known, no sbfpga, forced slot" "VARROW no 1" \
	"$(cat $P/board_subtype) $([ -e /sys/devices/platform/sbfpga ] && echo yes || echo no) $(cat $P/slot_number)"
check "unloads" unload
check "loads with board code 0x8060" sh -c "echo '0 0x08 0x8060' > $SB/devices/pavlin/regs && insmod /modules/varrowctl.ko"
expect_eq "unknown board: subtype UN, no sbfpga" "UN no" \
	"$(cat $P/board_subtype) $([ -e /sys/devices/platform/sbfpga ] && echo yes || echo no)"
check "Unknown Board Subtype logged" logged subtype "Unknown Board Subtype"
check "unloads" unload
reg pavlin 0x08 0x8059 >/dev/null

# ---- reset time from the Orlen fault tracer ----
# COUNTER MODE WORD0 WORD1 -> flash address register, shown time
fails=""
n=0
while read -r ctr mode w0 w1 addr want; do
	[ -n "$ctr" ] || continue
	n=$((n + 1))
	reg orlen 0x410 $ctr >/dev/null; reg orlen 0x1f0f0 $mode >/dev/null
	reg orlen 0x1f000 $w0 >/dev/null; reg orlen 0x1f004 $w1 >/dev/null
	reg orlen 0x610 0 >/dev/null
	mark "ft$n"
	load
	t=$(cat $P/reset_timestamp)
	got="$(reg orlen 0x610) $(reg orlen 0x608) $t"
	[ "$got" = "$addr 0x0000001f $want" ] || fails="$fails [$n: $got]"
	unload
done <<'FT'
0x400 0 0x005f5e00 0x00000100 0x03000400 1593835521
0x800021 0 0x005f5e00 0x00000100 0x03800001 1593835521
0x400 0 0x000000ff 0x00000100 0x03000400 1
0x400 1 0x005f5e00 0x00000100 0x03000400 1
0x400 2 0x005f5e00 0x00000100 0x03000400 1
FT
expect_eq "reset time: address with the read command, record check, failures give 1" "" "$fails"
check "reader that never finishes logged" logged ft4 "Max retries to read over"

check "notifier helper unloads" rmmod cpld_notify
check "model unloads" rmmod varrowmodel
del pavlin orlen
check "simboard unloads" rmmod simboard
