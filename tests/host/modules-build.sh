#!/bin/bash
# Host test of scripts/modules-build.sh under a top-level "make -jN": the
# script runs in a throwaway tree with one module folder, against a stand-in
# kernel tree whose "modules" target prints one line, from a make given -j8
# (as "make -j8 check" runs it).  make's own note about the jobs is not a
# warning of the module; a compiler's or modpost's warning still fails the
# build.  Prints TAP-like lines and "N passed, N failed".
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/scripts" "$tmp/drivers/foo" "$tmp/kdir"
cp "$top/scripts/modules-build.sh" "$tmp/scripts/"
echo 'obj-m += foo.o' > "$tmp/drivers/foo/Kbuild"
touch "$tmp/kdir/Module.symvers"
printf 'all:\n\t@KDIR=%s/kdir JOBS=4 scripts/modules-build.sh\n' "$tmp" > "$tmp/Makefile"
pass=0 fail=0
# case: the line the module's make prints; whether the build must pass
cases=(
	"  CC [M]  foo.o|pass"
	"foo.c:3:7: warning: unused variable 'x' [-Wunused-variable]|fail"
	"WARNING: modpost: missing MODULE_LICENSE() in foo.o|fail"
	"ld: warning: foo.o: missing .note.GNU-stack section|fail"
)
for c in "${cases[@]}"; do
	line=${c%|*} want=${c##*|}
	printf 'modules:\n\t@echo "%s"\n' "$line" > "$tmp/kdir/Makefile"
	rm -rf "$tmp/build"
	if make -s -C "$tmp" -j8 > "$tmp/out" 2>&1; then got=pass; else got=fail; fi
	if [ "$got" = "$want" ]; then
		pass=$((pass + 1)); echo "ok - make -j8, module prints \"$line\": $got"
	else
		fail=$((fail + 1)); echo "not ok - make -j8, module prints \"$line\": $got, want $want"
		sed 's/^/#   /' "$tmp/out"
	fi
done
echo "$pass passed, $fail failed"
[ $fail = 0 ]
