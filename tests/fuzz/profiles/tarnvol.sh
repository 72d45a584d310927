# The snapshot file system: files of a mount (mappings, snapshots, reads
# and writes) and mounts with generated options; the race unmounts it
# under its users.
races="umount"
M=/tmp/tv
fill() {
	mkdir -p $M && mount -t tarnvol -o size=64m none $M &&
	head -c 262144 /dev/urandom > $M/f0 && : > $M/f1 && mkdir -p $M/d
}
drivers() { ins tarnvol && fill; }
extra() { echo dev:$M/f0; echo dev:$M/f1; echo kernel:mount:tarnvol; }
remove() { umount -l $M; }
restore() { fill; }
teardown() { umount $M 2>/dev/null; umount -l $M 2>/dev/null; umount /tmp/gfuzz-mnt 2>/dev/null; unload tarnvol; }
