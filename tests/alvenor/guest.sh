# alvenorctl's platform glue against the simulated board: FPGA discovery
# (0x3856 before 0x3857), board identity, BAR 1 register files, boot-flash
# selection, temperature cells, reset reasons and USB port power through
# the chipset's GPIO block.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
SB=$DBG/simboard
P=/sys/devices/platform/cpld

# fpga NAME OFF [VALUE]: a BAR 1 register of a simulated FPGA
fpga() { echo "1 $2${3:+ $3}" > $SB/devices/$1/regs && cat $SB/devices/$1/regs; }
# gpio OFF [VALUE]: a word of the chipset's GPIO block
gpio() { echo "$1${2:+ $2}" > $SB/devices/lpc/io && cat $SB/devices/lpc/io; }
bar1() { sed -n 's/^bar1: \([^ ]*\) .*/\1/p' $SB/devices/$1/info; }
store() { printf '%s' "$2" > "$P/$1" 2>/dev/null; }
mark() { echo "alvenor-test-$1" > /dev/kmsg; }
logged() { dmesg | sed -n "/alvenor-test-$1/,\$p" | grep -qF "$2"; }
load() { insmod /modules/alvenorctl.ko; }
unload() { rmmod alvenorctl; }

check "simboard loads" insmod /modules/simboard.ko
check "twinsync loads" insmod /modules/twinsync.ko

# ---- no FPGA ----
check "loads without an FPGA" load
check "no Alvenor files" test ! -e $P/board_id
base_files=$(ls $P | wc -l)
expect_eq "still a route processor with the load-time subtype" "RP VANTOR-RP2" \
	"$(cat $P/board_type) $(cat $P/board_subtype)"
expect_eq "card status preset" "rp_cardint_status: 00000400" "$(cat $P/reg_rp_cardint_status)"
expect_eq "framework's reset reason text" "(null)" "$(cat $P/reset_reason_str)"
# the exports as a caller module sees them
C=$DBG/cpld_caller
check "cpld_caller loads against alvenorctl" insmod /modules/cpld_caller.ko
expect_eq "KPP vector empty" "0000000000000000" "$(cat $C/kpp_slots)"
printf 400 > $P/reg_cp_interrupt_status
expect_eq "link up" "1" "$(cat $C/link_status)"
printf 0 > $P/reg_cp_interrupt_status
expect_eq "link down" "0" "$(cat $C/link_status)"
echo 0 > $C/pkt_rdy
expect_eq "packet path ready" "fp_reset_control: 00000001 rp_cardint_status: 04000404" \
	"$(cat $P/reg_fp_reset_control) $(cat $P/reg_rp_cardint_status)"
echo 1 > $C/pkt_rdy
expect_eq "packet path not ready" "fp_reset_control: 00000000 rp_cardint_status: 00000404" \
	"$(cat $P/reg_fp_reset_control) $(cat $P/reg_rp_cardint_status)"
check "cpld_caller unloads" rmmod cpld_caller
check "both descriptions declared" sh -c "tr '\\0' '\\n' < /modules/alvenorctl.ko | grep -c '^description=\\(ALVENOR CPLD Driver\\|Vantor CPLD driver\\)$' | grep -qx 2"
check "unloads" unload

# ---- discovery: 0x3857 alone, then 0x3856 wins ----
echo "fb alvenor-fpga-b reg=1:0=0x10018" > $SB/new_device
mark fb
check "loads with FPGA 0x3857" load
expect_eq "fpga_bar is 0x3857's BAR 1" "$(printf '0x%08X' $(bar1 fb))" "$(cat $P/fpga_bar)"
expect_eq "board id 0x10018: only bits 0-15 count" "ALVENOR-167 alvenor 2018" \
	"$(cat $P/board_subtype) $(cat $P/platform_type) $(cat $P/controller_type)"
check "identity logged" logged fb "CPLD setting brd subtype: Board Id -  00010018  vbrd_subtype a7, controller_type 2018"
check "cp board type logged" logged fb "cpld_alvenor: cp_board_type = A7"
check "BAR 1 region requested" grep -q "Alvenor CPLD" /proc/iomem
check "unloads" unload
check "BAR 1 region released" sh -c "! grep -q 'Alvenor CPLD' /proc/iomem"

echo "fa alvenor-fpga reg=1:0=1" > $SB/new_device
check "loads with both FPGAs" load
expect_eq "0x3856 wins" "$(printf '0x%08X' $(bar1 fa)) ALVENOR-161" \
	"$(cat $P/fpga_bar) $(cat $P/board_subtype)"
check "unloads" unload

# ---- board id to subtype ----
fails=""
while read -r id sub; do
	[ -n "$id" ] || continue
	fpga fa 0 "$id" >/dev/null
	mark "id$id"
	load
	got=$(cat $P/board_subtype)
	[ "$got" = "$sub" ] || fails="$fails [$id: $got]"
	case "$sub" in RP-0)
		logged "id$id" "alvenor_set_brd_subtype (line" || fails="$fails [$id: not logged]"
		logged "id$id" "board_id: 0x$(printf %x $id) Unknown Board Subtype" || fails="$fails [$id: text]" ;;
	esac
	[ -e $P/board_id ] || fails="$fails [$id: no files]"
	unload
done <<'IDS'
1 ALVENOR-161
3 ALVENOR-176
7 ALVENOR-180
8 ALVENOR-168
15 ALVENOR-175
16 ALVENOR-163
19 ALVENOR-166
24 ALVENOR-167
0xffff0013 ALVENOR-166
2 RP-0
20 RP-0
23 RP-0
0 RP-0
25 RP-0
IDS
expect_eq "board ids give their subtypes; unknown ids subtype 0 and a log line" "" "$fails"

# ---- files and modes ----
fpga fa 0 1 >/dev/null
check "loads" load
bad=""
while read -r f m; do
	[ -n "$f" ] || continue
	if [ ! -e "$P/$f" ]; then bad="$bad $f(missing)"
	elif [ "$(stat -c %a "$P/$f")" != "$m" ]; then bad="$bad $f($(stat -c %a "$P/$f"))"; fi
done <<'MODES'
board_id 444
controller_type 444
fpga_bar 444
bios_protection_status 444
dual_boot_spi_primary_sel 644
dual_boot_spi_golden_sel 644
enable_usb 200
disable_usb 200
reg_temp_asic0_0 644
reg_temp_asic0_4 644
reg_temp_asic1_0 644
reg_temp_asic1_3 644
reg_post_code_data 444
reg_fpga_rev 444
reg_rst_1 644
reg_sbc_ena 644
reg_volt_reg_marg_ctrl 644
reg_sbcldo_pwr_sply_stat 444
reg_led_ctrl 644
reg_sys_led_data 644
reg_fru_ctrl 644
reg_vetrin_misc 644
reg_sbci2c_ctrl 644
reg_bios_protect_addr0 644
reg_bios_protect_addr4 644
reg_bios_blocked_opcodes 644
reg_bios_boottime_ext 644
reg_fru_spi_mstr_ctl 644
reg_spi_mstr_data 644
reg_spi_mstr_addr 644
reg_dbg_ena 644
reg_jtag_ctrl 644
reg_jtag_data 644
reg_secure_boot_stat 444
reg_quorl_spi_mstr_ctrl 644
reg_quorl_spi_mstr_data 644
reg_secure_boot_stat_2 444
reg_secure_boot_stat_3 444
reg_vetrin_sup_mdio_off_4 644
reg_vetrin_sup_mdio_off_8 644
reg_vetrin_sup_mdio_off_12 444
reg_usb_ctrl_stat 644
reg_common_plat_id 444
reg_cpu_boot_stat_ctrl 644
MODES
expect_eq "Alvenor files exist with their modes" "" "$bad"
expect_eq "53 Alvenor files" "53" "$(( $(ls $P | wc -l) - base_files ))"

# ---- register files ----
expect_eq "board_id: 0x%08X, no newline" "10:0x00000001" "$(wc -c < $P/board_id):$(cat $P/board_id)"
fails=""
while read -r f off text want_rc want_reg want_show; do
	[ -n "$f" ] || continue
	if store "$f" "$text"; then rc=ok; else rc=err; fi
	reg=$(fpga fa "$off")
	show=$(cat $P/$f)
	[ "$rc $reg $show" = "$want_rc $want_reg $want_show" ] || fails="$fails [$f '$text': $rc $reg $show]"
done <<'STORES'
reg_led_ctrl 0x1c 1a2b ok 0x00001a2b 0x00001A2B
reg_led_ctrl 0x1c 0xDEADBEEF ok 0xdeadbeef 0xDEADBEEF
reg_led_ctrl 0x1c zz err 0xdeadbeef 0xDEADBEEF
reg_led_ctrl 0x1c 100000000 err 0xdeadbeef 0xDEADBEEF
reg_jtag_data 0x8c ffffffff ok 0xffffffff 0xFFFFFFFF
reg_bios_protect_addr4 0x50 5 ok 0x00000005 0x00000005
reg_cpu_boot_stat_ctrl 0xf4 0 ok 0x00000000 0x00000000
reg_fpga_rev 0x04 1 err 0x00000000 0x00000000
STORES
expect_eq "register stores reach BAR 1; bad text and read-only files refused" "" "$fails"
fpga fa 0x800 0xffffffff >/dev/null
expect_eq "POST code in decimal with a newline" "-1" "$(cat $P/reg_post_code_data)"
expect_eq "POST code ends with a newline" "3" "$(wc -c < $P/reg_post_code_data)"
fpga fa 0xe8 0x80000000 >/dev/null
expect_eq "BIOS protection active" "1" "$(cat $P/bios_protection_status)"
fpga fa 0xe8 0x7fffffff >/dev/null
expect_eq "BIOS protection off" "0" "$(cat $P/bios_protection_status)"

# ---- boot flash selection ----
fpga fa 0xf4 0x00020000 >/dev/null
expect_eq "booted from primary" "1 0" "$(cat $P/dual_boot_spi_primary_sel) $(cat $P/dual_boot_spi_golden_sel)"
store dual_boot_spi_golden_sel x
expect_eq "golden: override set, primary select clear" "0x000a0000" "$(fpga fa 0xf4)"
store dual_boot_spi_primary_sel 1
expect_eq "primary: override and primary select set" "0x001a0000" "$(fpga fa 0xf4)"
fpga fa 0xf4 0x00100000 >/dev/null
expect_eq "booted from golden" "0 1" "$(cat $P/dual_boot_spi_primary_sel) $(cat $P/dual_boot_spi_golden_sel)"

# ---- temperature cells ----
expect_eq "cell reads eight zeros, no newline" "8:00000000" "$(wc -c < $P/reg_temp_asic1_3):$(cat $P/reg_temp_asic1_3)"
store reg_temp_asic1_3 1a2b
expect_eq "cell keeps a written value" "00001A2B 00000000" \
	"$(cat $P/reg_temp_asic1_3) $(cat $P/reg_temp_asic0_3)"
check "cell refuses text that is not hexadecimal" sh -c "! printf zz > $P/reg_temp_asic0_0"

# ---- reset reasons ----
fails=""
while read -r val want; do
	[ -n "$val" ] || continue
	fpga fa 8 "$val" >/dev/null
	got=$(cat $P/reset_reason_str)
	[ "$got" = "$want" ] || fails="$fails [$val: $got]"
done <<'RESETS'
0x00010000 PowerOn
0x00120000 LocalSoft
0x00040000 ThermalTripReset
0x00080000 CpuCatastrophicError
0x00300000 SecureBootFail
0x00200000 PowerLoss
0x00400000 Manual
0x00800000 SoftwareReload
0x00000000 Unknown
0xff00ffff Unknown
RESETS
expect_eq "reset reason names" "" "$fails"
expect_eq "reset reason ends with a newline" "8" "$(wc -c < $P/reset_reason_str)"

# ---- USB port power ----
mark nolpc
check "without the chipset device enable_usb fails" sh -c "! echo 0 > $P/enable_usb"
check "and says so" logged nolpc "enable USB ctl:: failed to get PCI device 8086:8c54"
check "chipset LPC device created" sh -c "echo 'lpc pch-lpc' > $SB/new_device"
lpc=/sys/bus/pci/devices/$(sed -n 's/^pci: //p' $SB/devices/lpc/info)
expect_eq "chipset device is 8086:8c54 in sysfs" "0x8086 0x8c54" "$(cat $lpc/vendor $lpc/device 2>&1 | tr '\n' ' ' | sed 's/ $//')"
check "no built-in driver took the chipset device" sh -c "test -e $lpc/vendor && ! test -e $lpc/driver"
gpio 0 0 >/dev/null; gpio 4 0xffffffff >/dev/null; gpio 0xc 0 >/dev/null
fails=""
while read -r file text use io lvl; do
	[ -n "$file" ] || continue
	store "$file" "$text" || fails="$fails [$file $text: refused]"
	got="$(gpio 0) $(gpio 4) $(gpio 0xc)"
	[ "$got" = "$use $io $lvl" ] || fails="$fails [$file $text: $got]"
done <<'USB'
enable_usb 0 0x04000000 0xfbffffff 0x00000000
disable_usb 1 0x06000000 0xf9ffffff 0x02000000
disable_usb 2 0x06008000 0xf9ff7fff 0x02008000
enable_usb 1 0x06008000 0xf9ff7fff 0x00008000
disable_usb x 0x06008000 0xf9ff7fff 0x04008000
enable_usb 0junk 0x06008000 0xf9ff7fff 0x00008000
USB
expect_eq "GPIO pins: use-select set, output, level low for on and high for off" "" "$fails"
writes=$(sed -n 's/^io_writes: //p' $SB/devices/lpc/info)
mark usb3
check "device 3 is refused" sh -c "! echo 3 > $P/enable_usb"
check "device 3 logged" logged usb3 "USB cpld ctl: invalid usb device number 3"
check "device 3 logged the first line with the unmasked GPIOBASE" \
	logged usb3 "USB cpld: usb_ctl_common dev 3, port 0x1C01, enable: 1"
expect_eq "device 3 wrote no GPIO register" "$writes 0x06008000 0xf9ff7fff 0x00008000" \
	"$(sed -n 's/^io_writes: //p' $SB/devices/lpc/info) $(gpio 0) $(gpio 4) $(gpio 0xc)"
check "a huge device number is refused too" sh -c "! echo 99999999999 > $P/disable_usb"

# ---- the GPIO ports are claimed, and refused when another driver owns them ----
check "a store leaves no claim behind" sh -c "! grep -q 'alvenorctl' /proc/ioports"
check "another owner takes the level register" insmod /modules/portclaim.ko base=0x1c0c len=4
writes=$(sed -n 's/^io_writes: //p' $SB/devices/lpc/info)
mark busy
expect_eq "enable_usb refused while the ports are owned" "Device or resource busy" \
	"$(sh -c "echo 0 > $P/enable_usb" 2>&1 | sed -n 's/.*: //p')"
check "refusal logged" logged busy "USB cpld ctl: GPIO ports 0x1C00-0x1C0F are in use"
expect_eq "refused store touched no GPIO register" "$writes 0x06008000 0xf9ff7fff 0x00008000" \
	"$(sed -n 's/^io_writes: //p' $SB/devices/lpc/info) $(gpio 0) $(gpio 4) $(gpio 0xc)"
check "the other owner leaves" rmmod portclaim
check "enable_usb works again" store enable_usb 2
expect_eq "and drives its pin" "0x00000000" "$(gpio 0xc)"

check "unloads" unload
check "nothing of the FPGA is held" sh -c "! grep -q 'Alvenor CPLD' /proc/iomem"

# ---- a BAR 1 too short for the register map is not mapped ----
echo "fs alvenor-fpga bar1=1K" > $SB/new_device 2>/dev/null
echo fa > $SB/del_device
echo fb > $SB/del_device
mark short
check "loads with a short BAR 1" load
check "short BAR 1: no Alvenor files" test ! -e $P/board_id
check "short BAR 1: logged" logged short "alvenor_populate_fpga_base_addr::failed to map Alvenor region 1"
check "unloads" unload
for d in fs lpc; do echo $d > $SB/del_device; done
check "twinsync unloads" rmmod twinsync
check "simboard unloads" rmmod simboard
