# SELinux kill filter, booted with selinux_killfilter=0x1: the test policy
# (build.sh) is loaded in permissive mode, so denials are audited and the
# access goes on; the trap's match and signal lines, the signal, the
# disarming and the refused inputs.
. /tests/lib/tap.sh

mkdir -p /sys/fs/selinux
grep -q selinuxfs /proc/mounts || mount -t selinuxfs none /sys/fs/selinux
check "kill_filter and kill_enable, mode 0600" sh -c \
	"ls -l /sys/fs/selinux/kill_filter /sys/fs/selinux/kill_enable | grep -c '^-rw------- ' | grep -qx 2"
check "the test policy loads" ./loadpol policy.bin
expect_eq "permissive" 0 "$(cat /sys/fs/selinux/enforce)"
run_tap ./kf
check "no notice with the filter enabled" sh -c "! dmesg | grep -q 'SELinux killfilter is disabled'"
