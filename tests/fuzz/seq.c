// SPDX-License-Identifier: GPL-2.0
/*
 * gfuzz sequences: the state an interface carries from one call to the
 * next.  Two processes run chains at once, over the same interfaces in
 * the same order (each with calls of its own), so that two users meet on
 * one device, family or network device.  A chain takes one to three of
 * the profile's interfaces and makes a run of calls on them, remembering
 * the random state of each; then it removes what the calls made (closes
 * the descriptors and unmaps the mappings, in either order: a mapping may
 * outlive its descriptor; and sends each netlink message again under
 * other commands of its family: what an "add" made, a "remove" with the
 * same attributes takes away) and makes the same calls again from the
 * same states (the same commands, attributes, mappings: what was created
 * is created again), then a few new ones.
 * A device node's chain opens it, maps it, uses the mappings and the
 * descriptor, closes and unmaps, and does it all again.
 */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gfuzz.h"

#define CHAIN_MAX	24

extern __thread int cur_iface;
extern uint64_t run_seed;

static double seq_end;

/* one call, walked with fault injection or not; its random choices are
 * those of the random state at entry (so a state replays the call) */
static void call_on(struct ifset *set, struct devstate **st, int i, int walk)
{
	struct iface *ifc = &set->v[i];

	cur_iface = i;
	if (ifc->kind == IF_DEV && !st[i])
		st[i] = dev_state(ifc);
	if (walk)
		fault_walk(ifc, st[i], seq_end);
	else
		iface_call(ifc, st[i]);
}

static void remove_all(struct ifset *set, struct devstate **st, int *ifs, int nifs)
{
	int k;

	for (k = 0; k < nifs; k++)
		if (st[ifs[k]]) {
			cur_iface = ifs[k];
			call_begin("close and unmap everything of %s", set->v[ifs[k]].name);
			if (chance(50))	/* the mappings outlive their descriptors for a while */
				dev_touch_maps(st[ifs[k]]);
			dev_close_all(st[ifs[k]]);
			call_end(0);
		}
}

static void one_chain(struct ifset *set, struct devstate **st, int fault_pct, uint64_t pick)
{
	uint64_t states[CHAIN_MAX], mine = rnd_state();
	int at[CHAIN_MAX], ifs[3] = { 0 }, nifs, n, k;

	/* the interfaces: the same for both processes */
	rnd_restore(pick);
	nifs = 1 + rnd(3);
	for (k = 0; k < nifs; k++)
		ifs[k] = rnd(set->n);
	rnd_restore(mine);

	n = 4 + rnd(CHAIN_MAX - 4);
	call_begin("chain of %d calls on %s%s", n, set->v[ifs[0]].name,
		   nifs > 1 ? " and others" : "");
	call_end(0);
	/* a device node starts with its descriptor and mappings */
	for (k = 0; k < nifs; k++)
		if (set->v[ifs[k]].kind == IF_DEV) {
			if (!st[ifs[k]])
				st[ifs[k]] = dev_state(&set->v[ifs[k]]);
			cur_iface = ifs[k];
			dev_chain(&set->v[ifs[k]], st[ifs[k]]);
		}
	/* create and use */
	for (k = 0; k < n && !stop_worker && now() < seq_end; k++) {
		int walk = fault_pct && chance(fault_pct);

		at[k] = ifs[rnd(nifs)];
		states[k] = rnd_state();
		call_on(set, st, at[k], walk);
	}
	n = k;
	/* remove: what the calls opened and mapped; a family's calls again
	 * with the same message under other commands of the family (an
	 * object's create, then its remove, its use...) */
	remove_all(set, st, ifs, nifs);
	mine = rnd_state();
	for (k = 0; k < n && !stop_worker && now() < seq_end; k++) {
		int j, other = rnd(1 << 16), times = rnd(3);

		if (set->v[at[k]].kind != IF_GENL)
			continue;
		for (j = 0; j <= times; j++) {
			genl_other_cmd = other + j;
			rnd_restore(states[k]);
			call_on(set, st, at[k], 0);
		}
		genl_other_cmd = -1;
		rnd_restore(mine);
		rnd64();
		mine = rnd_state();
	}
	rnd_restore(mine);
	/* create again: the same calls from the same states */
	mine = rnd_state();
	for (k = 0; k < n && !stop_worker && now() < seq_end; k++) {
		rnd_restore(states[k]);
		call_on(set, st, at[k], 0);
	}
	rnd_restore(mine);
	for (k = 0; k < 4 && !stop_worker && now() < seq_end; k++) {
		int walk = fault_pct && chance(fault_pct);

		call_on(set, st, ifs[rnd(nifs)], walk);
	}
	if (chance(50))
		remove_all(set, st, ifs, nifs);
}

static void seq_loop(struct ifset *set, double end, int fault_pct, int idx)
{
	struct devstate **st = calloc(set->n, sizeof(*st));
	uint64_t pick = hash_str(run_seed, "seq-pick");
	int i;

	my_slot = idx;
	if (idx)	/* the second process goes with the first */
		prctl(PR_SET_PDEATHSIG, SIGKILL);
	rnd_seed(hash_str(run_seed + idx, "seq"));
	while (now() < end && !stop_worker && !prog->finding) {
		one_chain(set, st, fault_pct, pick);
		/* the next chain's interfaces */
		pick = hash_str(pick, "next");
	}
	for (i = 0; i < set->n; i++)
		if (st[i])
			dev_close_all(st[i]);
}

/*
 * The sequence phase: this process and a second one, both for seconds.
 * The second one dying is a finding of the fuzzer's own (see supervise).
 */
int seq_run(struct ifset *set, double seconds, int fault_pct)
{
	double end = now() + seconds;
	int status;
	pid_t pid;

	if (!set->n)
		return 0;
	seq_end = end;
	pid = fork();
	if (pid == 0) {
		seq_loop(set, end, fault_pct, 1);
		_exit(0);
	}
	seq_loop(set, end, fault_pct, 0);
	if (pid < 0)
		return 0;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
		;
	if (WIFSIGNALED(status))
		oracle_finding("the second process of the sequences died of signal %d (%s)",
			       WTERMSIG(status), strsignal(WTERMSIG(status)));
	else if (WEXITSTATUS(status))
		oracle_finding("the second process of the sequences exited with status %d",
			       WEXITSTATUS(status));
	return 1;
}
