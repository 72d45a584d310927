#!/bin/bash
# Build the platform kernel: Debian's linux-source-6.1 with our additions
# (kernel/<tree path>) and patches (kernel/patches/series), configured from a
# small base plus kernel/configs/*.config.
#
# The tree is built in a cache directory outside the clone keyed by a hash of
# every input, so a fresh clone on the same machine reuses a finished build;
# build/kernel is a symlink to it.  ccache serves recompiles.
#
# "upstream" builds the comparison kernel of the network benchmark: the same
# source and configuration without our additions and patches, keyed by its
# own inputs only (the source, this script and the fragments), in
# upstream-<flavour>-<hash>, build/kernel-upstream pointing at it.  Options
# that only our patches define do not exist there: they are left out and
# listed (in the tree's config-left-out), not an error.
#
#   scripts/kernel-build.sh [flavour] [upstream]     flavour: normal (default) or debug
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-${FLAVOUR:-normal}}
variant=${2:-platform}
case "$variant" in platform | upstream) ;; *) echo "kernel: unknown variant $variant" >&2; exit 2 ;; esac
tarball=/usr/src/linux-source-6.1.tar.xz
cache_root=${KERNEL_CACHE:-/var/cache/tavrel-kernel}
jobs=${JOBS:-$(nproc)}

[ -f "$tarball" ] || { echo "kernel: $tarball missing (linux-source-6.1)" >&2; exit 1; }
srcver=$(dpkg-query -W -f='${Version}' linux-source-6.1)

inputs_hash() {
	{
		echo "source $srcver flavour $flavour"
		# Contents and paths relative to the checkout only, so that every
		# clone, wherever it lies, finds the same tree.
		skip=(); [ "$flavour" = debug ] || skip=(! -path 'kernel/configs/debug/*')
		from=kernel
		if [ "$variant" = upstream ]; then echo upstream; from=kernel/configs; fi
		(cd "$top" && sha256sum scripts/kernel-build.sh &&
			find $from -type f "${skip[@]}" -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)
	} | sha256sum | cut -c1-16
}

hash=$(inputs_hash)
name=$flavour link=$top/build/kernel
[ "$variant" = platform ] || { name=$variant-$flavour; link=$link-$variant; }
[ "$flavour" = normal ] || link=$link-$flavour
dir=$cache_root/$name-$hash
mkdir -p "$top/build" "$cache_root"

# One build of a tree at a time: concurrent makes in one tree corrupt it.
exec 9>"$cache_root/.lock-$name-$hash"
flock 9
if [ -f "$dir/done" ]; then
	ln -sfn "$dir" "$link"
	exit 0
fi

src=$dir/src
if [ ! -f "$dir/prepared" ]; then
	rm -rf "$dir"
	mkdir -p "$dir"
	echo "kernel: unpacking linux-source $srcver"
	tar -C "$dir" -xf "$tarball"
	mv "$dir/linux-source-6.1" "$src"
	echo "$srcver" > "$dir/source-version"

	# Additions: every file under kernel/ except patches/ and configs/ goes
	# to the same path in the tree.
	if [ "$variant" = platform ]; then
		(cd "$top/kernel" && find . -type f ! -path './patches/*' ! -path './configs/*' \
			! -name README.md -print) | while read -r f; do
			mkdir -p "$src/$(dirname "$f")"
			cp "$top/kernel/$f" "$src/$f"
		done
	fi

	if [ "$variant" = platform ] && [ -f "$top/kernel/patches/series" ]; then
		grep -v '^\s*\(#\|$\)' "$top/kernel/patches/series" | while read -r p; do
			if ! patch -d "$src" -p1 -s --no-backup-if-mismatch -F0 < "$top/kernel/patches/$p"; then
				echo "kernel: patch $p does not apply" >&2
				exit 1
			fi
		done
	fi

	# Configuration: tinyconfig, then our fragments; the debug flavour adds
	# its own fragment from kernel/configs/debug/.
	frags=("$top"/kernel/configs/*.config)
	if [ "$flavour" = debug ]; then frags+=("$top"/kernel/configs/debug/*.config); fi
	make -C "$src" -s tinyconfig >/dev/null
	(cd "$src" && KCONFIG_CONFIG=.config scripts/kconfig/merge_config.sh -m .config "${frags[@]}" >/dev/null)
	# Fragments that set a choice (HZ_1000, PREEMPT_VOLUNTARY...) make
	# kconfig report ".config:N:warning: override: ... changes choice
	# state": that is the fragment doing its job, not news for the user.
	# Anything else kconfig says is shown; a failure shows everything.
	if ! make -C "$src" -s olddefconfig >/dev/null 2>"$dir/kconfig.log"; then
		cat "$dir/kconfig.log" >&2
		exit 1
	fi
	grep -Ev '^\.config:[0-9]+:warning: override: .* changes choice state$' "$dir/kconfig.log" >&2 || true
	# Every requested option must have survived; a silent drop is an error.
	# Without our patches, what they define is missing by design.
	missing=0
	: > "$dir/config-left-out"
	for f in "${frags[@]}"; do
		while IFS= read -r line; do
			case "$line" in CONFIG_*=*) ;; *) continue ;; esac
			grep -qx -- "$line" "$src/.config" && continue
			if [ "$variant" = upstream ]; then
				echo "$line" >> "$dir/config-left-out"
			else
				echo "kernel: config $line from $(basename "$f") not set" >&2
				missing=1
			fi
		done < "$f"
	done
	[ $missing = 0 ] || exit 1
	if [ -s "$dir/config-left-out" ]; then
		echo "kernel: $variant: left out (not in this kernel): $(paste -sd ' ' "$dir/config-left-out")"
	fi
	touch "$dir/prepared"
fi

export KBUILD_BUILD_TIMESTAMP="2026-01-01" KBUILD_BUILD_USER=build KBUILD_BUILD_HOST=platform
export CCACHE_BASEDIR=$src CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
cc="gcc"
command -v ccache >/dev/null && cc="ccache gcc"
echo "kernel: building $name ($hash) with $jobs jobs"
start=$(date +%s)
if [ "$variant" = platform ]; then
	make -C "$src" -s -j"$jobs" CC="$cc" bzImage modules
	make -C "$src" -s -j"$jobs" CC="$cc" modules_prepare
else
	# The comparison kernel only boots: no modules.
	make -C "$src" -s -j"$jobs" CC="$cc" bzImage
fi
end=$(date +%s)
echo "kernel: built in $((end - start)) s"
touch "$dir/done"
ln -sfn "$dir" "$link"

# Keep the newest few trees of each flavour (KERNEL_CACHE_KEEP, default 3);
# they are large.
keep=${KERNEL_CACHE_KEEP:-3}
ls -1dt "$cache_root/$name-"* 2>/dev/null | tail -n +$((keep + 1)) | while read -r old; do
	[ "$old" = "$dir" ] || rm -rf "$old" "$cache_root/.lock-${old##*/}"
done
