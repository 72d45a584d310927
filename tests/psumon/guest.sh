# psumon: the PSoC power-supply controllers on the simulated I2C adapter
# with the PSoC model: slots and misc devices, unbind and rebind, the
# register files (retries, pages, decoding), the ioctls as root, as
# nobody and from 32-bit callers, and files whose client has gone.
. /tests/lib/tap.sh

DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
S=$DBG/simi2c
DEVS=/sys/bus/i2c/devices
DRV=/sys/bus/i2c/drivers/psumon

check "simi2c loads" insmod /modules/simi2c.ko
check "psocmodel loads" insmod /modules/psocmodel.ko
check "psumon loads" insmod /modules/psumon.ko
N=$(cat $S/adapter)

# chip/client at 0x10 + I
a() { printf '0x%02x' $((0x10 + $1)); }
dev() { printf '%d-%04x' $N $((0x10 + $1)); }
mkchip() { echo "psoc $(a $1) $2" > $S/new_chip; }
client() { echo "psumon $(a $1)" > $DEVS/i2c-$N/new_device; }
simreg() { echo "$*" > $S/regs && cat $S/regs; }
last() { echo "$1 last" > $S/regs && cat $S/regs; }
# slots that have a misc device, "0 1 2 ..."
check_fail() { local t=$1; shift; if "$@" >/dev/null 2>&1; then notok "$t"; else ok "$t"; fi; }
slots() { ls /sys/class/misc | sed -n 's/^kxr_psoc//p' | sort -n | tr '\n' ' '; }

# ======== slots ========
for i in 0 1 2 3 4; do mkchip $i pages=2; client $i; done
expect_eq "five clients get slots 0 to 4" "0 1 2 3 4 " "$(slots)"
expect_eq "slot 0 is misc minor 66" "10:66" "$(cat /sys/class/misc/kxr_psoc0/dev)"
expect_eq "slot 4 is misc minor 70" "10:70" "$(cat /sys/class/misc/kxr_psoc4/dev)"
check "device node /dev/kxr_psoc4" test -c /dev/kxr_psoc4
echo $(dev 3) > $DRV/unbind
expect_eq "unbinding slot 3's client removes /dev/kxr_psoc3" "0 1 2 4 " "$(slots)"
check "unbound client has no register files" test ! -e $DEVS/$(dev 3)/reg_operation
echo $(dev 3) > $DRV/bind
expect_eq "rebinding it gives the next slot never handed out (5)" "0 1 2 4 5 " "$(slots)"
for i in $(seq 5 20); do mkchip $i; client $i; done
expect_eq "22 slots handed out" "0 1 2 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 " "$(slots)"
mkchip 21; client 21
expect_eq "the 23rd probe is bound" psumon "$(basename "$(readlink $DEVS/$(dev 21)/driver)")"
expect_eq "the 23rd probe gets no misc device" "0 1 2 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 " "$(slots)"
expect_eq "the 23rd probe has 107 register files" 107 "$(ls $DEVS/$(dev 21) | grep -c '^reg_')"
check "no /dev/kxr_psoc22" test ! -e /dev/kxr_psoc22

# ======== register files ========
D=$DEVS/$(dev 0)
C=$(a 0)
bad=""
while read -r f m; do
	[ -n "$f" ] || continue
	got=$(stat -c %a $D/$f 2>/dev/null)
	[ "$got" = "$m" ] || bad="$bad $f($got)"
done <<'T'
reg_page 644
reg_clear_faults 200
reg_write_protect 200
reg_vout_mode 444
reg_vout_command 644
reg_read_vin 444
reg_read_vout 444
reg_mfr_id 644
reg_mfr_revision 444
reg_ic_device_id 444
reg_log_clear_faults 200
reg_log_row 444
reg_reset_self 644
reg_bl_status 644
reg_bl_read 644
reg_bl_write 644
reg_power_cycle 200
T
expect_eq "register file modes" "" "$bad"
expect_eq "107 register files" 107 "$(ls $D | grep -c '^reg_')"

# reads: file | preset (regs words after the address) | text shown
bad=""
while IFS='|' read -r f preset want; do
	[ -n "$f" ] || continue
	echo "$C $preset" > $S/regs
	got=$(cat $D/$f)
	[ "$got" = "$want" ] || bad="$bad [$f: '$got' want '$want']"
done <<'T'
reg_operation|0x01 80|80
reg_vout_command|0x21 34 12|1234
reg_status_word|0x79 01 80|8001
reg_read_temp_1|0x8d 19 00|0019
reg_read_vin|0x88 f0 f0|EA60
reg_read_vin|0x88 ff 07|FFFFFC18
reg_read_iout|0x8c 0a 08|4E20
reg_mfr_revision|0x9b 03 72 30 31|r01
reg_ic_device_id|0xad 14 50 53 4f 43 00 58 58 58 58 58 58 58 58 58 58 58 58 58 58 58|PSOC
reg_ic_device_rev|0xae 14 58 58 58 58 58 58 58 58 58 58 58 58 58 58 58 58 58 58 58 58|XXXXXXXXXXXXXXXX
reg_log_row|0xf6 10 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e ff|00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E FF
reg_bl_status|0xf3 01|01
reg_fan_status_mask|0xe5 3c|3C
T
expect_eq "register files show their values" "" "$bad"
echo "$C 0x20 17" > $S/regs; echo "$C 0x8b 00 18" > $S/regs
expect_eq "READ_VOUT decodes LINEAR16 with VOUT_MODE's exponent" 2EE0 "$(cat $D/reg_read_vout)"
echo "$C 0xf6 0f 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e" > $S/regs
check_fail "a log row of 15 bytes fails" head -c 100 $D/reg_log_row
echo "$C 0xf6 10 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f" > $S/regs
expect_eq "reg_log_row of 16 bytes: 48 characters" 48 "$(head -c 100 $D/reg_log_row 2>/dev/null | wc -c)"

# writes: file, text, what went last over the wire
bad=""
while read -r f text want; do
	[ -n "$f" ] || continue
	printf '%s' "$text" > $D/$f || bad="$bad [$f: write failed]"
	got=$(last $C)
	[ "$got" = "$want" ] || bad="$bad [$f: '$got' want '$want']"
done <<'T'
reg_operation 1ff 2: 01 ff
reg_operation 0x12 2: 01 12
reg_operation zz 2: 01 00
reg_vout_command 1234 3: 21 34 12
reg_clear_faults 5 1: 03
reg_store_default_all 1 1: 11
reg_reset_self 7 1: ee
reg_bl_status 1234 3: f3 34 12
reg_power_cycle 1 2: fa 01
reg_write_protect 5 2: 10 05
reg_log_clear_faults x 1: f4
T
expect_eq "register files write their values" "" "$bad"
printf 'abc\n' > $D/reg_mfr_id
expect_eq "reg_mfr_id sends the written bytes as a block" "6: 99 04 61 62 63 0a" "$(last $C)"
echo 1 > $D/reg_bl_enter
head -c 256 /dev/zero | tr '\0' 'Z' > /tmp/psoc256
head -c 257 /dev/zero | tr '\0' 'Z' > /tmp/psoc257
check "reg_bl_write takes 256 bytes" sh -c "cat /tmp/psoc256 > $D/reg_bl_write"
expect_eq "... and sends fc, 00 and the 256 bytes" "258: fc 00 5a 5a" "$(last $C | cut -c1-16)"
printf 'q' > $D/reg_bl_status
check_fail "reg_bl_write refuses 257 bytes" sh -c "dd if=/tmp/psoc257 bs=257 of=$D/reg_bl_write 2>/dev/null"
expect_eq "... and sends nothing" "3: f3 00 00" "$(last $C)"
printf 'AB' > $D/reg_bl_read
expect_eq "reg_bl_read sends fd, 02, the bytes" "4: fd 02 41 42" "$(last $C)"
expect_eq "reg_bl_read reads the boot loader's answer unconverted" "AB" "$(cat $D/reg_bl_read)"
expect_eq "reg_bl_write shows 16 pairs" "41 42 00 00 00 00 00 00 00 00 00 00 00 00 00 00" "$(cat $D/reg_bl_write)"
echo 1 > $D/reg_reset_self
# write only: the file cannot be opened for reading, the superuser
# included (sysfs refuses a read open without a read bit)
run_tap ./psoc_ioctl noread $D/reg_write_protect
check_fail "reg_write_protect cannot be read" head -c 10 $D/reg_write_protect

# retries: three refused tries are hidden, four are not
echo "$C 0x01 42" > $S/regs
echo "$C 3" > $S/fail
expect_eq "a read succeeds at the fourth try" 42 "$(cat $D/reg_operation)"
echo "$C 4" > $S/fail
expect_eq "four refused tries fail the read with the bus error" ENXIO "$(sysr $D/reg_operation)"
# the decoded and block reads too: byte|word|LINEAR11|LINEAR16 (both
# registers)|string|hexadecimal pairs
bad=""
for f in vout_mode:4 vout_command:4 read_vin:4 read_vout:4 read_vout:4,0x8b mfr_id:4 bl_write:4; do
	echo "$C $(echo ${f#*:} | tr , ' ')" > $S/fail
	got=$(sysr $D/reg_${f%:*})
	[ "$got" = ENXIO ] || bad="$bad [${f%:*} ${f#*:} refused: '$got']"
	echo "$C 0" > $S/fail
done
expect_eq "every kind of read fails with the bus error" "" "$bad"
echo "$C 3" > $S/fail
check "a write succeeds at the fourth try" sh -c "echo 43 > $D/reg_operation"
expect_eq "... with the value" 43 "$(cat $D/reg_operation)"
echo "$C 4" > $S/fail
check_fail "four refused write tries fail the write" sh -c "echo 44 > $D/reg_operation"
expect_eq "... and nothing was written" 43 "$(cat $D/reg_operation)"

# pages
echo "$C p1 0x21 78 56" > $S/regs; echo "$C p0 0x21 34 12" > $S/regs
check "reg_page takes page 1" sh -c "echo 1 > $D/reg_page"
expect_eq "reg_page reads back 01" 01 "$(cat $D/reg_page)"
expect_eq "paged files act on page 1" 5678 "$(cat $D/reg_vout_command)"
echo 0 > $D/reg_page
echo "$C lag 2" > $S/regs
check "a page that reads back late is rewritten until it does" sh -c "echo 1 > $D/reg_page"
expect_eq "... it is selected" 5678 "$(cat $D/reg_vout_command)"
echo 0 > $D/reg_page
echo "$C lag 10" > $S/regs
check_fail "a page that never reads back fails (EIO)" sh -c "echo 1 > $D/reg_page"
echo "$C lag 0" > $S/regs
check_fail "a page the controller refuses fails" sh -c "echo 3 > $D/reg_page"
echo 0 > $D/reg_page

# ======== log level ========
echo 2 > /proc/sys/psumon/debug
echo psumon-trace-on > /dev/kmsg
cat $D/reg_operation > /dev/null
check "debug 2 turns on the traces" sh -c "dmesg | sed -n '/psumon-trace-on/,\$p' | grep -q 'psoc_show: read psumon register at 01 data'"
echo 0 > /sys/module/psumon/parameters/zdp_drv_log_level
expect_eq "debug shows what was written through sysctl" 2 "$(cat /proc/sys/psumon/debug)"
echo -1 > /proc/sys/psumon/debug
echo psumon-quiet > /dev/kmsg
echo "$C 4" > $S/fail
head -c 10 $D/reg_operation > /dev/null 2>&1
echo "$C 4" > $S/fail
echo 44 > $D/reg_operation 2>/dev/null
expect_eq "at level -1 nothing is printed" 0 "$(dmesg | sed -n '/psumon-quiet/,$p' | grep -v psumon-quiet | grep -c psumon)"
echo "$C 0" > $S/fail
echo 0 > /proc/sys/psumon/debug

# ======== ioctls ========
run_tap ./psoc_ioctl root /dev/kxr_psoc0 $(a 0)
run_tap ./psoc_ioctl.32 root /dev/kxr_psoc0 $(a 0)
run_tap ./psoc_ioctl unpriv /dev/kxr_psoc0
run_tap ./psoc_ioctl.32 unpriv /dev/kxr_psoc0
run_tap ./psoc_ioctl gone /dev/kxr_psoc1 $DEVS/i2c-$N/delete_device $(a 1)
run_tap ./psoc_ioctl.32 gone /dev/kxr_psoc2 $DEVS/i2c-$N/delete_device $(a 2)
check "a removed client's misc device is gone" test ! -e /sys/class/misc/kxr_psoc1

# ======== unload and reload ========
check "psumon unloads with bound clients" rmmod psumon
expect_eq "no misc device is left" "" "$(slots)"
check "psumon loads again" insmod /modules/psumon.ko
check "a new load hands slots out from 0 again" test -e /sys/class/misc/kxr_psoc0
check "psumon unloads" rmmod psumon
for i in $(seq 0 21); do
	[ $i = 1 ] || [ $i = 2 ] || echo $(a $i) > $DEVS/i2c-$N/delete_device
	echo $(a $i) > $S/del_chip
done
check "psocmodel unloads" rmmod psocmodel
check "simi2c unloads" rmmod simi2c
