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
# A commit keeps the file name of the patch it came from (matched by its
# subject); a new commit gets a name made from its subject.
declare -A name_of
if [ -f "$top/kernel/patches/series" ]; then
	while read -r p; do
		[ -f "$top/kernel/patches/$p" ] || continue
		# The subject, with its folded continuation lines joined.
		subj=$(awk '/^Subject: /{s=$0; while ((getline l) > 0 && l ~ /^[ \t]/) s=s l; print s; exit}' \
			"$top/kernel/patches/$p" | sed 's/^Subject: \(\[PATCH[^]]*\] \)\?//')
		[ -n "$subj" ] && name_of["$subj"]=$p
	done < <(grep -v '^\s*\(#\|$\)' "$top/kernel/patches/series")
fi
rm -f "$top"/kernel/patches/*.patch
: > "$top/kernel/patches/series"
for c in $(git rev-list --reverse additions..HEAD); do
	subj=$(git log -1 --format=%s "$c")
	name=${name_of["$subj"]:-}
	if [ -z "$name" ]; then
		name=$(echo "$subj" | tr 'A-Z' 'a-z' | sed 's/[^a-z0-9]\+/-/g; s/^-//; s/-$//' | cut -c1-50).patch
	fi
	git format-patch -1 --stdout --no-signature --zero-commit -N "$c" -- . "${excl[@]}" > "$top/kernel/patches/$name"
	echo "$name" >> "$top/kernel/patches/series"
done
echo "kernel-save: $(wc -l < "$top/kernel/patches/series") patches, ${#added[@]} added files written to kernel/"
