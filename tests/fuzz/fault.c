// SPDX-License-Identifier: GPL-2.0
/*
 * gfuzz fault injection: a call made with the kernel's per-task
 * /proc/thread-self/fail-nth set to N has its Nth allocation fail (slab or
 * page allocator, on a kernel with CONFIG_FAILSLAB and
 * CONFIG_FAIL_PAGE_ALLOC; fuzz-guest.sh lets sleeping allocations fail
 * too).  A walk repeats one generated call (the same random choices) with
 * N = 1, 2, ... until the call no longer reaches an Nth allocation, so
 * that each allocation of the call fails once and its error path runs.
 *
 * The counter is the calling thread's and is set right before the
 * system call (the last thing call_begin does) and read back and cleared
 * right after it (the first thing call_end does): only the fuzzer's own
 * calls into the interface under test fail, never its bookkeeping, the
 * remove actions' shells or the rest of the system.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "gfuzz.h"

__thread unsigned int fault_nth;	/* N for the calls of this attempt, 0 none */
static __thread int fail_fd = -1;
static __thread int fail_fd_tried;
static __thread int armed;
static __thread int attempt_calls, attempt_hits;

int fault_supported(void)
{
	return access("/proc/thread-self/fail-nth", W_OK) == 0;
}

/* Opened before any arming: the open itself allocates. */
static int fault_fd(void)
{
	if (!fail_fd_tried) {
		fail_fd_tried = 1;
		fail_fd = open("/proc/thread-self/fail-nth", O_RDWR | O_CLOEXEC);
	}
	return fail_fd;
}

static void fail_set(unsigned int n)
{
	char b[16];
	int l = snprintf(b, sizeof(b), "%u", n);

	if (pwrite(fail_fd, b, l, 0) != l)
		armed = 0;
}

/* call_begin's last step: the call about to be made fails at its Nth allocation */
void fault_arm(void)
{
	if (!fault_nth || fault_fd() < 0)
		return;
	armed = 1;
	attempt_calls++;
	fail_set(fault_nth);
}

/* call_end's first step: did the call reach its Nth allocation?  The
 * kernel counts the number down and fails the allocation that brings it
 * to 0; what is left over means it never got there. */
void fault_check(void)
{
	char b[16] = "";
	ssize_t n;

	if (!armed)
		return;
	armed = 0;
	n = pread(fail_fd, b, sizeof(b) - 1, 0);
	if (n > 0 && strtoul(b, NULL, 10) == 0) {
		attempt_hits++;
		fault_record(prog->th[my_slot].cur, fault_nth);
	} else {
		fail_set(0);
	}
}

void fault_begin(unsigned int n)
{
	/* what the calls' wrappers would make on first use (it allocates) */
	fault_fd();
	timer_arm(0);
	fault_nth = n;
	attempt_calls = attempt_hits = 0;
}

/* end of an attempt: the number of its calls that failed by injection */
int fault_end(void)
{
	fault_nth = 0;
	if (armed) {	/* a call_begin without its call_end */
		armed = 0;
		fail_set(0);
	}
	return attempt_hits;
}

/*
 * Which calls failed by injection and how deep (the largest N), shared by
 * the processes of a phase and printed by the supervisor.  The key is the
 * call's kind: its name, and an ioctl's number or a netlink command.
 */
static void fault_key(const char *desc, char *key, size_t cap)
{
	const char *p = strchr(desc, '('), *c;
	size_t l = p ? (size_t)(p - desc) : strcspn(desc, " ");

	snprintf(key, cap, "%.*s", (int)MIN(l, cap - 1), desc);
	if (!p)
		return;
	/* the object: a path, or "genl FAMILY" */
	c = p + 1;
	l = strcspn(c, !strncmp(c, "genl ", 5) ? ",(" : " ,)");
	if (!strncmp(c, "genl ", 5) && (p = strstr(c, " id ")) && p < c + l)
		l = p - c;
	if (l)
		snprintf(key + strlen(key), cap - strlen(key), " %.*s", (int)l, c);
	if (!strncmp(desc, "ioctl", 5) && (c = strstr(c, ", 0x")))
		snprintf(key + strlen(key), cap - strlen(key), " %.10s", c + 2);
	else if ((c = strstr(c, "cmd ")))
		snprintf(key + strlen(key), cap - strlen(key), " cmd %d", atoi(c + 4));
}

void fault_record(const char *desc, unsigned int n)
{
	struct fault_stats *fs = &prog->faults;
	char key[FAULT_KEY];
	int i;

	fault_key(desc, key, sizeof(key));
	while (__atomic_exchange_n(&fs->lock, 1, __ATOMIC_ACQUIRE))
		;
	fs->hits++;
	for (i = 0; i < fs->nkeys && strcmp(fs->key[i].name, key); i++)
		;
	if (i == fs->nkeys && i < FAULT_KEYS) {
		snprintf(fs->key[i].name, FAULT_KEY, "%s", key);
		fs->nkeys++;
	}
	if (i < fs->nkeys) {
		fs->key[i].hits++;
		if (n > fs->key[i].max_n)
			fs->key[i].max_n = n;
	}
	__atomic_store_n(&fs->lock, 0, __ATOMIC_RELEASE);
}

/*
 * One walk: the next call, made with N = 1, 2, ... (each time from the
 * same random state, so the same call) until no allocation of it failed
 * by injection, or until end.  The random state then goes on from the
 * last attempt.
 */
void fault_walk(struct iface *ifc, struct devstate *st, double end)
{
	uint64_t saved = rnd_state();
	unsigned int n;

	/* a call that blocks until its timer each time walks for a while only */
	if (end > now() + FAULT_WALK_SECS)
		end = now() + FAULT_WALK_SECS;
	__atomic_fetch_add(&prog->faults.walks, 1, __ATOMIC_RELAXED);
	for (n = 1; n <= FAULT_MAX_N && !stop_worker && now() < end; n++) {
		rnd_restore(saved);
		fault_begin(n);
		iface_call(ifc, st);
		if (!fault_end())
			break;
	}
}
