#!/bin/bash
# Assemble the guest's initramfs: busybox, /init, our modules, the guest test
# groups, the tour, and the collector with the shared libraries it needs.
#   scripts/mkinitramfs.sh OUTPUT
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
outfile=$1
sfx=; [ "${FLAVOUR:-normal}" = normal ] || sfx=-$FLAVOUR
root=$top/build/initramfs$sfx
rm -rf "$root"
mkdir -p "$root"/{bin,sbin,usr/bin,usr/sbin,lib,lib64,etc,proc,sys,dev,tmp,run,modules,tests,tour.d,var/crash,sysvol/core}
cp /bin/busybox "$root/bin/busybox"
cp "$top/tests/vm/init" "$root/init"
cp "$top/tests/vm/tour.sh" "$root/tour.sh"
mkdir -p "$root/tests/vm"
cp "$top/tests/vm/tour.sh" "$root/tests/vm/tour.sh"
cp "$top"/tests/vm/tour.d/*.sh "$root/tour.d/" 2>/dev/null || true
echo "root:x:0:0:root:/:/bin/sh" > "$root/etc/passwd"
echo "nobody:x:65534:65534:nobody:/:/bin/false" >> "$root/etc/passwd"
printf 'root:x:0:\nnogroup:x:65534:\n' > "$root/etc/group"
# The modules the guest loads: the simulated-board builds where a driver
# has one, the test modules, and the hardware builds of the rest.
cp "$top"/build/modules-sim$sfx/*.ko "$root/modules/" 2>/dev/null || true
# The kernel's own modules (i2c-stub, the PMBus core), beside ours.
kmods=$top/build/kernel$sfx/src
[ -d "$kmods" ] && find "$kmods" -name '*.ko' -exec cp {} "$root/modules/" \;
[ -d "$top/build/tests" ] && cp -a "$top/build/tests/." "$root/tests/"
mkdir -p "$root/tests/lib"
cp "$top"/tests/lib/* "$root/tests/lib/"
[ -d "$top/build/guest-bin" ] && cp -a "$top/build/guest-bin/." "$root/usr/bin/"

# Dynamic programs with their libraries (found with ldd).
add_prog() {
	local prog=$1 dest=$2
	cp "$prog" "$root/$dest"
	ldd "$prog" 2>/dev/null | grep -o '/[^ ]*' | while read -r lib; do
		mkdir -p "$root/$(dirname "$lib")"
		cp -L "$lib" "$root/$lib"
	done
}
if [ -x "$top/build/crashkeep/crashkeep" ]; then
	add_prog "$top/build/crashkeep/crashkeep" usr/sbin/crashkeep
	ln -sf ../sbin/crashkeep "$root/usr/bin/crashkeep"
fi
(cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) | gzip -1 > "$outfile.tmp"
mv "$outfile.tmp" "$outfile"
