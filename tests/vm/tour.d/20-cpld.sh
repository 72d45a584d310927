say "CPLD: the fixed virtual board (twinsync stand-in, then cyrrhenctl)"
insmod /modules/twinsync.ko && insmod /modules/cyrrhenctl.ko
ls -l /dev/cpld /dev/cpld-virtual-fp
P=/sys/devices/platform/cpld
for f in platform_type board_type board_subtype slot_number reg_cp_version reg_cp_status reg_rp_cardint_status; do
	printf '%-22s %s\n' "$f" "$(cat $P/$f)"
done
echo "debug sysctl: /proc/sys/cpld/debug = $(cat /proc/sys/cpld/debug)"
