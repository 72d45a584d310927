# SELinux kill filter without selinux_killfilter=1 (booted with a value that
# is not a number): both files refuse writes, with one notice per file.
# No policy is loaded here.
. /tests/lib/tap.sh

mkdir -p /sys/fs/selinux
grep -q selinuxfs /proc/mounts || mount -t selinuxfs none /sys/fs/selinux
for f in kill_filter kill_enable; do
	for i in 1 2; do
		out=$(sh -c "echo 1 > /sys/fs/selinux/$f" 2>&1)
		rc=$?
		expect_eq "write $i to $f fails with EPERM" "1 EPERM" \
			"$([ $rc != 0 ] && echo 1 || echo 0) $(echo "$out" | grep -q 'Operation not permitted' && echo EPERM)"
	done
done
expect_eq "kill_enable reads 0" 0 "$(cat /sys/fs/selinux/kill_enable)"
# The notice has no newline: the two may share a line of the log.
echo "killfilter-off: log checked" > /dev/kmsg
expect_eq "the notice once per file" 2 \
	"$(dmesg | grep -o 'SELinux killfilter is disabled. Pass selinux_killfilter=1 in kernel command line' | wc -l)"
