#!/usr/bin/env python3
# Fold bench/net/tbprof.c's block counts into the functions of a vmlinux:
# instructions and calls (runs of the block at a function's first address)
# per operation.  Two profiles of one kernel, a long and a short run of the
# same measure (the same boot otherwise), give the run's own cost: the
# short run's counts are taken off the long run's, and OPS is the
# difference of their operation counts.
#
#   tbprof.py VMLINUX LONG.prof SHORT.prof OPS [TOP]
#   tbprof.py VMLINUX RUN.prof - OPS [TOP]        (one profile, boot included)
import bisect
import collections
import subprocess
import sys


def symbols(vmlinux):
    syms = []
    out = subprocess.run(['nm', '-n', vmlinux], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        p = line.split()
        if len(p) >= 3 and p[1] in 'tTwW':
            syms.append((int(p[0], 16), p[2]))
    return syms


def load(path, syms, addrs):
    ins, calls = collections.Counter(), collections.Counter()
    with open(path) as f:
        for line in f:
            pc, n, cnt = line.split()
            pc, n, cnt = int(pc, 16), int(n), int(cnt)
            if pc < 0xffff800000000000:
                name = '(user)'
            else:
                i = bisect.bisect_right(addrs, pc) - 1
                name = syms[i][1] if i >= 0 else '(unknown)'
                if i >= 0 and syms[i][0] == pc:
                    calls[name] += cnt
            ins[name] += n * cnt
    return ins, calls


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__ or 'usage: tbprof.py VMLINUX LONG SHORT|- OPS [TOP]')
    syms = symbols(sys.argv[1])
    addrs = [a for a, _ in syms]
    ins, calls = load(sys.argv[2], syms, addrs)
    if sys.argv[3] != '-':
        i2, c2 = load(sys.argv[3], syms, addrs)
        ins.subtract(i2)
        calls.subtract(c2)
    ops = float(sys.argv[4])
    top = int(sys.argv[5]) if len(sys.argv) > 5 else 50
    print('%.0f instructions/op' % (sum(ins.values()) / ops))
    print('%10s %8s  %s' % ('instr/op', 'calls/op', 'function'))
    for name, v in sorted(ins.items(), key=lambda kv: -kv[1])[:top]:
        print('%10.1f %8.3f  %s' % (v / ops, calls[name] / ops, name))


main()
