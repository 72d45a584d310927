# The system page: mapping, uptime, task entries, procfs and sysctls.
. /tests/lib/tap.sh

# Only what the programs below log counts: the boot's log (and an earlier
# group of the same boot) may hold the same lines.
mark="syspage-test-mark-$$"
echo "$mark" > /dev/kmsg
since_mark() { dmesg | sed -n "/$mark/,\$p" | grep -qF "$1"; }

run_tap ./syspage
run_tap ./syspage.32

# Option 17 logs a repeated request and a refusal when every entry is owned.
check "duplicate option 17 is logged" since_mark "duplicate task ustime index"
check "refused option 17 is logged" since_mark "export task ustime failed"
