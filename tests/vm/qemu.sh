#!/bin/bash
# Boot the platform kernel in qemu.
#   tests/vm/qemu.sh CONSOLE_LOG TAP_LOG "EXTRA CMDLINE" ["QEMU ARGS"]   (tests: no terminal)
#   tests/vm/qemu.sh - - "EXTRA CMDLINE"                   (interactive console)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
con=$1 tap=$2 extra=$3
# Extra qemu arguments (a group's "qemu" file), paths from the top.
read -r -a qextra <<< "${4:-}"
cd "$top"
sfx=; [ "${FLAVOUR:-normal}" = normal ] || sfx=-$FLAVOUR
# KERNEL: another kernel image (the network benchmark's comparison kernel).
kernel=${KERNEL:-$top/build/kernel$sfx/src/arch/x86/boot/bzImage}
# INITRD: another image (the benchmarks add their programs to this one).
initrd=${INITRD:-$top/build/initramfs$sfx.cpio.gz}
accel=tcg  # /dev/kvm may exist here but does not run guests
# Memory above 1 GiB up to the 2 GiB the guest has is left to the simulated
# board (the kernel is told with memmap= by the groups that need it).
# No 5-level paging: while identify_cpu() rebuilds the boot CPU's feature
# bits, an interrupt briefly sees LA57 off, and KASAN then takes the 5-level
# direct map for wild addresses (a false report on the debug kernel).
args=(-machine q35,accel=$accel -cpu max,la57=off -smp 2 -m 2G -no-reboot
      -kernel "$kernel" -initrd "$initrd" "${qextra[@]}")
# no_timer_check: under TCG on a loaded host the timer may tick too late for
# the kernel's boot-time IO-APIC timer check, which then panics.
# rcupdate.rcu_cpu_stall_timeout: a guest starved by a busy host (every core
# taken by other emulators and builds) can go the default 21 s without a
# grace period and report an RCU stall that says nothing about our code;
# 300 s is the kernel's upper limit and still far inside a boot's time
# limit, so a grace period that truly never ends is reported all the same.
# (Expedited grace periods keep their own limit, 21 s at most.)
cmdline="console=ttyS0 panic=-1 loglevel=6 no_timer_check rcupdate.rcu_cpu_stall_timeout=300 $extra"
if [ "$con" = - ]; then
	exec qemu-system-x86_64 "${args[@]}" -nographic -append "$cmdline"
fi
exec qemu-system-x86_64 "${args[@]}" -display none -monitor none \
	-serial "file:$con" -serial "file:$tap" -append "$cmdline"
