say "system page: every process sees it read-only at a fixed address"
syspage register
say "its sysctls"
for f in /proc/sys/vm/syspage_*; do printf '%s = %s\n' "${f##*/}" "$(cat "$f")"; done
echo 117440512 > /proc/sys/vm/syspage_log_level
echo "Europe/Berlin" > /proc/sys/vm/syspage_tz_string
printf '131\n' > /proc/exiting_bays
say "after setting log level 7, a time zone and both exiting bays"
syspage | head -2
