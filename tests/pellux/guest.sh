# pelluxctl (the route-processor framework with the Pellux board file)
# against the simulated board: the role of each function by its bus, for
# both bus layouts; the "cpld" mmap by physical address; the register
# files; the command set; the Skerry interrupt into a chassis event; the
# Ethernet sideband write.
. /tests/lib/tap.sh

RP=pellux RP_DEV=s
. /tests/lib/rpboard.sh
IO=./pellux_io

bar0() { awk '/^bar0:/ { print $2 }' $SB/devices/$1/info; }
pcidev() { echo /sys/bus/pci/devices/$(awk '/^pci:/ { print $2 }' $SB/devices/$1/info); }
drv() { l=$(readlink $(pcidev $1)/driver); if [ -n "$l" ]; then basename $l; else echo -; fi; }
# master DEV: the bus-master bit of the function's command register
master() { echo $(( 0x$(od -An -tx1 -j4 -N1 $(pcidev $1)/config | tr -d ' ') >> 2 & 1 )); }
# u32 CMD: a 4-byte read command's record as one number
u32() { set -- $($IO ioctl $1); printf '0x%x' $((0x$4$3$2$1)); }
# apply "dev:off:val,..." presets (or "-")
presets() {
	[ "$1" = - ] && return
	for p in $(echo "$1" | tr ',' ' '); do
		reg ${p%%:*} $(echo $p | cut -d: -f2) ${p##*:} >/dev/null
	done
}
# show "dev:off,..." raw registers as "dev:off:val,..." (or "-")
raws() {
	[ "$1" = - ] && { echo -; return; }
	out=""
	for p in $(echo "$1" | tr ',' ' '); do
		out="$out${out:+,}$p:$(reg ${p%%:*} ${p#*:})"
	done
	echo "$out"
}

check "simboard loads" insmod /modules/simboard.ko

# layout BB MEZZ ETH: create the five functions on those buses
layout() {
	echo "s pellux-skerry reg=0:0x0=0x00950101 reg=0:0x20014=0x55" > $SB/new_device &&
	echo "t pellux-bb bus=$1" > $SB/new_device &&
	echo "m pellux-mezz bus=$2 reg=0:0x0=0x4d000001" > $SB/new_device &&
	echo "e0 pellux-eth bus=$3" > $SB/new_device &&
	echo "e1 pellux-eth bus=$3" > $SB/new_device
}

for lay in "0x0b 0x0f 0x05" "0x2b 0x4f 0x25"; do
	set -- $lay
	check "layout $lay: functions created" layout $1 $2 $3
	mark "load-$1"
	check "layout $1: loads" load
	expect_eq "layout $1: the three blocks are bound, the Ethernet functions are not" \
		"cpldpcie cpldpcie cpldpcie - -" \
		"$(for d in s t m e0 e1; do
			a=$(awk '/^pci:/ { print $2 }' $SB/devices/$d/info)
			l=$(readlink /sys/bus/pci/devices/$a/driver)
			if [ -n "$l" ]; then basename $l; else echo -; fi
		   done | tr '\n' ' ' | sed 's/ $//')"
	expect_eq "layout $1: windows and sizes reported are the BARs of the role's bus" \
		"$(bar0 s) $(bar0 t) 0x1000 $(bar0 m) 0x1000" \
		"$(u32 0x80047AD4) $(u32 0x80047AD5) $(u32 0x80047ADA) $(u32 0x80047ADB) $(u32 0x80047ADC)"
	expect_eq "layout $1: Skerry file reads bus 1, Tamsin file the baseboard bus" \
		"00950101 tamsin_cp_version: 12345601" \
		"$(cat $P/reg_skerry_fpga_rev) $(cat $P/reg_tamsin_cp_version)"
	expect_eq "layout $1: identity from the baseboard board type 0x2A" "RP PELLUX-RP-A UN 0" \
		"$(cat $P/board_type) $(cat $P/board_subtype) $(cat $P/board_vtype) $(cat $P/slot_number)"
	expect_eq "layout $1: ASIC temperatures cleared at the Skerry probe" "0x00000000" "$(reg s 0x20014)"
	expect_eq "layout $1: bus mastering on the Skerry and baseboard functions, not the mezzanine" \
		"1 1 0" "$(master s) $(master t) $(master m)"

	# mmap by physical address: BAR start + offset, length; value or error
	S=$(( $(bar0 s) )); T=$(( $(bar0 t) )); M=$(( $(bar0 m) )); E=$(( $(bar0 e0) ))
	reg t 0 0x7a000001 >/dev/null
	reg s 0x1000 0x5e000002 >/dev/null
	fails=""
	while read -r base off len want; do
		[ -n "$base" ] || continue
		eval "b=\$$base"
		got=$($IO mmap /dev/cpld $len $((b + off)))
		[ "$got" = "$want" ] || fails="$fails [$base+$off $len: $got]"
	done <<EOF
T 0 4096 0x7a000001
M 0 4096 0x4d000001
S 0 4096 0x00950101
S 4096 4096 0x5e000002
S 0x3f000 4096 0x00000000
S 0x3f000 2049 0x00000000
S -4096 4096 E22
M 4096 4096 E22
E 0 4096 E22
T 0 8192 E19
S 0 8192 E19
EOF
	expect_eq "layout $1: mmap inside one of the three BARs only; never longer than the baseboard BAR" "" "$fails"
	# a store through a shared mapping reaches the register; a private
	# mapping, whose stores would land in a copy, is refused
	fails=""
	mapstore_table $IO <<EOF
cpld 4096 $T shared 0x04 t 0x04 0xdeadbeef 0xdeadbeef
cpld 4096 $T private 0x04 t 0x04 E22 0x11223344
cpld 4096 $T private-ro 0x04 t 0x04 E22 0x11223344
cpld 4096 $((S + 4096)) shared 0x10 s 0x1010 0xdeadbeef 0xdeadbeef
cpld 4096 $((S + 4096)) private 0x10 s 0x1010 E22 0x11223344
EOF
	expect_eq "layout $1: shared maps store into the registers; private maps refused with EINVAL" "" "$fails"

	# Ethernet sideband write into slot 0 (function 0) and slot 1
	for d in e0 e1; do reg $d 0x11148 0 >/dev/null; reg $d 0x11144 0 >/dev/null; done
	expect_eq "layout $1: sideband write, port 0 then port 1" \
		"00 00 00 00 01 00 00 00 0x80000400 0x0000420c 0x80000400 0x0000820c" \
		"$($IO ioctl 0x80047ADD 00) $($IO ioctl 0x80047ADD 01) $(reg e0 0x11148) $(reg e0 0x11144) $(reg e1 0x11148) $(reg e1 0x11144)"
	check "layout $1: unloads" unload
	del s t m e0 e1
done

# ---- one layout for the rest ----
layout 0x0b 0x0f 0x05
load

# ---- register files ----
expect_eq "147 files of the board: 48 Tamsin, 84 Skerry, 15 common" "147" \
	"$(ls $P | grep -v -e '^uevent$' -e '^driver' -e '^power$' -e '^subsystem$' -e '^modalias$' -e '^driver_override$' | wc -l)"
bad=""
for f in sbfpga tbfpga cf9_trigger epoch_timestamp; do
	[ -e /dev/$f ] || [ -e $P/$f ] && bad="$bad $f"
done
expect_eq "no SB FPGA services on this board" "" "$bad"

# FILE TEXT DEV OFF PRESET STORE-RESULT RAW-AFTER SHOWN
fails=""
while read -r f text dev off pre rc want show; do
	[ -n "$f" ] || continue
	reg $dev $off $pre >/dev/null
	if store "$f" "$text"; then got=ok; else got=err; fi
	got="$got $(reg $dev $off) $(cat $P/$f | tr ' ' '_')"
	[ "$got" = "$rc $want $show" ] || fails="$fails [$f '$text': $got]"
done <<'STORES'
reg_tamsin_time_control abcd t 0x07c 0 ok 0x0000abcd tamsin_time_control:_0000ABCD
reg_tamsin_fpga_scratch zz t 0x004 0x1234 ok 0x00000000 tamsin_fpga_scratch:_00000000
reg_tamsin_cp_version 1 t 0x000 0x01020304 err 0x01020304 tamsin_cp_version:_01020304
reg_tamsin_sem_err_inj_cmd 0x10 t 0x214 0 ok 0x00000010 00000010
reg_skerry_fan2_led 3 s 0x538 0xffffffff ok 0xfffffeff 3
reg_skerry_fan2_led 1f s 0x538 0 ok 0x000001c0 7
reg_skerry_fan5_led 5 s 0x538 0 ok 0x00028000 5
reg_skerry_sys_psu_led 2 s 0x03c 0x00000fff ok 0x00002fff 2
reg_skerry_debug_led 1 s 0x03c 0 ok 0x00000040 1
reg_temp_asic0_5 1ff s 0x20014 0xffffff00 ok 0x000000ff 000000FF
reg_temp_asic0_11 42 s 0x2002c 0 ok 0x00000042 00000042
reg_skerry_fan_board_temp 1 s 0x504 0xfff60000 err 0xfff60000 -10
reg_skerry_fan3_presence 1 s 0x504 0x00000008 err 0x00000008 1
reg_skerry_fan_presence_change 3f s 0x504 0 ok 0x00000fc0 0000003F
reg_skerry_fan4_tach_out 1 s 0x524 0x03ff0000 err 0x03ff0000 1023
reg_skerry_fan_fault_status 1 s 0x540 0xffffffff err 0xffffffff 00000FFF
reg_skerry_fan5_pwm 1 s 0x54c 0x0000ab00 err 0x0000ab00 171
reg_skerry_secureboot_status4 1 s 0x210 0x00c0ffee err 0x00c0ffee skerry_secureboot_status4:_00C0FFEE
reg_skerry_cpu_boot_ctrl 0x200 s 0x200 0 ok 0x00000200 skerry_cpu_boot_ctrl:_00000200
reg_skerry_irq_mask 3000060 s 0x044 0 ok 0x03000060 03000060
dual_boot_spi_primary_sel 1 s 0x200 0x00020000 ok 0x001a0000 1
dual_boot_spi_primary_sel 0 s 0x200 0x00100000 ok 0x00080000 0
STORES
expect_eq "register stores and shows" "" "$fails"

# every writable field: a store stays inside it, the neighbours keep their bits
fails=""
field_table <<'FIELDS'
reg_skerry_sys_led s 0x03c 2 0
reg_skerry_sys_beacon_led s 0x03c 4 3
reg_skerry_power_debug_led s 0x03c 5 5
reg_skerry_debug_led s 0x03c 6 6
reg_skerry_cpu_fpga_heartbeat_led s 0x03c 7 7
reg_skerry_sata_stat_led s 0x03c 8 8
reg_skerry_sys_fan_led s 0x03c 11 9
reg_skerry_sys_psu_led s 0x03c 14 12
reg_skerry_cpu_i2c4_req s 0x050 0 0
reg_skerry_baud_control s 0x304 0 0
reg_skerry_jtag_switch_control s 0x310 0 0
reg_skerry_online_cpld_jtag s 0x344 0 0
reg_skerry_fan_control_mode s 0x500 0 0
reg_skerry_fan_mon_mode s 0x500 1 1
reg_skerry_fan_curve_wr_en s 0x500 2 2
reg_skerry_fan_mux_control s 0x500 3 3
reg_skerry_cpu_i2c2_req s 0x500 16 16
reg_skerry_fan_presence_change s 0x504 11 6
reg_skerry_fan_pwm_manual s 0x508 7 0
reg_skerry_fan_tach_in_threshold s 0x510 9 0
reg_skerry_fan_tach_out_threshold s 0x510 25 16
reg_skerry_fan0_led s 0x538 2 0
reg_skerry_fan1_led s 0x538 5 3
reg_skerry_fan2_led s 0x538 8 6
reg_skerry_fan3_led s 0x538 11 9
reg_skerry_fan4_led s 0x538 14 12
reg_skerry_fan5_led s 0x538 17 15
FIELDS
expect_eq "field stores never reach the neighbouring fields" "" "$fails"
reg s 0x64 0xabc >/dev/null
expect_eq "bios protection without newline, constant card status, zero files" \
	"0xabc|rp_cardint_status: 00040c00|rp_locint_status: 00000000|EXTUSBPORTSWAP=no" \
	"$(cat $P/reg_skerry_bios_prot_ctrl)|$(cat $P/reg_rp_cardint_status)|$(cat $P/reg_rp_locint_status)|$(cat $P/platform_udev_extra_envs)"

# ---- commands ----
Z20="00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
# CMD ARG PRESETS OUTPUT REGISTERS-AFTER (spaces in OUTPUT as _)
fails=""
while read -r cmd arg pre want post; do
	[ -n "$cmd" ] || continue
	presets "$pre"
	out=$($IO ioctl $cmd $(echo $arg | tr ',' ' ' | sed 's/^-$//') | tr ' ' '_')
	got="$out $(raws "$(echo "$post" | sed 's/:[^:,]*\(,\|$\)/\1/g')")"
	[ "$got" = "$want $post" ] || fails="$fails [$cmd $arg: $got]"
done <<EOF
0x80147A81 - t:0x0:0x12345601 01_38_22_0c_01_00_00_00_00_00_00_00_61_00_00_00_00_00_00_00 -
0x80057A85 - - 00_00_00_00_00 -
0x800F7A86 ff,ff - 00_00_00_00_00_00_00_00_00_00_00_00_00_00_00 -
0x80087A8B aa,bb,cc,dd,ee,ff,11,22 - aa_bb_cc_dd_ee_ff_11_22 -
0x00007A87 1 - 0 -
0x80047A8E - t:0x1c:0x6 02_00_00_00 -
0x80047A8E - t:0x1c:0x2 03_00_00_00 -
0x80047A8E - t:0x1c:0x5 00_00_00_00 -
0x00007A8F 1 t:0x1c:0xffff0403 0 t:0x1c:0x00000404
0x00007A8F 5 t:0x1c:0x407 0 t:0x1c:0x00000400
0x40027AB4 - t:0x1c:0x1 00_00 t:0x1c:0x00000401
0x40027ACE - t:0x1c:0x405 00_01 -
0x40027AB5 - t:0x1c:0x405 00_00 t:0x1c:0x00000005
0x00007AB6 5 s:0x30:0x201,s:0x20:0 0 s:0x30:0x00000001,s:0x20:0x0000c1c1
0x00007AB6 2 s:0x30:0x200,s:0x20:0 0 s:0x30:0x00000200,s:0x20:0x00000000
0x00007ACB 1 s:0x30:0 0 s:0x30:0x00000200
0x00007AB7 4 s:0x44:0x03800060 0 s:0x44:0x03800020
0x00007AB7 1 s:0x44:0x03800060 0 s:0x44:0x03800060
0x00007AB8 4 s:0x44:0 0 s:0x44:0x00000040
0x00007ABA 15 t:0x50:0xff 0 t:0x50:0x00000003
0x00007ABB 1 t:0x50:0 0 t:0x50:0x00000040
0x00007ABC 1 t:0x4c:0x100 0 t:0x4c:0x00000128
0x00007ABC 2 t:0x4c:0x100 0 t:0x4c:0x00000100
0x00007ABC 0 t:0x4c:0x114 0 t:0x4c:0x00000114
0x00007ABC 0 t:0x4c:0x128 0 t:0x4c:0x0000013c
0x00007ABC 0 t:0x4c:0x13c 0 t:0x4c:0x0000013c
0x00007ABC 1 t:0x4c:0x128 0 t:0x4c:0x00000128
0x00007ABC 1 t:0x4c:0x114 0 t:0x4c:0x0000013c
0x00007ABC 1 t:0x4c:0xffffffff 0 t:0x4c:0xffffffff
0x00007AC3 3 s:0x44:0xffffffff,t:0x24:0xffffffff 0 s:0x44:0xffffffbf,t:0x24:0xfffffffd
0x00007AC4 2 s:0x44:0,t:0x24:0 0 s:0x44:0x00000040,t:0x24:0x00000000
0x00007AC7 2 s:0x44:0x00800000 0 s:0x44:0x00000000
0x00007AC8 2 s:0x44:0 0 s:0x44:0x00800000
0x80057AC5 - s:0x38:0,s:0x300:0x2 01_00_00_00_00 -
0x80087AD9 - t:0x8:0x0003402a 01_00_00_00_03_00_00_00 -
0x80087AD9 - t:0x8:0x0000302a 00_00_00_00_03_00_00_00 -
0x80047AD6 - - 01_01_95_00 -
0x80047ADD 02 - E14 -
0x80047ADD 04 - E14 -
0x00007A6A - - E25 -
0x00007A6B - - E14 -
EOF
expect_eq "command set" "" "$fails"

# chassis status of a board with two fan trays (subtype 98)
presets t:0x48:0x00000200,t:0x4c:0x14,s:0x504:0x3e,s:0x540:0x5
expect_eq "chassis status: tray 0 with its faults, PSU 0 present and pending" \
	"01 00 05 00 $Z20 01 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00" \
	"$($IO ioctl 0x802C7AC0)"

# reset reason: latched by the first command
reg s 0x14 0x44 >/dev/null
first=$($IO ioctl 0x80047A82)
reg s 0x14 0x1 >/dev/null
expect_eq "reset reason latched once: LocalSoft (9) both times" \
	"09 00 00 00 09 00 00 00 LocalSoft" "$first $($IO ioctl 0x80047A82) $(cat $P/reset_reason_str)"

# ---- the Skerry interrupt ----
check "the Skerry MSI is requested" grep -q cpld_skerry_msi /proc/interrupts
presets s:0x44:0x00000000,s:0x40:0x00000040
mark irq
echo 0 > $SB/devices/s/irq
expect_eq "fan-tray interrupt: masked, queued, pollable" "0x00000040 1" \
	"$(reg s 0x44) $($IO poll /dev/cpld)"
check "handler logged the source" logged irq "Skerry IRQ rcvd. FAN OIR"
expect_eq "clear before the status read leaves the event" "0 1" \
	"$($IO ioctl 0x00007AC1) $($IO poll /dev/cpld)"
expect_eq "status read reports a chassis event" "00 01 00 00 00" "$($IO ioctl 0x80057AD8)"
expect_eq "local clear leaves it, chassis clear drops it" "1 0" \
	"$($IO ioctl 0x00007AC6 >/dev/null; $IO poll /dev/cpld) $($IO ioctl 0x00007AC1 >/dev/null; $IO poll /dev/cpld)"
presets s:0x40:0x00000020
echo 0 > $SB/devices/s/irq
$IO ioctl 0x00007AB7 4 >/dev/null
expect_eq "PSU source stays masked after a fan-tray enable" "0x00000020 00 01 00 00 00" \
	"$(reg s 0x44) $($IO ioctl 0x80057AD8)"
$IO ioctl 0x00007AC1 >/dev/null
presets s:0x40:0x00800000,s:0x44:0
echo 0 > $SB/devices/s/irq
expect_eq "a local status bit queues nothing" "0 0x00000000" "$($IO poll /dev/cpld) $(reg s 0x44)"

check "unloads" unload
del s t m e0 e1

# ---- a Skerry FPGA whose MSI cannot be set up ----
# The function is let go (regions released, device disabled): its mapping
# must not stay in use, neither by the files and commands nor exported.
echo "s pellux-skerry msi=0 reg=0:0x0=0x00950101" > $SB/new_device
echo "t pellux-bb bus=0x0b" > $SB/new_device
mark nomsi
check "loads with a Skerry FPGA without MSI" load
check "the MSI failure is logged" logged nomsi "failed to enable MSI"
expect_eq "Skerry let go: unbound, its file and command find no block" "- 00000000 E19" \
	"$(drv s) $(cat $P/reg_skerry_fpga_rev) $($IO ioctl 0x80047AD6)"
expect_eq "the baseboard block keeps working" "tamsin_cp_version: 12345601" "$(cat $P/reg_tamsin_cp_version)"
check "unloads" unload
del s t

# ---- no functions ----
mark none
check "loads without any function" load
check "no Ethernet controller logged" logged none "No eth controller found!"
expect_eq "without blocks: files read 0, commands refuse, nothing to map" \
	"00000000 E19 E19" \
	"$(cat $P/reg_skerry_irq_mask) $($IO ioctl 0x80047A8E) $($IO mmap /dev/cpld 4096 0)"
check "unloads" unload
left=""
for f in /dev/cpld /dev/cpld-virtual-cc /proc/sys/cpld /sys/devices/platform/cpld /sys/module/pelluxctl; do
	[ -e "$f" ] && left="$left $f"
done
expect_eq "unload leaves nothing behind" "" "$left"
check "simboard unloads" rmmod simboard
