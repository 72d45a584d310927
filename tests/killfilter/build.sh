# The test policy: the kernel's own dummy-policy generator (scripts/selinux/mdp:
# every class and permission of this kernel, one type base_t allowed
# everything) plus policy.te, compiled with checkpolicy.
#   sh build.sh OUTDIR KERNELTREE
set -eu
out=$1 k=$2
[ "$out/policy.bin" -nt policy.te ] && [ "$out/policy.bin" -nt "$k/security/selinux/include/classmap.h" ] && exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
gcc -O1 -I"$k/include/uapi" -I"$k/include" -I"$k/security/selinux/include" \
	-o "$tmp/mdp" "$k/scripts/selinux/mdp/mdp.c"
(cd "$tmp" && ./mdp policy.conf file_contexts >/dev/null)
grep -q '^role base_r types { base_t };$' "$tmp/policy.conf"
sed '/^role base_r types { base_t };$/r policy.te' "$tmp/policy.conf" > "$tmp/test.conf"
checkpolicy -U allow -o "$tmp/policy.bin" "$tmp/test.conf" >/dev/null
cp "$tmp/policy.bin" "$out/policy.bin"
