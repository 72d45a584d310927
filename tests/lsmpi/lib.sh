# Shared by the lsmpi groups: the regions as the stand-in punt driver finds
# them through the kernel's exports.
DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
BC=$DBG/bootconsumer

boot_has() { check "$1" sh -c "bootlog | grep -Eq -- '$2'"; }
boot_lacks() { check "$1" sh -c "! bootlog | grep -Eq -- '$2'"; }

# regions: "NAME SIZE BUFSIZE ALLOCATED RESERVED ALIGNED NEXT" per region,
# space-separated on one line (ALLOCATED 1 when the region exists)
regions() {
	awk 'NF == 7 { printf "%s%s %s %s %d %s %s %s", sep, $1, $2, $3, $4 != "0x0", $5, $6, $7; sep = "|" }' \
		$BC/lsmpi
}

# expect_regions TEXT BUFFER_SIZE "ROW|ROW|...": the globals and every region
expect_regions() {
	local text=$1 bs=$2 want=$3
	expect_eq "$text: buffer size" "buffer_size $bs" "$(sed -n 1p $BC/lsmpi)"
	expect_eq "$text: platform profile published" "platform tasq_platform" "$(sed -n 2p $BC/lsmpi)"
	expect_eq "$text: regions" "$want" "$(regions)"
}

EMPTY_SLOTS="app3 0 0 0 0/0 0 0|app4 0 0 0 0/0 0 0|app5 0 0 0 0/0 0 0|app6 0 0 0 0/0 0 0|app7 0 0 0 0/0 0 0"
