# Process controls: prctl options, restriction mask, fault notification,
# /proc/<pid>/fault_notify and ptrace of a sibling thread.
. /tests/lib/tap.sh

run_tap ./controls
