#!/bin/bash
# Leave the patched kernel tree in build/kernel-edit as a git repository:
# commit "upstream" (Debian's source), commit "additions" (every file of
# kernel/ at its tree path), then one commit per patch of kernel/patches/series.
# Edit and commit there (one commit per topic, its message saying why), then
# run scripts/kernel-save.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
ed=$top/build/kernel-edit
tarball=/usr/src/linux-source-6.1.tar.xz
if [ -e "$ed" ]; then
	echo "kernel-edit: $ed exists; save it (make kernel-save) and remove it first" >&2
	exit 1
fi
mkdir -p "$ed"
tar -C "$ed" -xf "$tarball" --strip-components=1
cd "$ed"
# Debian's source ignores everything at the top level (its packaging keeps
# the tree elsewhere); drop those lines so git sees the tree.
sed -i '/^# Debian packaging: ignore everything/,$d' .gitignore
git init -q
# Commits made here (and the Signed-off-by that make kernel-save adds to a
# patch without one) carry the developer's own name from the checkout.
git config user.name "${GIT_AUTHOR_NAME:-$(git -C "$top" config user.name || echo platform)}"
git config user.email "${GIT_AUTHOR_EMAIL:-$(git -C "$top" config user.email || echo platform@localhost)}"
git add -A >/dev/null
git commit -q -m "upstream: Debian linux-source $(dpkg-query -W -f='${Version}' linux-source-6.1)"
git tag upstream
(cd "$top/kernel" && find . -type f ! -path './patches/*' ! -path './configs/*' ! -name README.md) | \
while read -r f; do
	mkdir -p "$(dirname "$f")"
	cp "$top/kernel/$f" "$f"
done
git add -A >/dev/null
git commit -q --allow-empty -m "additions"
git tag additions
if [ -f "$top/kernel/patches/series" ]; then
	grep -v '^\s*\(#\|$\)' "$top/kernel/patches/series" | while read -r p; do
		if head -1 "$top/kernel/patches/$p" | grep -q '^From '; then
			git am -q --keep-cr "$top/kernel/patches/$p" || { echo "kernel-edit: $p does not apply" >&2; exit 1; }
		else
			git apply --index "$top/kernel/patches/$p" || { echo "kernel-edit: $p does not apply" >&2; exit 1; }
			git commit -q -m "${p%.patch}"
		fi
	done
fi
echo "kernel-edit: tree ready in $ed"
