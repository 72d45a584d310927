# hollinctl (the route-processor framework with the Hollin board file)
# against the simulated board: loads with each FPGA present and absent, the
# character devices and their BAR mappings, the register files, each
# interrupt group from MSI to event, every command of "cpld" (records,
# registers, errors), the event loop across groups, the redundancy
# commands and exports, the remote supervisor's FPGA, the armed IAP and
# power-cycle operations, the panic/reboot hand-over and the common files
# (reset reason, fault-tracer reset time, boot flash).
. /tests/lib/tap.sh

RP=hollin RP_DEV=mb
. /tests/lib/rpboard.sh
IO=./hollin_io

new() { echo "$1 hollin-$1${2:+ $2}" > $SB/new_device; }
irq() { echo 0 > $SB/devices/mb/irq; }

check "simboard loads" insmod /modules/simboard.ko

# ---- no FPGA at all ----
mark none
check "loads without any FPGA" load
missing=""
for m in cpld:13 cpld-virtual-cc:15 cpld-virtual-fp:16 sbfpga:17 tbfpga:18; do
	[ "$(cat /sys/class/misc/${m%:*}/dev 2>/dev/null)" = "10:${m#*:}" ] || missing="$missing ${m%:*}"
	[ -c /dev/${m%:*} ] || missing="$missing /dev/${m%:*}"
done
expect_eq "five nodes with their minors" "" "$missing"
pdevs=$(cd /sys/devices/platform && ls -d cpld cpld-virtual-cc cpld-virtual-fp sbfpga tbfpga dbfpga 2>/dev/null | tr '\n' ' ')
expect_eq "platform devices; no sbfpga without an MB FPGA to ask" \
	"cpld cpld-virtual-cc cpld-virtual-fp dbfpga tbfpga " "$pdevs"
expect_eq "MB registers read 0 without the FPGA" "00000000 cp_version: 00000000" \
	"$(cat $P/reg_fpga_board_type) $(cat $P/reg_cp_version)"
expect_eq "no identity without the MB FPGA" "RP UN" "$(cat $P/board_type) $(cat $P/board_subtype)"
expect_eq "no MB FPGA: board subtype not probed" "no" \
	"$(logged none 'Unknown Board Subtype' && echo yes || echo no)"
maps=""
for d in cpld sbfpga tbfpga; do maps="$maps $($IO mmap /dev/$d 4096)"; done
expect_eq "no FPGA: nothing to map" " $MAPERR $MAPERR $MAPERR" "$maps"
check "panic/reboot notifier helper loads" insmod /modules/cpld_notify.ko
echo reboot > $DBG/cpld_notify/fire
check "unloads" unload
left=""
for f in /dev/cpld /dev/sbfpga /dev/tbfpga /proc/sys/cpld /sys/devices/platform/cpld \
	/sys/devices/platform/tbfpga /sys/devices/platform/dbfpga /sys/module/hollinctl; do
	[ -e "$f" ] && left="$left $f"
done
expect_eq "unload leaves nothing behind" "" "$left"

# ---- each FPGA absent in turn ----
for gone in mb sb tb db; do
	for d in mb sb tb db; do [ $d = $gone ] || new $d; done
	check "$gone absent: hollinmodel loads" insmod /modules/hollinmodel.ko
	mark "no-$gone"
	check "$gone absent: loads" load
	case $gone in
	mb)
		expect_eq "mb absent: no sbfpga device, nothing mapped" "no $MAPERR" \
			"$([ -e /sys/devices/platform/sbfpga ] && echo yes || echo no) $($IO mmap /dev/cpld 4096)"
		;;
	sb)
		check "sb absent: sbfpga device still registered" test -d /sys/devices/platform/sbfpga
		check "sb absent: no TAM window" logged no-sb "Failed to create sys file for TAM Reset regiser"
		store reg_sb_tam_reset 55
		expect_eq "sb absent: SB files read 0, stores ignored" "00000000 0 Unknown $MAPERR" \
			"$(cat $P/reg_sb_tam_reset) $(cat $P/epoch_timestamp) $(cat $P/reset_reason_str) $($IO mmap /dev/sbfpga 4096)"
		;;
	tb)
		store reg_tb_system_reset_ctrl 5
		expect_eq "tb absent: TB file reads 0, nothing mapped" "system_reset_ctrl: 00000000 $MAPERR" \
			"$(cat $P/reg_tb_system_reset_ctrl) $($IO mmap /dev/tbfpga 4096)"
		;;
	db)
		store reg_db_system_reset_ctrl 5
		expect_eq "db absent: DB file reads 0" "system_reset_ctrl: 00000000" "$(cat $P/reg_db_system_reset_ctrl)"
		;;
	esac
	[ $gone = mb ] || expect_eq "$gone absent: the MB FPGA identifies the board" "HOLLIN" "$(cat $P/board_subtype)"
	check "$gone absent: unloads" unload
	check "$gone absent: model unloads" rmmod hollinmodel
	for d in mb sb tb db; do [ $d = $gone ] || del $d; done
done

# ---- all four FPGAs ----
for d in mb sb tb db; do new $d; done
check "hollinmodel loads" insmod /modules/hollinmodel.ko
mark all
before=$(date +%s)
check "loads with all four FPGAs" load
pdevs=$(cd /sys/devices/platform && ls -d cpld cpld-virtual-cc cpld-virtual-fp sbfpga tbfpga dbfpga 2>/dev/null | tr '\n' ' ')
expect_eq "all six platform devices" "cpld cpld-virtual-cc cpld-virtual-fp dbfpga sbfpga tbfpga " "$pdevs"
expect_eq "identity" "RP HOLLIN hollinx UN 0" \
	"$(cat $P/board_type) $(cat $P/board_subtype) $(cat $P/platform_type) $(cat $P/board_vtype) $(cat $P/slot_number)"
expect_eq "probe: management 4, every source masked and released, controller on" \
	"0x00000004 0xffffffff 0xffffffff 0x0000000f" \
	"$(reg mb 0x18) $(reg mb 0x94) $(reg mb 0x84) $(reg mb 0x14050)"
epoch=$(( $(reg sb 0x408) ))
check "epoch seconds written to the SB FPGA at load" test $epoch -ge $before -a $epoch -le $(( $(date +%s) + 1 ))
expect_eq "epoch_timestamp shows it" "$epoch" "$(cat $P/epoch_timestamp)"
check "the MSI is requested" grep -q cpld_msi /proc/interrupts

# ---- mmap ----
reg sb 0 0xcafe0001 >/dev/null
reg tb 0 0x7b000001 >/dev/null
mark mmap
fails=""
mmap_table $IO <<EOF
cpld 4096 0 0x01020304
cpld 0x20000 0 0x01020304
cpld 4096 4096 0x01020304
cpld 0x21000 0 $MAPERR
cpld 0x100001000 0 $MAPERR
cpld 0x100000000 0 $MAPERR
sbfpga 0x20000 0 0xcafe0001
sbfpga 0x40000 0 $MAPERR
tbfpga 4096 0 0x7b000001
tbfpga 8192 0 $MAPERR
tbfpga 0x100001000 0 $MAPERR
EOF
expect_eq "maps read register 0; longer than the BAR refused, whole length counted" "" "$fails"
check "oversize map logged with the MB name" logged mmap "CPLD_PCIE(cpld0): invalid size 0x00021000 expected 0x00020000 (cpld_mmap)"

# a store through a shared mapping reaches the register; a private
# mapping, whose stores would land in a copy, is refused on every node
fails=""
mapstore_table $IO <<EOF
cpld 4096 0 shared 0x04 mb 0x04 0xdeadbeef 0xdeadbeef
cpld 4096 0 private 0x04 mb 0x04 E22 0x11223344
cpld 4096 0 private-ro 0x04 mb 0x04 E22 0x11223344
sbfpga 4096 0 shared 0x100 sb 0x100 0xdeadbeef 0xdeadbeef
sbfpga 4096 0 private 0x100 sb 0x100 E22 0x11223344
tbfpga 4096 0 shared 0x04 tb 0x04 0xdeadbeef 0xdeadbeef
tbfpga 4096 0 private 0x04 tb 0x04 E22 0x11223344
EOF
expect_eq "shared maps store into the registers; private maps refused with EINVAL" "" "$fails"

# ---- register files ----
nregs=$(ls $P | grep -c '^reg_')
expect_eq "90 register files (80 Hollin, 10 common)" "90" "$nregs"
fails=""
mode_table <<'MODES'
reg_fan_r0f0_speed 644
reg_fan_r5f3_speed 644
reg_ft1_fan_r5_pwm 644
reg_ft3_ctrl 644
reg_ft_i2c_req_poll_int 644
reg_cp_version 444
reg_psu_status 444
reg_blk_cov_det 644
reg_sb_tam_reset 644
reg_tb_system_reset_ctrl 644
reg_db_system_reset_ctrl 644
cf9_trigger 200
platform_type 444
board_type 444
slot_number 444
reset_reason_str 444
reset_timestamp 444
epoch_timestamp 444
sb_fpga_faulttracer_ctrl 444
reg_sb_fpga_pwr_cycle 644
dual_boot_spi_primary_sel 644
reg_fpga_board_type 444
platform_udev_extra_envs 444
reg_rp_cardint_status 444
reg_rp_reset_control 444
reg_rp_control_1 444
MODES
expect_eq "files and modes" "" "$fails"

# FILE TEXT DEV OFF PRESET STORE-RESULT RAW-AFTER SHOWN
fails=""
store_table <<'STORES'
reg_fpga_scratch deadbeef mb 0x04 0 ok 0xdeadbeef fpga_scratch:_DEADBEEF
reg_optics_control 1f mb 0x24 0 ok 0x0000001f 0000001F
reg_rp_ehsa_control_status 0x410 mb 0x50 0 ok 0x00000410 rp_ehsa_control_status:_00000410
reg_cp_version 1 mb 0x00 0x01020304 err 0x01020304 cp_version:_01020304
reg_psu_status 1 mb 0x98 0x000000ff err 0x000000ff psu_status:_000000FF
reg_blk_cov_det 1 mb 0xd8 0x00000003 err 0x00000003 blk_cov_det:_00000003
reg_fan_r0f1_speed 11 mb 0x520 0 ok 0x00000011 00000011
reg_fan_r0f0_speed 22 mb 0x524 0 ok 0x00000022 00000022
reg_fan_r0f3_speed 33 mb 0x550 0 ok 0x00000033 00000033
reg_fan_r5f2_speed 44 mb 0x57c 0 ok 0x00000044 00000044
reg_fan_r3f0_speed 55 mb 0x53c 0 ok 0x00000055 00000055
reg_ft0_fan_r1_pwm 1ff mb 0x510 0 ok 0x0000ff00 000000FF
reg_ft0_fan_r2_pwm 7 mb 0x510 0x0001ff00 ok 0x0007ff00 00000007
reg_ft1_fan_r4_pwm 80 mb 0x51c 0xffffffff ok 0xffffff80 00000080
reg_ft1_fan_r5_pwm 0 mb 0x51c 0xffffffff ok 0xffff00ff 00000000
reg_ft2_ctrl 3f mb 0x504 0x00012345 ok 0x00012fc5 0000003F
reg_ft0_ctrl 0 mb 0x504 0xffffffff ok 0xffffffc0 00000000
reg_ft3_ctrl 1 mb 0x508 0 ok 0x00000040 00000001
reg_ft_i2c_req_poll_int 34 mb 0x500 0x00001207 ok 0x00003407 00000034
reg_ft_i2c_req_access 3 mb 0x500 0 ok 0x00000001 00000001
reg_ft_i2c_req_grant 1 mb 0x500 0 ok 0x00000002 00000001
reg_tb_system_reset_ctrl a5 tb 0x08 0 ok 0x000000a5 system_reset_ctrl:_000000A5
reg_db_system_reset_ctrl 5a db 0x10 0 ok 0x0000005a system_reset_ctrl:_0000005A
reg_sb_tam_reset 77 sb 0x12000 0 ok 0x00000077 00000077
reg_sb_fpga_pwr_cycle abc sb 0x20 0 ok 0x00000abc 00000ABC
STORES
expect_eq "register stores and shows (a field keeps the value's low bits)" "" "$fails"

# every field: a store stays inside it, the neighbours keep their bits
fails=""
field_table <<'FIELDS'
reg_ft0_fan_r0_pwm mb 0x510 7 0
reg_ft0_fan_r1_pwm mb 0x510 15 8
reg_ft0_fan_r2_pwm mb 0x510 23 16
reg_ft0_fan_r3_pwm mb 0x510 31 24
reg_ft0_fan_r4_pwm mb 0x514 7 0
reg_ft0_fan_r5_pwm mb 0x514 15 8
reg_ft1_fan_r0_pwm mb 0x518 7 0
reg_ft1_fan_r1_pwm mb 0x518 15 8
reg_ft1_fan_r2_pwm mb 0x518 23 16
reg_ft1_fan_r3_pwm mb 0x518 31 24
reg_ft1_fan_r4_pwm mb 0x51c 7 0
reg_ft1_fan_r5_pwm mb 0x51c 15 8
reg_ft0_ctrl mb 0x504 5 0
reg_ft2_ctrl mb 0x504 11 6
reg_ft1_ctrl mb 0x508 5 0
reg_ft3_ctrl mb 0x508 11 6
reg_ft_i2c_req_access mb 0x500 0 0
reg_ft_i2c_req_grant mb 0x500 1 1
reg_ft_i2c_req_autopoll mb 0x500 2 2
reg_ft_i2c_req_poll_int mb 0x500 15 8
FIELDS
expect_eq "field stores never reach the neighbouring fields" "" "$fails"
expect_eq "a field shows eight digits and a newline" "9" "$(wc -c < $P/reg_ft_i2c_req_poll_int)"

# ---- common files ----
fails=""
while read -r val want; do
	[ -n "$val" ] || continue
	reg sb 0x14 $val >/dev/null
	got=$(cat $P/reset_reason_str)
	[ "$got" = "$want" ] || fails="$fails [$val: $got]"
done <<'RESETS'
0x001 PowerOn
0x009 PowerOn
0x004 LocalSoft
0x0c0 CpuCatastrophicError
0x080 ThermalTripReset
0x108 RemoteCpuReset
0x008 Watchdog
0x010 CPUReset
0x020 SecureBootFail
0x002 Manual
0x000 Unknown
0xfffffe00 Unknown
RESETS
expect_eq "reset reason names, first bit in priority order" "" "$fails"
fails=""
while read -r bt ehsa slot want; do
	[ -n "$bt" ] || continue
	reg mb 0x08 $bt >/dev/null; reg mb 0x50 $ehsa >/dev/null
	got="$(cat $P/slot_number) $(cat $P/reg_rp_cardint_status | tr ' ' '_')"
	[ "$got" = "$slot $want" ] || fails="$fails [$bt $ehsa: $got]"
done <<'SLOTS'
0x8090 0 0 rp_cardint_status:_00040c00
0x8190 0 1 rp_cardint_status:_00080c00
0x8190 0x200 1 rp_cardint_status:_00040d00
0x8090 0x200 0 rp_cardint_status:_00040d00
SLOTS
expect_eq "slot and supervisor summary" "" "$fails"
reg mb 0x08 0x8090 >/dev/null; reg mb 0x50 0 >/dev/null
expect_eq "old register names read zero" "rp_control_0: 00000000" "$(cat $P/reg_rp_control_0)"
expect_eq "udev environment, no newline" "EXTUSBPORTSWAP=yes" "$(cat $P/platform_udev_extra_envs)"
reg sb 0x200 0x00120000 >/dev/null
expect_eq "primary flash selected" "1" "$(cat $P/dual_boot_spi_primary_sel)"
store dual_boot_spi_primary_sel 0
expect_eq "select 0: unlocked, primary select cleared" "0x000a0000" "$(reg sb 0x200)"
store dual_boot_spi_primary_sel 1
expect_eq "select 1: primary select set" "0x001a0000" "$(reg sb 0x200)"

# ---- character devices ----
expect_eq "virtual CC node has one owner at a time" "ok E28 ok" "$($IO twice /dev/cpld-virtual-cc)"
expect_eq "virtual FP node has one owner at a time" "ok E28 ok" "$($IO twice /dev/cpld-virtual-fp)"
expect_eq "cpld opens any number of times" "ok ok ok" "$($IO twice /dev/cpld)"
expect_eq "empty queue: cpld not readable" "0" "$($IO poll /dev/cpld)"
mark ioctl
expect_eq "unknown command returns 0" "0" "$($IO ioctl 0x7AF0)"
check "and says so" logged ioctl "IOCTL not implemented: type=122, number=240"

# ---- interrupt groups ----
# GROUP STATUS PRESETS EXPECT(reg=value,...) EVENT-TYPE CLEAR [CLEAR-ARG...]
# Every case opens every mask, then sets its presets: a mask preset there
# stands for sources user space left masked, which a handler must keep.
# MB 0x1F008 releases every source right after the demultiplexer's read, as
# a clear on another CPU would.  A case without an event expects the queue
# to stay empty.
fails=""
n=0
while read -r name st presets expect evtype clear cargs; do
	[ -n "$name" ] || continue
	n=$((n + 1))
	for o in 0x94 0xa0 0xac 0xb8; do reg mb $o 0 >/dev/null; done
	for p in $(echo $presets | tr ',' ' '); do [ "$p" = - ] || reg mb ${p%=*} ${p#*=} >/dev/null; done
	reg mb 0x84 $st >/dev/null
	mark "irq$n"
	irq
	for e in $(echo $expect | tr ',' ' '); do
		got=$(reg mb ${e%=*})
		[ "$got" = "${e#*=}" ] || fails="$fails [$name: ${e%=*}=$got]"
	done
	if [ "$evtype" = none ]; then
		[ "$($IO poll /dev/cpld)" = 0 ] || fails="$fails [$name: queued]"
		continue
	fi
	[ "$($IO poll /dev/cpld)" = 1 ] || fails="$fails [$name: not readable]"
	got=$($IO ioctl 0x80057AD8 | tr ' ' '.')
	[ "$got" = "$evtype" ] || fails="$fails [$name: type $got]"
	$IO ioctl $clear $(echo $cargs | tr ',' ' ') >/dev/null
	[ "$($IO poll /dev/cpld)" = 0 ] || fails="$fails [$name: not cleared]"
done <<'GROUPS'
ehsa 0xffffff5f 0x50=0x401 0x94=0x000000a0 00.00.00.01.00 0x7ACB
ehsa-all 0xfffffe1f 0x50=0 0x94=0x000001e0 00.00.00.01.00 0x7ACB
ehsa-premasked 0xffffff5f 0x50=0x401,0x94=0x00200400 0x94=0x002004a0 00.00.00.01.00 0x7ACB
card 0xfffff7ff 0xb4=0xff00ff00 0xb8=0x0000ff00,0x94=0x00000000 00.00.01.00.00 0x7AC6
card-alert 0xffffefff 0xb4=0x0fff0000 0xb8=0xf0ff0000 00.00.01.00.00 0x7AC6
card-premasked 0xfffff7ff 0xb4=0xff00ff00,0xb8=0x00000055 0xb8=0x0000ff55 00.00.01.00.00 0x7AC6
card-nothing-set 0xffffefff 0xb4=0xff0000ff,0xb8=0x5 0xb8=0x00000005 00.00.01.00.00 0x7AC6
card-released 0xfffff7ff 0xb4=0xff00ff00,0xb8=0x00ff0003,0x1f008=0xffffffff 0xb8=0x00ff0003 00.00.01.00.00 0x7AC6
psu-fault 0xfffffbff 0x9c=0x01000000,0xa8=0 0xa0=0x01000000,0xac=0x00000000 00.01.00.00.00 0x40067AC1
psu-insert 0xfffffdff 0x9c=0,0xa8=0x00000201 0xa0=0x00000000,0xac=0x00000201 00.01.00.00.00 0x40067AC1
psu-premasked 0xfffffbff 0x9c=0x01000000,0xa8=0,0xa0=0x00000100,0xac=0x00000001 0xa0=0x01000100,0xac=0x00000001 00.01.00.00.00 0x40067AC1
psu-insert-premasked 0xfffffdff 0x9c=0,0xa8=0x00000200,0xa0=0x00010000,0xac=0x00000100 0xa0=0x00010000,0xac=0x00000300 00.01.00.00.00 0x40067AC1
fan 0xfffffffc - 0x94=0x00000003 00.01.00.00.00 0x40067AC1
fan-premasked 0xfffffffe 0x94=0x00000400 0x94=0x00000401 00.01.00.00.00 0x40067AC1
usb 0xffffdfff - 0x94=0x00002000 01.00.00.00.00 0x7ABC
usb-premasked 0xffffdfff 0x94=0x00000001 0x94=0x00002001 01.00.00.00.00 0x7ABC
ssd-short 0xfdffffff 0x38=0x40 0x94=0x02000000 01.00.00.00.00 0x7ABC 0x02000000
ssd-premasked 0xfdffffff 0x38=0x40,0x94=0x00000100 0x94=0x02000100 01.00.00.00.00 0x7ABC 0x02000000
ssd-none 0xfdffffff 0x38=0xc0 0x94=0x00000000 none
bit16-only 0xfffeffff - 0x94=0x00000000 none
bit17-only 0xfffdffff - 0x94=0x00000000 none
nothing 0xffffffff - 0x94=0x00000000 none
GROUPS
expect_eq "each group: sources masked, event queued and cleared in turn" "" "$fails"
check "EHSA sources named" logged irq1 "IRQ rcvd. EHSA YOUCLAIM mask"
expect_eq "and only the pending ones" "0" \
	"$(dmesg | sed -n '/hollin-test-irq1$/,/hollin-test-irq2$/p' | grep -c 'RMTSUPOIR mask')"
check "power-supply interrupt logged" logged irq9 "PSU IRQ: dc_status: 0x00, ac_status: 0x00, alert_status: 0x00, fault_status: 0x01, insert_status: 0x00, remove_status: 0x00"
expect_eq "SSD latch released by the local clear" "0x000000c0" "$(reg mb 0x38)"
expect_eq "PSU latches cleared by the chassis clear" "0x00000000" \
	"$(reg mb 0x9c 0x00000301 >/dev/null; $IO ioctl 0x40067AC1 0 0 3 1 >/dev/null; reg mb 0x9c)"

# EHSA: the status captured with the event, the enable releases and unmasks
reg mb 0x94 0 >/dev/null; reg mb 0x50 0x0401 >/dev/null; reg mb 0x84 0xffffff5f >/dev/null
irq
reg mb 0x50 0 >/dev/null
expect_eq "before it is reported the record shows no captured status" \
	"00.00.00.00.00.00.00.00.00.00.00.00.00.00.00" "$($IO ioctl 0x80277ACA | cut -d' ' -f25- | tr ' ' '.')"
$IO ioctl 0x80057AD8 >/dev/null
expect_eq "EHSA status captured at the interrupt (0x401)" \
	"00.00.00.01.00.00.00.00.00.00.00.00.00.01.00" "$($IO ioctl 0x80277ACA | cut -d' ' -f25- | tr ' ' '.')"
expect_eq "a card clear leaves the EHSA event queued" "1" "$($IO ioctl 0x7AC6 >/dev/null; $IO poll /dev/cpld)"
$IO ioctl 0x7ACB >/dev/null
expect_eq "EHSA clear removes it" "0" "$($IO poll /dev/cpld)"
$IO ioctl 0x7ACD 0x9 >/dev/null
expect_eq "EHSA enable: SUPACTIVE released, YOUCLAIM and SUPACTIVE unmasked" \
	"0xffffffdf 0x00000000" "$(reg mb 0x84) $(reg mb 0x94)"
$IO ioctl 0x7ACE 0x1f >/dev/null
expect_eq "EHSA disable masks the five sources" "0x002001e0" "$(reg mb 0x94)"

# The virtual CC node's owner sees each card interrupt once.
reg mb 0x94 0 >/dev/null; reg mb 0xb4 0xff00ff00 >/dev/null; reg mb 0x84 0xfffff7ff >/dev/null
expect_eq "card interrupt: CC node readable once" "0 1 0" "$($IO vnode /dev/cpld-virtual-cc $SB/devices/mb/irq)"
$IO ioctl 0x80057AD8 >/dev/null; $IO ioctl 0x7AC6 >/dev/null
expect_eq "nothing left queued" "0" "$($IO poll /dev/cpld)"

# cpld_lock keeps the commands' read-modify-writes of a mask and the MSI
# handler's apart: both change MB 0x94 at once from two CPUs, each bit by
# one side once a round, and the mask must end with every change made
reg mb 0x1f008 0 >/dev/null
expect_eq "commands and MSI handler racing on the mask lose no bit" "rounds 300 lost 0" \
	"$($IO race 300)"
expect_eq "the race's events all acknowledged" "0" "$($IO poll /dev/cpld)"

# ---- the command set ----
# Restored before every case: the probe's values of the registers below.
base="0x00=0x01020304,0x08=0x00008090,0x84=0xffffffff,0x94=0xffffffff,0x50=0,0x54=0,0x90=0,0x24=0,0x2c=0,0x34=0,0x38=0xc0,0x98=0,0x9c=0,0xa8=0,0xa0=0,0xac=0,0xb4=0,0xbc=0,0xcc=0,0x1c=0,tb:0x08=0,db:0x10=0"
SUP0="$(z 4) 71 $(z 7)"
CH_PSU0="01 00 01 01 00 01 01 00 00"
CH_PSU1="00 01 00 00 00 00 00 00 00"
CH_FT="01 01 00 01 00 00 01 00 $(z 8)"
# NAME|PRESETS|COMMAND ARGS|OUTPUT|REGISTERS AFTER
fails=""
cmd_table "$IO ioctl" <<'CMDS'
version BCD after byte 0|0x00=0x19283746|0x80147A81|46 25 1c 13 01 00 00 00 00 00 00 00 71 00 00 00 00 00 00 00|-
status slot from MB 0x08|0x08=0x00008190|0x80057A85|00 00 00 00 01|-
cp status: both active|0x50=0xc00|0x800F7A86|$(z 15)|-
cp status: peer active, slot 0|0x50=0x800|0x800F7A86|00 00 00 00 01 00 01 $(z 8)|-
cp status: local active, slot 1|0x50=0x400,0x08=0x8190|0x800F7A86|00 00 00 00 01 00 01 $(z 8)|-
cp status: local active, slot 0|0x50=0x400|0x800F7A86|$(z 15)|-
local status: SSD pending|0x84=0xfdffffff|0x80057ABD|00 00 00 00 01|-
local status: nothing|-|0x80057ABD|$(z 5)|-
chassis status|0x84=0xfffff9fe,0x98=0x000102fe,0x9c=0x01000100,0xa8=0x100,0xbc=0xe12e|0x805C7AC0|01 00 01 01 $CH_PSU0 $CH_PSU1 $(z 54) $CH_FT|-
chassis mask status|0x94=0x00000601|0x80047AC2|01 00 01 01|-
card status|0x50=0x200,0xb4=0x7f0201ee|0x80447AC5|01 00 00 00 01 00 00 00 01 00 01 00 00 01 00 00 01 00 01 $(z 9) 00 01 $(z 8) 01 00 00 00 01 01 01 00 00 00 $(z 9) 01 $(z 10)|-
card status: no peer, nothing pending|0xb4=0xff0000ff|0x80447AC5|$(z 8) 01 00 00 00 00 01 $(z 24) 00 00 00 00 01 $(z 25)|-
card mask status|0x94=0x81018900|0x80207AC7|01 00 01 00 00 01 00 00 00 01 00 00 01 $(z 9) 01 00 00 00 00 00 00 01 00 00|-
EHSA mask status|0x94=0x002000a0|0x80057ACC|01 00 01 00 01|-
global unmask|0x90=5|0x7AD5|0|0x90=0x00000000
global mask|0x90=0|0x7AD6|0|0x90=0x00000001
reset control status|0x1c=0x3805,tb:0x08=5,db:0x10=9|0x80137ADB|01 01 00 00 00 00 00 00 01 01 01 01 00 01 00 01 01 00 01|-
reset control status: DB bit 2 inverted|db:0x10=4|0x80137ADB|$(z 19)|-
reset control release all|0x1c=0xffff,tb:0x08=0xff,db:0x10=0xf|0x40047ADC =0xffff|0|0x1c=0x0000c602,tb:0x08=0x000000f0,db:0x10=0x00000007
reset control release DB only|0x1c=0x3805,tb:0x08=5,db:0x10=9|0x40047ADC =0x8000|0|0x1c=0x00003805,tb:0x08=0x00000005,db:0x10=0x00000001
PSU control get|0xac=0x0000ff01,0xa0=0x12345678|0x400C7AE2 01 00 00 00 00 00 00 00 00 00 aa bb|01 00 00 00 fe 00 a9 87 ed cb aa bb|-
PSU control get: bad operation|-|0x400C7AE2 02|E14|-
pseudo OIR get|-|0x800C7AE3 00 00 00 00 04 00 00 00 07|00 00 00 00 04 00 00 00 07 00 00 00|-
pseudo OIR get: bad operation|-|0x800C7AE3 00 00 00 00 03|E14|-
mgmt optics: present|0x24=0x1a|0x80147AE5 05 00 00 00 01|05 00 00 00 01 00 00 00 01 $(z 11)|-
mgmt optics: rx loss|0x24=0x1a|0x80147AE5 05 00 00 00 02|05 00 00 00 02 00 00 00 00 01 $(z 10)|-
mgmt optics: tx fault|0x24=0x1a|0x80147AE5 05 00 00 00 05|05 00 00 00 05 00 00 00 00 00 00 01 $(z 8)|-
mgmt optics: all|0x24=0x1a|0x80147AE5 05 00 00 00 08|05 00 00 00 08 00 00 00 01 01 00 01 01 00 00 00 1a 00 00 00|-
mgmt optics: tx disable set|0x24=0x1a|0x80147AE5 05 00 00 00 04 00 00 00 00 00 01|05 00 00 00 04 00 00 00 00 00 01 $(z 9)|0x24=0x0000001e
mgmt optics: power off|0x24=0x1a|0x80147AE5 05 00 00 00 07|05 00 00 00 07 $(z 15)|0x24=0x0000000a
mgmt optics: bad operation|-|0x80147AE5 05 00 00 00 09|E14|-
LED set type 1 colour 2 blinking|-|0x400C7AEA 03 00 00 00 02 00 00 00 01|03 00 00 00 02 00 00 00 01 00 00 00|0x2c=0x00000005
LED set type 1 off|0x2c=0xffff|0x400C7AEA 01 00 00 00 00 00 00 00 01|01 00 00 00 $(z 4) 01 00 00 00|0x2c=0x0000fff0
LED set type 3 colour 3 steady|0x2c=0x10|0x400C7AEA 05 00 00 00 01 00 00 00 03|05 00 00 00 01 00 00 00 03 00 00 00|0x2c=0x00000060
LED set type 6 colour 1|-|0x400C7AEA 06 00 00 00 02 00 00 00 06|06 00 00 00 02 00 00 00 06 00 00 00|0x2c=0x00001800
LED set type 4 on|-|0x400C7AEA 04 00 00 00 01 00 00 00 04|04 00 00 00 01 00 00 00 04 00 00 00|0x34=0x00000002
LED set type 5 colour 2|-|0x400C7AEA 03 00 00 00 00 00 00 00 05|03 00 00 00 $(z 4) 05 00 00 00|0x38=0x000000c2
LED set bad type|-|0x400C7AEA 01 00 00 00 01 00 00 00 07|E14|-
LED get type 1|0x2c=0x5|0x800C7AE9 00 00 00 00 00 00 00 00 01|03 00 00 00 02 00 00 00 01 00 00 00|-
LED get type 2 colour 4|0x2c=0x400|0x800C7AE9 00 00 00 00 00 00 00 00 02|04 00 00 00 01 00 00 00 02 00 00 00|-
LED get type 3 colour 3|0x2c=0x60|0x800C7AE9 00 00 00 00 00 00 00 00 03|05 00 00 00 01 00 00 00 03 00 00 00|-
LED get type 4|0x34=0x3|0x800C7AE9 00 00 00 00 00 00 00 00 04|04 00 00 00 02 00 00 00 04 00 00 00|-
LED get type 5|0x38=0xc9|0x800C7AE9 00 00 00 00 00 00 00 00 05|05 00 00 00 02 00 00 00 05 00 00 00|-
LED get bad type: untouched|-|0x800C7AE9 aa 00 00 00 00 00 00 00 07|aa 00 00 00 00 00 00 00 07 00 00 00|-
PSU status supply 0|0x98=0x000102fe,0x9c=0x01000100,0xa8=0x100|0x80107AF4 00 00 00 00 00 00 00 00 00 00 00 00 00 11 22 33|00 00 00 00 01 00 01 00 01 00 01 00 01 11 22 33|-
PSU status supply 1|0x98=0x000102fe,0x9c=0x00020002,0xa8=0x2|0x80107AF4 01|01 00 00 00 00 01 00 01 00 01 00 01 00 00 00 00|-
PSU status index 8|-|0x80107AF4 08|E14|-
misc get: board type|-|0x80407AFE 00|00 00 00 00 90 80 00 00 $(z 56)|-
misc get: SB 0x08|sb:0x08=0xdeadbeef|0x80407AFE 01|01 00 00 00 ef be ad de $(z 56)|-
misc get: SB 0x00|sb:0x00=0x11223344|0x80407AFE 02|02 00 00 00 44 33 22 11 $(z 56)|-
misc get: fan grant|-|0x80407AFE 07|E14|-
misc get: bad operation|-|0x80407AFE 09|E14|-
misc get: no remote supervisor|-|0x80407AFE 03|E1|-
misc set: bad operation|-|0x40407AFF 09|E14|-
EHSA control get acks remote OIR|0x50=0x0001|0x80147AD9 01 00 00 00 $(z 15) 5a|01 00 00 00 $(z 13) 01 00 5a|0x50=0x00000000
EHSA control get|0x50=0x4e00|0x80147AD9 01|01 00 00 00 00 00 01 01 01 $(z 9) 01 00|0x50=0x00004e00
EHSA control get: bad operation|0x50=0x1|0x80147AD9 02|E14|0x50=0x00000001
EHSA control set: enable|-|0x40147ADA 02 00 00 00 3f|02 00 00 00 3f $(z 15)|0x50=0x0000301c
EHSA control set: disable|0x50=0x17fff|0x40147ADA 03 00 00 00 3f|03 00 00 00 3f $(z 15)|0x50=0x00010fe3
EHSA control set: bad operation|-|0x40147ADA 01 00 00 00 3f|E14|0x50=0x00000000
monitor get|0x54=0x6|0x80007ADD 01|01 00 00 00 01 01 00 00|-
monitor get: bad operation|0x54=0x6|0x80007ADD 02|E14|-
monitor set|0x54=0x10000|0x40007ADE 02 00 00 00 03|02 00 00 00 03 00 00 00|0x54=0x00000006
monitor clear|0x54=0x7|0x40007ADE 03 00 00 00 01|03 00 00 00 01 00 00 00|0x54=0x00000005
monitor set: bad operation|-|0x40007ADE 04 00 00 00 01|E14|0x54=0x00000000
pseudo OIR: insert card fru 2 slot 3|0xcc=0x1|0x400C7AE4 02 00 00 00 02 00 00 00 03|02 00 00 00 02 00 00 00 03 00 00 00|0xcc=0x00000801
pseudo OIR: remove fru 4 slot 15|0xcc=0x80000001|0x400C7AE4 04 00 00 00 01 00 00 00 0f|04 00 00 00 01 00 00 00 0f 00 00 00|0xcc=0x00000001
pseudo OIR: fru 1 slot 0|-|0x400C7AE4 01 00 00 00 02 00 00 00 00|01 00 00 00 02 00 00 00 00 00 00 00|0xcc=0x00000001
pseudo OIR: fru 3|-|0x400C7AE4 03 00 00 00 02 00 00 00 01|E14|0xcc=0x00000000
pseudo OIR: slot beyond the register|-|0x400C7AE4 04 00 00 00 02 00 00 00 10|E14|0xcc=0x00000000
pseudo OIR: bad operation|-|0x400C7AE4 01 00 00 00 03 00 00 00 01|E14|0xcc=0x00000000
CMDS
expect_eq "every command: registers, records, errors" "" "$fails"

mark cmdlog
$IO ioctl 0x400C7AE4 03 00 00 00 02 00 00 00 01 >/dev/null
check "invalid FRU type logged" logged cmdlog "Invalid fru type(3) for pseudo oir"
$IO ioctl 0x800C7AE3 00 00 00 00 05 >/dev/null
check "invalid pseudo OIR get logged" logged cmdlog "Invalid pseudo oir control get opcode (5)"
$IO ioctl 0x80147AE5 02 00 00 00 09 >/dev/null
check "invalid management operation logged" logged cmdlog "Invalid operation 9 on management port 2"
expect_eq "number 0x20 is refused and does nothing" "E25" "$($IO ioctl 0x7A20)"
check "and logged" logged cmdlog "invalid ioctl number"
expect_eq "another type is refused" "E25" "$($IO ioctl 0x7BF0)"
expect_eq "unknown number 0xF0 returns 0" "0" "$($IO ioctl 0x7AF0)"

# The SB FPGA's address is its BAR's start.
sbres=$(for d in /sys/bus/pci/devices/*; do
	[ "$(cat $d/vendor):$(cat $d/device)" = 0x1e3d:0x6999 ] && head -1 $d/resource; done)
sbaddr=$(printf '%08x' $(( $(echo $sbres | cut -d' ' -f1) & 0xffffffff )))
expect_eq "SB FPGA address" "${sbaddr:6:2} ${sbaddr:4:2} ${sbaddr:2:2} ${sbaddr:0:2}" "$($IO ioctl 0x80047AD4)"

# Reset reason: taken once, the latch written back, the snapshot kept.
reg sb 0x14 0x48 >/dev/null
expect_eq "reset reason: bit 6 before bit 3" "0c 00 00 00" "$($IO ioctl 0x80047A82)"
reg sb 0x14 0x1 >/dev/null
expect_eq "reset reason: the snapshot after the first call" "0c 00 00 00" "$($IO ioctl 0x80047A82)"
reg sb 0x14 0x1 >/dev/null

# Every command word: permission, a bad pointer, the record at the edge of
# a page (the command copies exactly the size its word encodes).
ALL="0x80147A81 0x80047A82 0x80057A85 0x800F7A86 0x40017A97 0x00007ABC 0x80057ABD
0x00007ABE 0x00007ABF 0x805C7AC0 0x40067AC1 0x80047AC2 0x40097AC3 0x40097AC4
0x80447AC5 0x00007AC6 0x80207AC7 0x00007AC8 0x00007AC9 0x80277ACA 0x00007ACB
0x80057ACC 0x00007ACD 0x00007ACE 0x00007ACF 0x80047AD4 0x00007AD5 0x00007AD6
0x80057AD8 0x80147AD9 0x40147ADA 0x80137ADB 0x40047ADC 0x80007ADD 0x40007ADE
0x00007ADF 0x00007AE0 0x400C7AE2 0x800C7AE3 0x400C7AE4 0x80147AE5 0x800C7AE9
0x400C7AEA 0x80107AF4 0x80407AFE 0x40407AFF"
setregs "$base"
fails=""
for c in $ALL; do
	got=$($IO nocap $c)
	[ "$got" = E1 ] || fails="$fails [$c: $got]"
done
expect_eq "every command needs CAP_SYS_ADMIN" "" "$fails"
fails=""
for c in $ALL; do
	case $c in 0x0000*|0x40047ADC) continue ;; esac
	got=$($IO badptr $c)
	[ "$got" = E14 ] || fails="$fails [$c: $got]"
done
expect_eq "every command with a record: a bad pointer gives EFAULT" "" "$fails"
# CMD: result with the record ending at the hole, operation 1 in byte 0
fails=""
while read -r c want; do
	[ -n "$c" ] || continue
	setregs "$base"
	got=$($IO edge $c)
	[ "$got" = "$want" ] || fails="$fails [$c: $got]"
done <<'EDGE'
0x80147A81 0 E14
0x80057A85 0 E14
0x800F7A86 0 E14
0x40017A97 0 E14
0x80057ABD 0 E14
0x805C7AC0 0 E14
0x40067AC1 0 E14
0x80047AC2 0 E14
0x40097AC3 0 E14
0x40097AC4 0 E14
0x80447AC5 0 E14
0x80207AC7 0 E14
0x80277ACA 0 E14
0x80057ACC 0 E14
0x80047AD4 0 E14
0x80057AD8 0 E14
0x80147AD9 0 E14
0x40147ADA E14 E14
0x80137ADB 0 E14
0x400C7AE2 0 E14
0x800C7AE3 E14 E14
0x400C7AE4 E14 E14
0x80147AE5 E14 E14
0x800C7AE9 0 E14
0x400C7AEA E14 E14
0x80107AF4 0 E14
0x80407AFE 0 E14
0x40407AFF E14 E14
EDGE
expect_eq "records at the end of a page: exactly their size is copied" "" "$fails"
setregs "$base"

# ---- the event loop across groups ----
# Three groups pending at one interrupt: read type, status, clear, in order.
reg mb 0x94 0 >/dev/null; reg mb 0xa0 0 >/dev/null; reg mb 0xac 0 >/dev/null; reg mb 0xb8 0 >/dev/null
reg mb 0xb4 0xff00ff00 >/dev/null; reg mb 0x50 0x0200 >/dev/null; reg mb 0x38 0x40 >/dev/null
reg mb 0x84 0xfdfff75f >/dev/null
irq
order=""
while [ "$($IO poll /dev/cpld)" = 1 ]; do
	t=$($IO ioctl 0x80057AD8 | tr ' ' '.')
	case $t in
	00.00.00.01.00) order="$order ehsa:$($IO ioctl 0x80277ACA | cut -d' ' -f29)"; $IO ioctl 0x7ACB >/dev/null ;;
	00.00.01.00.00) order="$order card:$($IO ioctl 0x80447AC5 | cut -d' ' -f1)"; $IO ioctl 0x7AC6 0xffff00 >/dev/null ;;
	01.00.00.00.00) order="$order local:$($IO ioctl 0x80057ABD | cut -d' ' -f5)"; $IO ioctl 0x7ABC 0x02000000 >/dev/null ;;
	*) order="$order ?$t"; break ;;
	esac
	[ ${#order} -lt 200 ] || break
done
expect_eq "events leave in the demultiplexer's order, each with its group status" \
	" ehsa:01 card:01 local:01" "$order"
expect_eq "a clear of another type leaves the oldest event" "1 1" \
	"$(reg mb 0x84 0xffffff5f >/dev/null; irq; $IO ioctl 0x80057AD8 >/dev/null; $IO ioctl 0x7AC6 >/dev/null; $IO poll /dev/cpld) $($IO ioctl 0x7ABC >/dev/null; $IO poll /dev/cpld)"
$IO ioctl 0x7ACB >/dev/null
expect_eq "and its own clear removes it, a second one does nothing" "0 0" \
	"$($IO poll /dev/cpld) $($IO ioctl 0x7ACB >/dev/null; $IO poll /dev/cpld)"
expect_eq "an event not yet reported is not cleared" "1" \
	"$(reg mb 0x84 0xffffff5f >/dev/null; irq; $IO ioctl 0x7ACB >/dev/null; $IO poll /dev/cpld)"
$IO ioctl 0x80057AD8 >/dev/null; $IO ioctl 0x7ACB >/dev/null
# Racing clears of one reported event: it is freed once (the debug kernel
# would report a double free), the queue ends empty.
for i in 1 2 3 4 5 6 7 8; do
	reg mb 0x84 0xffffff5f >/dev/null; irq
	$IO ioctl 0x80057AD8 >/dev/null
	for j in 1 2 3 4; do $IO ioctl 0x7ACB >/dev/null & done
	wait
done
expect_eq "concurrent clears: queue empty" "0" "$($IO poll /dev/cpld)"
setregs "$base"

# ---- redundancy ----
$IO ioctl 0x7AE0 0x3f >/dev/null
rdy() { $IO ioctl 0x80447AC5 | cut -d' ' -f9-18; }
expect_eq "ready set 0x3F, slot 0, no peer: position 0 only, ME_SET" \
	"01 01 00 00 01 01 01 00 00 00 0x00000002" "$($IO ioctl 0x7ADF 0x3f >/dev/null; rdy) $(reg mb 0x54)"
reg mb 0x50 0x200 >/dev/null
expect_eq "with the peer present both positions" \
	"01 01 01 01 01 01 01 01 01 01" "$($IO ioctl 0x7ADF 0x3f >/dev/null; rdy)"
expect_eq "ready clear 0x15 clears position 0" \
	"01 00 01 01 00 01 00 01 01 01" "$($IO ioctl 0x7AE0 0x15 >/dev/null; rdy)"
expect_eq "ready clear of bits 6-15 changes nothing" \
	"01 00 01 01 00 01 00 01 01 01" "$($IO ioctl 0x7AE0 0xffc0 >/dev/null; rdy)"
reg mb 0x54 0 >/dev/null
expect_eq "ready set of bits 6-15: no flag, ME_SET all the same" \
	"01 00 01 01 00 01 00 01 01 01 0x00000002" "$($IO ioctl 0x7ADF 0xffc0 >/dev/null; rdy) $(reg mb 0x54)"
$IO ioctl 0x7AE0 0x3f >/dev/null
ehsaint() { $IO ioctl 0x80277ACA | cut -d' ' -f5,7,12; }
expect_eq "link state 0xFF: the field holds 1" "01 01 00" "$($IO ioctl 0x40017A97 ff >/dev/null; ehsaint)"
expect_eq "EHSA state 3 then 6 (two bits)" "01 01 03 01 01 02" \
	"$($IO ioctl 0x7ACF 3 >/dev/null; ehsaint) $($IO ioctl 0x7ACF 6 >/dev/null; ehsaint)"
expect_eq "link state 0 clears it" "00 00 02" "$($IO ioctl 0x40017A97 00 >/dev/null; ehsaint)"
$IO ioctl 0x7ACF 0 >/dev/null

check "caller of the exports loads" insmod /modules/hollin_caller.ko
HC=$DBG/hollin_caller
reg mb 0x50 0x400 >/dev/null
expect_eq "ami_active_sup follows bit 10" "1 0" "$(cat $HC/active_sup) $(reg mb 0x50 0x800 >/dev/null; cat $HC/active_sup)"
expect_eq "slot id from MB 0x08 bit 8" "0 1" "$(cat $HC/slot_id) $(reg mb 0x08 0x8190 >/dev/null; cat $HC/slot_id)"
reg mb 0x08 0x8090 >/dev/null
expect_eq "kelvo_cpld_read and _write reach the MB FPGA" "0x01020304 0x00005a5a" \
	"$(echo 0 > $HC/mb_reg; cat $HC/mb_reg) $(echo 4 5a5a > $HC/mb_reg; reg mb 4)"
mark fallback
expect_eq "backplane IDPROM fallback: set by misc operation 8" "0 1 0" \
	"$(cat $HC/bp_fallback) $($IO ioctl 0x40407AFF 08 00 00 00 01 >/dev/null; cat $HC/bp_fallback) $($IO ioctl 0x40407AFF 08 >/dev/null; cat $HC/bp_fallback)"
check "and logged" logged fallback "Write bp idprom fallback enable : 1"

# The other supervisor's MB FPGA on the backplane: no driver takes it.
new rmb
reg rmb 0x00 0x19283746 >/dev/null
rmbdrv=none
for d in /sys/bus/pci/devices/*; do
	[ "$(cat $d/vendor):$(cat $d/device)" = 0x1e3d:0x6998 ] || continue
	[ -e $d/driver ] && rmbdrv=$(basename $(readlink $d/driver)) || rmbdrv=unbound
done
expect_eq "the remote MB FPGA is there and no driver binds it" "unbound" "$rmbdrv"
expect_eq "remote version at offset 44 (every byte BCD)" "03 00 00 00 2e 25 1c 13 01 00 00 00 00 00 00 00 71 00 00 00 00 00 00 00" \
	"$($IO ioctl 0x80407AFE 03 | cut -d' ' -f1-4,45-64)"
setregs "0xcc=0,0x50=0x200,rmb:0xcc=0x100"
expect_eq "pseudo OIR with the peer present: both supervisors" "0x00000004 0x00000104" \
	"$($IO ioctl 0x400C7AE4 01 00 00 00 02 00 00 00 02 >/dev/null; reg mb 0xcc) $(reg rmb 0xcc)"
expect_eq "and back" "0x00000000 0x00000100" \
	"$($IO ioctl 0x400C7AE4 01 00 00 00 01 00 00 00 02 >/dev/null; reg mb 0xcc) $(reg rmb 0xcc)"
reg mb 0x50 0 >/dev/null
expect_eq "peer not present: the local register only" "0x00020000 0x00000100" \
	"$($IO ioctl 0x400C7AE4 04 00 00 00 02 00 00 00 01 >/dev/null; reg mb 0xcc) $(reg rmb 0xcc)"
setregs "$base"

# ---- the armed operations ----
# The FPGAs act only on their arm words: a plain write is ignored.
iap() { reg mb 0x1F004; }
pwr() { reg sb 0x1F200; }
store reg_sup_reset a51b
store reg_sb_fpga_pwr_cycle c5c4
expect_eq "other words written to the reset and power-cycle registers do nothing" \
	"0x0000a51b 0x00000000 0x0000c5c4 0x00000000" "$(reg mb 0x0c) $(iap) $(reg sb 0x20) $(pwr)"
reg sb 0x12000 0x12345600 >/dev/null
reg sb 0x1f204 0 >/dev/null
expect_eq "the model counts a TAM access made outside the register lock" "0x00000001" \
	"$(cat $P/reg_sb_tam_reset >/dev/null; reg sb 0x1f204)"
reg sb 0x1f204 0 >/dev/null
mark iap
$IO ioctl 0x40407AFF 04 >/dev/null
expect_eq "IAP trigger: TAM 0x3A, then the armed reset" "0x1234563a 0x0000a51a 0x00000001" "$(reg sb 0x12000) $(reg mb 0x0c) $(iap)"
expect_eq "IAP trigger: the TAM read-modify-write holds the register lock" "0x00000000" "$(reg sb 0x1f204)"
check "logged" logged iap "FPGA exit IAP Trigger code"
mark pwr
$IO ioctl 0x40407AFF 05 >/dev/null
expect_eq "power cycle: the armed word once" "0x0000c5c5 0x00000001" "$(reg sb 0x20) $(pwr)"
check "logged" logged pwr "FPGA exit power cycle code"
check "caller unloads" rmmod hollin_caller
del rmb

# A remote BAR that does not reach a register a command uses is refused,
# before anything changes; a command whose registers it holds still works.
echo "rmb hollin-rmb bar0=64" > $SB/new_device
setregs "0xcc=0,0x50=0x200"
mark rsmall
expect_eq "pseudo OIR with a 64-byte remote BAR: refused, the local register unchanged" "E14 0x00000000" \
	"$($IO ioctl 0x400C7AE4 01 00 00 00 02 00 00 00 02) $(reg mb 0xcc)"
check "and logged" logged rsmall "remote MB FPGA BAR 0 too small"
expect_eq "the remote version (register 0x00) is read from it" "01 02 03 04" \
	"$($IO ioctl 0x80407AFE 03 | cut -d' ' -f45-48)"
setregs "$base"
del rmb

# ---- panic and reboot hand-over ----
check "panic/reboot notifier helper is loaded" test -d $DBG/cpld_notify
N=$DBG/cpld_notify
fails=""
n=0
while read -r chain ehsa mon bypass want_ehsa want_mon pulses; do
	[ -n "$chain" ] || continue
	n=$((n + 1))
	reg mb 0x50 $ehsa >/dev/null; reg mb 0x54 $mon >/dev/null
	before=$(( $(reg mb 0x1f000) ))
	echo $bypass > $N/bypass
	mark "hand$n"
	echo $chain > $N/fire
	echo 0 > $N/bypass
	got="$(reg mb 0x50) $(reg mb 0x54) $(( $(reg mb 0x1f000) - before ))"
	[ "$got" = "$want_ehsa $want_mon $pulses" ] || fails="$fails [$n $chain: $got]"
	logged hand$n "cpld_notify: $chain: rp_ehsa_control_status: $(printf %08X $want_ehsa)" ||
		fails="$fails [$n: logger saw another EHSA value]"
	logged hand$n "cpld_notify: $chain: rp_sup_monitor_notification: $(printf %08X $want_mon)" ||
		fails="$fails [$n: logger saw another monitor value]"
done <<'HANDOVER'
reboot 0x0410 0x6 0 0x00000400 0x00000004 0
panic 0x0410 0x6 0 0x00000400 0x00000004 0
reboot 0x0010 0x2 0 0x00000000 0x00000000 1
panic 0x1010 0x2 0 0x00000000 0x00000000 1
reboot 0x0010 0x0 0 0x00000000 0x00000000 0
reboot 0xffff0010 0xffff0006 0 0x00000000 0x00000004 1
reboot 0x0010 0x2 0x5AFEB007 0x00000010 0x00000002 0
panic 0x0410 0x6 0x5AFEB007 0x00000410 0x00000006 0
HANDOVER
expect_eq "ME_SET and ME_CLAIM cleared, a ready standby pulses the peer, bypass leaves all" "" "$fails"
check "bypass line printed" logged hand7 "==PANIC/REBOOT ACTIONS BYPASSED AT USER REQUEST=="
reg mb 0x50 0 >/dev/null; reg mb 0x54 0 >/dev/null

# ---- an FPGA back at another address while its old BAR is mapped ----
# The old mapping may be in use (register files, other modules' pointers):
# the new function is refused until the module is loaded again.
bar0() { awk '/^bar0:/ { print $2 }' $SB/devices/$1/info; }
drv() {
	l=$(readlink /sys/bus/pci/devices/$(awk '/^pci:/ { print $2 }' $SB/devices/$1/info)/driver)
	if [ -n "$l" ]; then basename $l; else echo -; fi
}
oldbar=$(bar0 sb)
del sb
echo "fill test bar0=128K bar2=0" > $SB/new_device
mark rebind
new sb
expect_eq "SB FPGA back at another BAR: left unbound" "moved -" \
	"$([ "$(bar0 sb)" != "$oldbar" ] && echo moved || echo same) $(drv sb)"
check "and logged" logged rebind "BAR 0 moved"
del fill
# the model serves the FPGAs that exist when it is loaded
check "the model takes the new SB device" sh -c "rmmod hollinmodel && insmod /modules/hollinmodel.ko"

# ---- unload with an event queued, load again ----
reg mb 0x94 0 >/dev/null; reg mb 0x84 0xffffdfff >/dev/null
irq
expect_eq "an event is queued" "1" "$($IO poll /dev/cpld)"
check "unloads with an event queued" unload
expect_eq "the interrupt is freed" "0" "$(grep -c cpld_msi /proc/interrupts)"
mark subtype
check "loads again with board code 0x91 and a forced slot" sh -c \
	"echo '0 0x08 0x8191' > $SB/devices/mb/regs && insmod /modules/hollinctl.ko cpldslot=1"
expect_eq "unknown board: subtype 0, no sbfpga, forced slot" "UN no 1" \
	"$(cat $P/board_subtype) $([ -e /sys/devices/platform/sbfpga ] && echo yes || echo no) $(cat $P/slot_number)"
check "Unknown Board Subtype logged" logged subtype "Unknown Board Subtype"
check "unloads" unload
reg mb 0x08 0x8090 >/dev/null

# ---- reset time from the fault tracer ----
# COUNTER MODE WORD0 WORD1 -> flash address, shown time
fails=""
n=0
while read -r ctr mode w0 w1 addr want; do
	[ -n "$ctr" ] || continue
	n=$((n + 1))
	reg sb 0x410 $ctr >/dev/null; reg sb 0x1f0f0 $mode >/dev/null
	reg sb 0x1f000 $w0 >/dev/null; reg sb 0x1f004 $w1 >/dev/null
	reg sb 0x510 0 >/dev/null
	mark "ft$n"
	load
	t=$(cat $P/reset_timestamp)
	got="$(reg sb 0x510) $t"
	[ "$got" = "$addr $want" ] || fails="$fails [$n: $got]"
	unload
done <<'FT'
0x400 0 0x005f5e00 0x00000100 0x00000400 1593835521
0x800021 0 0x005f5e00 0x00000100 0x00800001 1593835521
16 0 0x005f5e00 0x00000100 0xfffffff0 1593835521
0x400 0 0x000000ff 0x00000100 0x00000400 1
0x400 0 0x005f5f00 0x00000100 0x00000400 1
0x400 1 0x005f5e00 0x00000100 0x00000400 1
0x400 2 0x005f5e00 0x00000100 0x00000400 1
FT
expect_eq "reset time: flash address, record check, reader failures give 1" "" "$fails"
check "reader that never finishes logged" logged ft6 "Max retries to read over"
check "empty read FIFO logged" logged ft7 "Read FIFO empty."
reg sb 0x1f0f0 0 >/dev/null
load
first=$(cat $P/reset_timestamp)
reg sb 0x1f000 0x000000ff >/dev/null; reg sb 0x510 0x1234 >/dev/null
expect_eq "the reset time is read from the flash once per load" "1593835521 1593835521 0x00001234" \
	"$first $(cat $P/reset_timestamp) $(reg sb 0x510)"
check "unloads" unload

check "notifier helper unloads" rmmod cpld_notify
check "model unloads" rmmod hollinmodel
del mb sb tb db
check "simboard unloads" rmmod simboard
