# Shared by the bootpkg groups: the stand-in consumer's files and what the
# kernel said while booting.
DBG=/sys/kernel/debug
grep -q " $DBG debugfs" /proc/mounts || mount -t debugfs none $DBG
BC=$DBG/bootconsumer

# boot_has TEXT REGEX: the boot log has a line matching REGEX (extended)
boot_has() { check "$1" sh -c "bootlog | grep -Eq -- '$2'"; }
boot_lacks() { check "$1" sh -c "! bootlog | grep -Eq -- '$2'"; }
memtotal() { awk '/^MemTotal:/ { print $2 }' /proc/meminfo; }
# freed TEXT SPEC KB: writing SPEC to "free" returns the package's KB to the
# allocator (MemTotal grows by exactly that much)
freed() {
	local before after out
	before=$(memtotal)
	out=$(sysw $BC/free "$2")
	after=$(memtotal)
	expect_eq "$1" "ok +$3" "$out +$((after - before))"
}

# The KUnit suite of the hand-over's checks is built in and ran at boot.
kunit_builtin() {
	local suite=$1 line pre rest
	if [ ! -r $DBG/kunit/$suite/results ]; then
		notok "KUnit suite $suite ran at boot"; return
	fi
	while IFS= read -r line; do
		case "$line" in
		"    ok "*|"    not ok "*)
			line=${line#    }
			case "$line" in "not ok "*) pre="not ok" ;; *) pre="ok" ;; esac
			rest=$(echo "${line#"$pre "}" | sed 's/^[0-9]* *-* *//')
			echo "$pre $(_tap_next) - $suite: $rest"
			;;
		"    #"*) echo "${line#    }" ;;
		esac
	done < $DBG/kunit/$suite/results
}
