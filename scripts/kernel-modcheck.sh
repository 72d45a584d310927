#!/bin/bash
# The network options that can be modules, built as modules once (a build
# check, nothing boots): the platform kernel is built with them in, so a
# module of them that needs a symbol the kernel does not export, or two
# objects of one option built as two modules that need each other, would
# only show on a board configured otherwise.
#
# A throwaway copy of the built tree (sources, configuration, host tools,
# Module.symvers; no objects) gets the options as m, olddefconfig, and each
# option's folder is built as external modules (M=) against the kernel's
# exports: modpost then fails on what is missing.  An option that kconfig
# keeps built in (something built in selects it) is listed and skipped.
#
# What this cannot see: built-in code that calls into such an option,
# which only a vmlinux link with the option as m would show.
#
#   scripts/kernel-modcheck.sh      (make kernel-modcheck; part of make check)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sfx=; [ "${FLAVOUR:-normal}" = normal ] || sfx=-$FLAVOUR
kdir=${KDIR:-$top/build/kernel$sfx/src}
out=$top/build/kernel-modcheck$sfx
jobs=${JOBS:-$(nproc)}
[ -f "$kdir/Module.symvers" ] || { echo "kernel-modcheck: kernel not built ($kdir)" >&2; exit 1; }
# Our makes run with -j$jobs of their own (see modules-build.sh).
mf=()
for w in ${MAKEFLAGS:-}; do
	case $w in -j* | --jobserver-*) ;; *) mf+=("$w") ;; esac
done
export MAKEFLAGS="${mf[*]}"
unset MFLAGS

# option:folder (the folder whose Makefile builds the option's module);
# MODCHECK_OPTS="PACKET:net/packet ..." checks those instead.  IPV6 is not
# among them yet: IPv6 as a module needs symbols of our built-in code that
# are not exported (iaf_bind_nonlocal, iaf_bind_commit,
# tcp_vrf16_connect_route at least); MODCHECK_OPTS=IPV6:net/ipv6 shows it.
read -r -a opts <<< "${MODCHECK_OPTS:-PACKET:net/packet UNIX:net/unix VETH:drivers/net}"

# One check of a tree at a time.
mkdir -p "$out"
exec 9>"$out.lock"
flock 9
src=$out/src
# The host tools (scripts/, objtool) come along whole, so that nothing of
# the kernel's own build is redone; every other object stays behind.
rsync -a --delete --include='/scripts/***' --include='/tools/***' \
	--exclude='*.o' --exclude='*.a' --exclude='*.ko' --exclude='.*.cmd' --exclude='*.mod' \
	--exclude='*.mod.c' --exclude='modules.order' --exclude='/vmlinux*' \
	--exclude='/arch/x86/boot/bzImage' --exclude='/.tmp_*' \
	"$kdir/" "$src/"
# The built-in .config has every option as y: ask for m.
for o in "${opts[@]}"; do
	"$src/scripts/config" --file "$src/.config" --module "${o%%:*}"
done
make -C "$src" -s olddefconfig >/dev/null
make -C "$src" -s -j"$jobs" modules_prepare >/dev/null
# What those folders export is in the built kernel's list as vmlinux's:
# take it out, or modpost calls each such export of the module a second one.
for o in "${opts[@]}"; do
	grep -ohE 'EXPORT_SYMBOL(_GPL)?\([A-Za-z0-9_]+\)' "$src/${o#*:}"/*.c 2>/dev/null |
		sed -E 's/.*\((.*)\)/\1/'
done | sort -u > "$out/own-exports"
awk -F'\t' 'NR == FNR { own[$1] = 1; next } !(($2 in own) && $3 == "vmlinux")' \
	"$out/own-exports" "$src/Module.symvers" > "$src/Module.symvers.new"
mv "$src/Module.symvers.new" "$src/Module.symvers"

rc=0 built= kept=
for o in "${opts[@]}"; do
	opt=${o%%:*} dir=${o#*:}
	if ! grep -qx "CONFIG_$opt=m" "$src/.config"; then
		kept+=" $opt"
		continue
	fi
	log=$out/$opt.log
	if ! make -C "$src" -j"$jobs" M="$src/$dir" modules > "$log" 2>&1; then
		grep -E 'error|ERROR' "$log" >&2 || tail -20 "$log" >&2
		echo "kernel-modcheck: CONFIG_$opt=m ($dir) does not build (see $log)" >&2
		rc=1
		continue
	fi
	warn=$(grep -i 'warning:' "$log" | grep -Ev '^g?make(\[[0-9]+\])?: ' || true)
	if [ -n "$warn" ]; then
		echo "$warn" >&2
		echo "kernel-modcheck: CONFIG_$opt=m ($dir) has warnings" >&2
		rc=1
		continue
	fi
	built+=" $opt($(cd "$src/$dir" && find . -name '*.ko' -printf '%f ' | sed 's/ $//'))"
done
[ -z "$kept" ] || echo "kernel-modcheck: kept built in by kconfig:$kept"
[ $rc != 0 ] || echo "kernel-modcheck: built as modules:$built"
exit $rc
