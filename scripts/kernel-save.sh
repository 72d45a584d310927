#!/bin/bash
# Write build/kernel-edit back: files that the "additions" commit holds go to
# kernel/<tree path> as they are now; every commit after "additions" becomes
# a numbered patch in kernel/patches/ (changes to the added files excepted),
# and the series lists them in order.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
ed=$top/build/kernel-edit
[ -d "$ed/.git" ] || { echo "kernel-save: no $ed (make kernel-edit)" >&2; exit 1; }
cd "$ed"
[ -z "$(git status --porcelain)" ] || { echo "kernel-save: commit your changes in $ed first" >&2; exit 1; }
# Every commit is a patch as the kernel takes them: a subject, a body that
# says why, a Signed-off-by (added from the committer when missing), and
# the file named and the subject numbered by its place in the series
# ("0002-subject.patch", "[PATCH 2/4] subject").  A commit without a body
# is refused: only its author can say why it is there.
commits=($(git rev-list --reverse additions..HEAD))
for c in "${commits[@]}"; do
	if [ -z "$(git log -1 --format=%b "$c" | grep -v '^Signed-off-by:' | tr -d '[:space:]')" ]; then
		echo "kernel-save: commit \"$(git log -1 --format=%s "$c")\" says nothing of why;" \
			"give it a description (git commit --amend, git rebase -i)" >&2
		exit 1
	fi
done
mapfile -t added < <(git diff --name-only --diff-filter=A upstream additions)
for f in "${added[@]}"; do
	mkdir -p "$top/kernel/$(dirname "$f")"
	cp "$f" "$top/kernel/$f"
done
excl=()
for f in "${added[@]}"; do excl+=(":(exclude)$f"); done
# The file name: the number, then the subject as format-patch writes it,
# cut at a word to keep names short.
patch_name() {
	local slug
	slug=$(git log -1 --format=%f "$2")
	if [ ${#slug} -gt 52 ]; then slug=${slug:0:53}; slug=${slug%-*}; fi
	printf '%04d-%s.patch' "$1" "$slug"
}
rm -f "$top"/kernel/patches/*.patch
: > "$top/kernel/patches/series"
n=0
for c in "${commits[@]}"; do
	n=$((n + 1))
	name=$(patch_name $n "$c")
	signoff=--signoff
	case $'\n'"$(git log -1 --format=%b "$c")" in *$'\n'Signed-off-by:*) signoff= ;; esac
	git format-patch -1 --stdout --no-signature --zero-commit $signoff \
		--subject-prefix="PATCH $n/${#commits[@]}" -N "$c" -- . "${excl[@]}" \
		> "$top/kernel/patches/$name"
	echo "$name" >> "$top/kernel/patches/series"
done
echo "kernel-save: $n patches, ${#added[@]} added files written to kernel/"
