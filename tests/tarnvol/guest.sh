# tarnvol: the snapshot filesystem module, its mounts and its snapshots.
. /tests/lib/tap.sh

log_mark() { echo "tarnvol-test-mark-$1" > /dev/kmsg; }
log_since() { dmesg | sed -n "/tarnvol-test-mark-$1/,\$p"; }
# logged MARK TEXT: TEXT is in the kernel log after MARK
logged() { log_since "$1" | grep -qF "$2"; }

log_mark load
check "tarnvol loads" insmod /modules/tarnvol.ko
check "load is logged" sh -c 'dmesg | grep -q "Initialized Reverse CoW filesystem"'
check "filesystem type registered" grep -qw tarnvol /proc/filesystems

log_mark snap
run_tap ./tarnvol_test
check "a copy that could not be made is logged" logged snap "rcow: failed to get user page."

# Rejected options say why in the kernel log; ignored ones are warned about.
M=/tmp/tv-shell
mkdir -p $M
log_mark opts
mount -t tarnvol -o size=12q none $M 2>/dev/null && umount $M
check "bad size is logged" logged opts 'tarnvol: bad mount option "size=12q"'
check "mount with an option of no pattern succeeds" mount -t tarnvol -o mode=abc,size=8k none $M
check "the ignored option is logged" logged opts 'tarnvol: ignoring mount option "mode=abc"'
check "the known option still applies" grep -q "$M tarnvol .*size=8k,mode=755" /proc/mounts
umount $M

# A FIFO is created but logged as unsupported.
mount -t tarnvol none $M
log_mark fifo
mkfifo $M/p
check "fifo entry exists" test -p $M/p
check "unsupported mode is logged" sh -c 'dmesg | sed -n "/tarnvol-test-mark-fifo/,\$p" | grep -q "tarnvol_get_inode: unsupported inode mode"'
umount $M

# Every instance and file is gone: the module unloads, and says so.
log_mark unload
check "tarnvol unloads after the tests" rmmod tarnvol
check "unload is logged" sh -c 'dmesg | sed -n "/tarnvol-test-mark-unload/,\$p" | grep -q "Bye"'
