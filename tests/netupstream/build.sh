# The kernel's own network selftests that need nothing but a busybox guest,
# built static from the kernel tree: sh build.sh OUTDIR KERNELTREE
set -e
out=$1
st=$2/tools/testing/selftests
hdr=$(cd ../.. && pwd)/build/kernel-headers/include
inc="-I$st"
[ -d "$hdr" ] && inc="$inc -idirafter $hdr"
. ./selftests.list
for p in $SELFTESTS; do
	src=$st/net/$p.c
	if [ ! -f "$out/$p" ] || [ "$src" -nt "$out/$p" ]; then
		echo "  CC      tests/netupstream/$p (selftest)"
		gcc -O2 -static -pthread $inc -o "$out/$p" "$src"
	fi
done
