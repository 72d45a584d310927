# The system page: mapping, uptime, task entries, procfs and sysctls.
. /tests/lib/tap.sh

run_tap ./syspage
run_tap ./syspage.32

# Option 17 logs a repeated request and a refusal when every entry is owned.
check "duplicate option 17 is logged" \
	sh -c 'dmesg | grep -q "duplicate task ustime index"'
check "refused option 17 is logged" \
	sh -c 'dmesg | grep -q "export task ustime failed"'
