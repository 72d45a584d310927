#!/bin/bash
# Write build/kernel-edit back: files that the "additions" commit holds go to
# kernel/<tree path> as they are now; every commit after "additions" becomes
# a patch in kernel/patches/ (changes to the added files excepted), and the
# series lists them in order.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
ed=$top/build/kernel-edit
[ -d "$ed/.git" ] || { echo "kernel-save: no $ed (make kernel-edit)" >&2; exit 1; }
cd "$ed"
[ -z "$(git status --porcelain)" ] || { echo "kernel-save: commit your changes in $ed first" >&2; exit 1; }
mapfile -t added < <(git diff --name-only --diff-filter=A upstream additions)
for f in "${added[@]}"; do
	mkdir -p "$top/kernel/$(dirname "$f")"
	cp "$f" "$top/kernel/$f"
done
excl=()
for f in "${added[@]}"; do excl+=(":(exclude)$f"); done
rm -f "$top"/kernel/patches/*.patch
git format-patch -q --no-signature --zero-commit -N -o "$top/kernel/patches" additions..HEAD -- . "${excl[@]}"
(cd "$top/kernel/patches" && ls -1 *.patch 2>/dev/null) > "$top/kernel/patches/series" || true
echo "kernel-save: $(wc -l < "$top/kernel/patches/series") patches, ${#added[@]} added files written to kernel/"
