#!/bin/bash
# Sum the per-group results of a test run and print the closing line.
res=$(dirname "$0")/../build/results
pass=0 fail=0
for f in "$res"/*.res; do
	[ -f "$f" ] || continue
	read -r p q < "$f"
	pass=$((pass + p)); fail=$((fail + q))
done
echo "$pass passed, $fail failed"
[ "$fail" = 0 ] && [ "$pass" != 0 ]
