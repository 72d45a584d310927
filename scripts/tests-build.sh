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
deps=$top/build/tests-deps	# the compiler's dependency lists, kept out of the guest
mkdir -p "$out"
base_cflags="-O2 -g -Wall -Wno-unused-result -static -pthread -D_GNU_SOURCE -I$top/tests/include -I$kdir/tools/testing/selftests"
[ -d "$hdr" ] && base_cflags="$base_cflags -idirafter $hdr"
# up_to_date BIN DEPFILE: every file named in the dependency list is older
# than BIN (and still there).
up_to_date() {
	local f
	for f in $(sed -e 's/^[^:]*://' -e 's/\\$//' "$2"); do
		[ -e "$f" ] && [ "$1" -nt "$f" ] || return 1
	done
}
for gdir in "$top"/tests/*/; do
	g=$(basename "$gdir")
	[ -f "$gdir/guest.sh" ] || continue
	mkdir -p "$out/$g" "$deps/$g"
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
		# Rebuild when a file the program was built from (the compiler's
		# dependency list: its source and everything it includes) or the
		# flags are newer.
		if [ -f "$bin" ] && [ -f "$deps/$g/$name.d" ] && [ "$bin" -nt "$0" ] && \
		   { [ ! -f "$gdir/build.mk" ] || [ "$bin" -nt "$gdir/build.mk" ]; } && \
		   up_to_date "$bin" "$deps/$g/$name.d"; then
			continue
		fi
		echo "  CC      tests/$g/$name"
		# shellcheck disable=SC2086
		gcc $m $base_cflags $extra_c -MMD -MF "$deps/$g/$name.d" -o "$bin" "$c" $extra_l
	done
done
