#!/bin/bash
# Build the guest test programs: tests/<group>/*.c -> build/tests/<group>/<name>,
# static; *.32.c with -m32.  A group's build.mk may add per-program flags:
#   CFLAGS_<prog>="..."  LDLIBS_<prog>="..."   (shell syntax)
# A group's build.sh makes what else it needs: "sh build.sh OUTDIR KERNELTREE".
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# The selftest harness header is the same in either flavour's tree: take the
# one being built for (check-debug may run where no normal kernel is).
sfx=; [ "${FLAVOUR:-normal}" = normal ] || sfx=-$FLAVOUR
kdir=$top/build/kernel$sfx/src
hdr=$top/build/kernel-headers/include
out=$top/build/tests
mkdir -p "$out"
base_cflags="-O2 -g -Wall -Wno-unused-result -static -pthread -D_GNU_SOURCE -I$top/tests/include -I$kdir/tools/testing/selftests"
[ -d "$hdr" ] && base_cflags="$base_cflags -idirafter $hdr"
for gdir in "$top"/tests/*/; do
	g=$(basename "$gdir")
	[ -f "$gdir/guest.sh" ] || continue
	mkdir -p "$out/$g"
	# Everything but the C sources goes to the guest as it is.
	find "$gdir" -maxdepth 1 -type f ! -name '*.c' ! -name '*.h' ! -name build.mk \
		! -name build.sh -exec cp -p {} "$out/$g/" \;
	if [ -f "$gdir/build.sh" ]; then
		(cd "$gdir" && sh ./build.sh "$out/$g" "$kdir") || { echo "tests/$g/build.sh failed" >&2; exit 1; }
	fi
	for c in "$gdir"/*.c; do
		[ -f "$c" ] || continue
		name=$(basename "$c" .c)
		var=$(echo "$name" | tr -c 'A-Za-z0-9_\n' '_')
		eval "CFLAGS_$var=''; LDLIBS_$var=''"
		[ -f "$gdir/build.mk" ] && . "$gdir/build.mk"
		eval "extra_c=\$CFLAGS_$var; extra_l=\$LDLIBS_$var"
		m=
		case "$name" in *.32) m=-m32 ;; esac
		bin=$out/$g/$name
		# Rebuild when the source, a shared header or the flags are newer.
		if [ -f "$bin" ] && [ "$bin" -nt "$c" ] && [ "$bin" -nt "$0" ] && \
		   [ -z "$(find "$top/tests/include" "$gdir" -maxdepth 1 -name '*.h' -newer "$bin" 2>/dev/null)" ] && \
		   { [ ! -f "$gdir/build.mk" ] || [ "$bin" -nt "$gdir/build.mk" ]; }; then
			continue
		fi
		echo "  CC      tests/$g/$name"
		# shellcheck disable=SC2086
		gcc $m $base_cflags $extra_c -o "$bin" "$c" $extra_l
	done
done
