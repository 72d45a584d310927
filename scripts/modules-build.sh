#!/bin/bash
# Build every Kbuild folder under drivers/, fs/, outside/ and tests/sim/
# against the platform kernel, in two builds:
#
#   hardware  every folder outside tests/, with REGIO_SIM=n: the modules as
#             they ship.  Gathered in build/modules/.
#   sim       the test modules (folders under tests/) and, built again from
#             the same sources with REGIO_SIM=y, every folder that links
#             against a test module (through its deps, directly or not):
#             the drivers whose register accessors meet the simulated board.
#             Gathered, with the hardware builds of the other folders, in
#             build/modules-sim/: the set the guest loads as /modules/.
#
# A folder's optional file "deps" names other module folders (paths from the
# top) whose exported symbols it links against; those are built first and
# handed over through KBUILD_EXTRA_SYMBOLS.  The hardware build leaves out
# deps under tests/, and fails when a module it made still depends on a test
# module.  The folders are mirrored into build/mods/{hw,sim}/ so that objects
# stay out of the source tree.  A compiler or modpost warning fails either
# build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# FLAVOUR=debug builds against the debug kernel, into build/*-debug.
sfx=; [ "${FLAVOUR:-normal}" = normal ] || sfx=-$FLAVOUR
kdir=${KDIR:-$top/build/kernel$sfx/src}
out=$top/build/mods$sfx
hw_mods=$top/build/modules$sfx
sim_mods=$top/build/modules-sim$sfx
jobs=${JOBS:-$(nproc)}
[ -f "$kdir/Module.symvers" ] || { echo "modules: kernel not built ($kdir)" >&2; exit 1; }
# A top-level "make -jN" hands its -j and jobserver to this script in
# MAKEFLAGS; the module makes below run with -j$jobs of their own, and a
# make given both says "-jN forced in submake" (and cannot reach the
# jobserver, whose descriptors a plain recipe does not pass on).  Drop them.
mf=()
for w in ${MAKEFLAGS:-}; do
	case $w in -j* | --jobserver-*) ;; *) mf+=("$w") ;; esac
done
export MAKEFLAGS="${mf[*]}"
unset MFLAGS

mkdir -p "$out" "$hw_mods" "$sim_mods"
# One module build at a time per tree: two makes in one folder corrupt it.
exec 9>"$out/.lock"
flock 9
roots=()
for d in drivers fs outside tests/sim; do [ -d "$top/$d" ] && roots+=("$d"); done
[ ${#roots[@]} -gt 0 ] || exit 0
# Mirror sources; rsync keeps times, so make rebuilds only what changed.
for v in hw sim; do
	for d in "${roots[@]}"; do
		mkdir -p "$out/$v/$d"
		rsync -a --delete --exclude='*.o' --exclude='*.ko' --exclude='*.mod*' \
			--exclude='.*.cmd' --exclude='modules.order' --exclude='Module.symvers' \
			--exclude='.tmp*' --exclude='*.log' --filter='P *.o' --filter='P *.ko' \
			--filter='P *.mod*' --filter='P .*.cmd' --filter='P modules.order' \
			--filter='P Module.symvers' --filter='P .*.d' --filter='P *.log' \
			"$top/$d/" "$out/$v/$d/"
	done
done

mapfile -t folders < <(cd "$top" && find "${roots[@]}" -name Kbuild -printf '%h\n' | sort)

is_test() { case $1 in tests/*) return 0 ;; *) return 1 ;; esac; }
deps_of() {
	[ -f "$top/$1/deps" ] || return 0
	grep -v '^\s*\(#\|$\)' "$top/$1/deps" | while read -r dep _; do echo "${dep%/}"; done
}

# Does folder $1 need a simulated-board build: is it a test module, does its
# Kbuild include regio.mk, or does it link against a test module, directly or
# through another folder?
declare -A sim_need
needs_sim() {
	local f=$1 dep
	case "${sim_need[$f]:-}" in y) return 0 ;; n) return 1 ;; busy)
		echo "modules: dependency loop at $f" >&2; exit 1 ;; esac
	[ -f "$top/$f/Kbuild" ] || { echo "modules: $f (named in a deps file) has no Kbuild" >&2; exit 1; }
	sim_need[$f]=busy
	local r=n
	is_test "$f" && r=y
	# A folder that takes the REGIO_SIM switch has a test build of its own
	# (e.g. a fault-injection knob), even without a test module in its deps.
	grep -q 'regio\.mk' "$top/$f/Kbuild" && r=y
	for dep in $(deps_of "$f"); do
		needs_sim "$dep" && r=y
	done
	sim_need[$f]=$r
	[ $r = y ]
}

declare -A state
export CCACHE_DISABLE=1
# build VARIANT FOLDER
build() {
	local v=$1 f=$2 dep dv
	case "${state[$v:$f]:-}" in done) return 0 ;; busy) echo "modules: dependency loop at $f" >&2; exit 1 ;; esac
	state[$v:$f]=busy
	local extra=()
	for dep in $(deps_of "$f"); do
		if [ $v = hw ]; then
			# Test modules do not exist on a board.
			is_test "$dep" && continue
			dv=hw
		elif needs_sim "$dep"; then dv=sim
		else dv=hw
		fi
		build $dv "$dep"
		extra+=("$out/$dv/$dep/Module.symvers")
	done
	local sim=n; [ $v = sim ] && sim=y
	make -C "$kdir" -s -j"$jobs" M="$out/$v/$f" KBUILD_EXTRA_SYMBOLS="${extra[*]}" \
		REGIO_SIM=$sim W=${MODULES_W:-} modules > "$out/$v/$f.log" 2>&1 || {
		cat "$out/$v/$f.log" >&2; echo "modules: $f ($v build) failed" >&2; exit 1; }
	# Warnings fail the build: the modules must compile cleanly.  Only the
	# compiler's, the linker's and modpost's count: make's own notes
	# ("make[1]: warning: ...", about jobs or clock skew) are not the
	# module's.
	local warn
	warn=$(grep -i 'warning:' "$out/$v/$f.log" | grep -Ev '^g?make(\[[0-9]+\])?: ' || true)
	if [ -n "$warn" ]; then
		cat "$out/$v/$f.log" >&2; echo "modules: $f ($v build) has warnings" >&2; exit 1
	fi
	state[$v:$f]=done
}
kos() { find "$out/$1/$2" -name '*.ko'; }

for f in "${folders[@]}"; do
	is_test "$f" || build hw "$f"
	if needs_sim "$f"; then build sim "$f"; fi
done

# The hardware build must not need a test module: a board has none.
test_names=" "
for f in "${folders[@]}"; do
	is_test "$f" || continue
	for ko in $(kos sim "$f"); do test_names+="$(basename "$ko" .ko) "; done
done
bad=0
for f in "${folders[@]}"; do
	is_test "$f" && continue
	for ko in $(kos hw "$f"); do
		for d in $(modinfo -F depends "$ko" | tr ',' ' '); do
			case "$test_names" in *" $d "*)
				echo "modules: $(basename "$ko") (hardware build of $f) depends on the test module $d" >&2
				bad=1 ;;
			esac
		done
	done
done
[ $bad = 0 ] || exit 1

# Gather: the hardware set, and the set the guest loads.
rm -f "$hw_mods"/*.ko "$sim_mods"/*.ko
for f in "${folders[@]}"; do
	is_test "$f" || kos hw "$f" | xargs -r cp -p -t "$hw_mods"
	if needs_sim "$f"; then v=sim; else v=hw; fi
	kos $v "$f" | xargs -r cp -p -t "$sim_mods"
done
