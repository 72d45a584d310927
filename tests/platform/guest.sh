# The booted platform: what every other group takes for granted.
. /tests/lib/tap.sh
expect_eq "guest has two CPUs" 2 "$(grep -c '^processor' /proc/cpuinfo)"
check "debugfs is mounted" test -d /sys/kernel/debug/kunit
check "collector starts" crashkeep --version
