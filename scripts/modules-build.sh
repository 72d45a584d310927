#!/bin/bash
# Build every Kbuild folder under drivers/, fs/, outside/ and tests/sim/
# against the platform kernel.  The folders are mirrored into build/mods/ so
# that objects stay out of the source tree; a folder's optional file "deps"
# names other module folders (paths from the top) whose exported symbols it
# links against, and those are built first and handed over through
# KBUILD_EXTRA_SYMBOLS.  The .ko files are gathered in build/modules/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# FLAVOUR=debug builds against the debug kernel, into build/*-debug.
sfx=; [ "${FLAVOUR:-normal}" = normal ] || sfx=-$FLAVOUR
kdir=${KDIR:-$top/build/kernel$sfx/src}
out=$top/build/mods$sfx
mods=$top/build/modules$sfx
jobs=${JOBS:-$(nproc)}
[ -f "$kdir/Module.symvers" ] || { echo "modules: kernel not built ($kdir)" >&2; exit 1; }

mkdir -p "$out" "$mods"
# One module build at a time per tree: two makes in one folder corrupt it.
exec 9>"$out/.lock"
flock 9
roots=()
for d in drivers fs outside tests/sim; do [ -d "$top/$d" ] && roots+=("$d"); done
[ ${#roots[@]} -gt 0 ] || exit 0
# Mirror sources; rsync keeps times, so make rebuilds only what changed.
for d in "${roots[@]}"; do
	mkdir -p "$out/$d"
	rsync -a --delete --exclude='*.o' --exclude='*.ko' --exclude='*.mod*' \
		--exclude='.*.cmd' --exclude='modules.order' --exclude='Module.symvers' \
		--exclude='.tmp*' --filter='P *.o' --filter='P *.ko' --filter='P *.mod*' \
		--filter='P .*.cmd' --filter='P modules.order' --filter='P Module.symvers' \
		--filter='P .*.d' "$top/$d/" "$out/$d/"
done

mapfile -t folders < <(cd "$top" && find "${roots[@]}" -name Kbuild -printf '%h\n' | sort)

declare -A state
export CCACHE_DISABLE=1
build() {
	local f=$1
	case "${state[$f]:-}" in done) return 0 ;; busy) echo "modules: dependency loop at $f" >&2; exit 1 ;; esac
	state[$f]=busy
	local extra=()
	if [ -f "$top/$f/deps" ]; then
		while read -r dep; do
			[ -n "$dep" ] || continue
			build "$dep"
			extra+=("$out/$dep/Module.symvers")
		done < <(grep -v '^\s*#' "$top/$f/deps")
	fi
	make -C "$kdir" -s -j"$jobs" M="$out/$f" KBUILD_EXTRA_SYMBOLS="${extra[*]}" \
		W=${MODULES_W:-} modules 2>&1 | tee "$out/$f.log"
	if [ "${PIPESTATUS[0]}" != 0 ]; then echo "modules: $f failed" >&2; exit 1; fi
	# Warnings fail the build: the modules must compile cleanly.
	if grep -q 'warning:' "$out/$f.log"; then echo "modules: $f has warnings" >&2; exit 1; fi
	find "$out/$f" -name '*.ko' -exec cp -p {} "$mods/" \;
	state[$f]=done
}
for f in "${folders[@]}"; do build "$f"; done
