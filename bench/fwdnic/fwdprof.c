// SPDX-License-Identifier: GPL-2.0
/*
 * Where the CPUs' time goes while a command runs, for the forwarding-ASIC
 * DMA benchmark in the guest (bench/fwdnic/guest.sh):
 *
 *   fwdprof [-n TOP] LABEL CMD [ARG...]
 *
 * Samples every online CPU with the kernel's cpu-clock software event
 * (4000 a second, kernel and user) while CMD runs, names each kernel
 * sample's function from /proc/kallsyms, and prints, as comment lines:
 *   #   LABEL: N samples
 *   #     cpuK: idle X%, user Y%, [module] P%, ...   each CPU's own time
 *   #     P%  function [module]    the TOP busiest functions (default 25),
 *                                  in % of all samples
 * Idle is the time in the idle loop; user the time in user space; the
 * kernel itself counts as the module [kernel].
 * Exit status: CMD's, or 1 when the profile could not be taken.
 */
#include <errno.h>
#include <linux/perf_event.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#define MAX_CPUS	64
#define MAX_MODS	16		/* modules told apart; the rest as [other] */
#define RING_PAGES	256		/* data pages per CPU, a power of 2 */
#define PERIOD_NS	250000		/* 4000 samples a second per CPU */

struct sym {
	uint64_t addr;
	char name[128];
	char mod[64];			/* "kernel" for the kernel itself */
	unsigned long hits;
};

static struct sym *syms;
static size_t nsyms;
static uint64_t idle_start, idle_end;	/* the kernel's idle-loop text */
static unsigned long samples, lost;

struct cpu_time {
	unsigned long samples, idle, user;
	unsigned long mod[MAX_MODS + 1];	/* by index in mods[]; last: other */
};
static struct cpu_time cpus[MAX_CPUS];
static char mods[MAX_MODS][64];
static int nmods;

static int cmp_addr(const void *a, const void *b)
{
	const struct sym *x = a, *y = b;

	return x->addr < y->addr ? -1 : x->addr > y->addr;
}

static int cmp_hits(const void *a, const void *b)
{
	const struct sym *x = *(struct sym * const *)a, *y = *(struct sym * const *)b;

	return x->hits < y->hits ? 1 : x->hits > y->hits ? -1 : 0;
}

/* The text symbols of the kernel and its modules, by address. */
static int load_kallsyms(void)
{
	FILE *f = fopen("/proc/kallsyms", "r");
	char line[256], name[128], mod[64], type;
	unsigned long long addr;
	size_t cap = 0;

	if (!f)
		return -1;
	while (fgets(line, sizeof(line), f)) {
		int n = sscanf(line, "%llx %c %127s [%63[^]]]", &addr, &type, name, mod);

		if (n >= 3 && !strcmp(name, "__cpuidle_text_start"))
			idle_start = addr;
		if (n >= 3 && !strcmp(name, "__cpuidle_text_end"))
			idle_end = addr;
		if (n < 3 || !addr || (type != 't' && type != 'T'))
			continue;
		if (nsyms == cap) {
			cap = cap ? 2 * cap : 65536;
			syms = realloc(syms, cap * sizeof(*syms));
			if (!syms)
				return -1;
		}
		syms[nsyms].addr = addr;
		snprintf(syms[nsyms].name, sizeof(syms[nsyms].name), "%s", name);
		snprintf(syms[nsyms].mod, sizeof(syms[nsyms].mod), "%s",
			 n == 4 ? mod : "kernel");
		syms[nsyms].hits = 0;
		nsyms++;
	}
	fclose(f);
	if (!nsyms)
		return -1;	/* addresses hidden (kptr_restrict) */
	qsort(syms, nsyms, sizeof(*syms), cmp_addr);
	return 0;
}

static struct sym *lookup(uint64_t ip)
{
	size_t lo = 0, hi = nsyms;

	if (!nsyms || ip < syms[0].addr)
		return NULL;
	while (hi - lo > 1) {
		size_t mid = (lo + hi) / 2;

		if (syms[mid].addr <= ip)
			lo = mid;
		else
			hi = mid;
	}
	return &syms[lo];
}

static int is_idle(const char *name)
{
	static const char *const idle_fns[] = {
		"default_idle", "native_safe_halt", "pv_native_safe_halt",
		"arch_cpu_idle", "do_idle", "cpu_idle_poll", "acpi_safe_halt",
		"mwait_idle", "intel_idle", "default_idle_call", "acpi_idle_do_entry",
	};
	size_t i;

	for (i = 0; i < sizeof(idle_fns) / sizeof(idle_fns[0]); i++)
		if (!strcmp(name, idle_fns[i]))
			return 1;
	return 0;
}

struct ring {
	int fd;
	struct perf_event_mmap_page *meta;
	char *data;
	size_t size;
};

static int mod_index(const char *mod)
{
	int i;

	for (i = 0; i < nmods; i++)
		if (!strcmp(mods[i], mod))
			return i;
	if (nmods == MAX_MODS)
		return MAX_MODS;
	snprintf(mods[nmods], sizeof(mods[nmods]), "%s", mod);
	return nmods++;
}

static void account(int cpu, uint64_t ip)
{
	struct cpu_time *c = &cpus[cpu];
	struct sym *s;

	samples++;
	c->samples++;
	if (ip < 0xffff800000000000ull) {
		c->user++;
		return;
	}
	s = lookup(ip);
	if ((ip >= idle_start && ip < idle_end) || (s && is_idle(s->name))) {
		c->idle++;
		return;
	}
	c->mod[mod_index(s ? s->mod : "kernel")]++;
	if (s)
		s->hits++;
}

/* Read every complete record of one CPU's ring. */
static void drain(struct ring *r, int cpu)
{
	uint64_t head = __atomic_load_n(&r->meta->data_head, __ATOMIC_ACQUIRE);
	uint64_t tail = r->meta->data_tail;

	while (tail < head) {
		struct perf_event_header h;
		char rec[256];
		size_t off = tail % r->size, i;

		for (i = 0; i < sizeof(h); i++)
			((char *)&h)[i] = r->data[(off + i) % r->size];
		if (h.size < sizeof(h) || tail + h.size > head)
			break;
		if (h.size <= sizeof(rec)) {
			for (i = 0; i < h.size; i++)
				rec[i] = r->data[(off + i) % r->size];
			if (h.type == PERF_RECORD_SAMPLE)
				account(cpu, *(uint64_t *)(rec + sizeof(h)));
			else if (h.type == PERF_RECORD_LOST)
				lost += *(uint64_t *)(rec + sizeof(h) + 8);
		}
		tail += h.size;
	}
	__atomic_store_n(&r->meta->data_tail, tail, __ATOMIC_RELEASE);
}

static int open_ring(struct ring *r, int cpu)
{
	struct perf_event_attr a = {
		.size = sizeof(a),
		.type = PERF_TYPE_SOFTWARE,
		.config = PERF_COUNT_SW_CPU_CLOCK,
		.sample_period = PERIOD_NS,
		.sample_type = PERF_SAMPLE_IP,
		.disabled = 1,
		.exclude_hv = 1,
		.wakeup_events = 64,
	};
	long page = sysconf(_SC_PAGESIZE);
	void *m;

	r->fd = syscall(SYS_perf_event_open, &a, -1, cpu, -1, 0);
	if (r->fd < 0)
		return -1;
	r->size = RING_PAGES * page;
	m = mmap(NULL, page + r->size, PROT_READ | PROT_WRITE, MAP_SHARED, r->fd, 0);
	if (m == MAP_FAILED)
		return -1;
	r->meta = m;
	r->data = (char *)m + page;
	return 0;
}

static double pct(unsigned long n, unsigned long of)
{
	return of ? 100.0 * n / of : 0;
}

int main(int argc, char **argv)
{
	struct ring rings[MAX_CPUS];
	struct pollfd pfd[MAX_CPUS];
	int top = 25, ncpu, i, status = 0;
	const char *label;
	struct sym **busy;
	size_t nbusy = 0, k;
	pid_t child;

	if (argc > 2 && !strcmp(argv[1], "-n")) {
		top = atoi(argv[2]);
		argv += 2;
		argc -= 2;
	}
	if (argc < 3) {
		fprintf(stderr, "usage: fwdprof [-n TOP] LABEL CMD [ARG...]\n");
		return 2;
	}
	label = argv[1];
	ncpu = sysconf(_SC_NPROCESSORS_ONLN);
	if (ncpu > MAX_CPUS)
		ncpu = MAX_CPUS;
	if (load_kallsyms()) {
		printf("#   %s: no profile (kernel symbols unreadable)\n", label);
		return 1;
	}
	for (i = 0; i < ncpu; i++) {
		if (open_ring(&rings[i], i)) {
			printf("#   %s: no profile (perf_event_open: %s)\n", label,
			       strerror(errno));
			return 1;
		}
		pfd[i].fd = rings[i].fd;
		pfd[i].events = POLLIN;
	}
	fflush(stdout);
	child = fork();
	if (child < 0)
		return 1;
	if (!child) {
		execvp(argv[2], argv + 2);
		_exit(127);
	}
	for (i = 0; i < ncpu; i++)
		ioctl(rings[i].fd, PERF_EVENT_IOC_ENABLE, 0);
	while (waitpid(child, &status, WNOHANG) == 0) {
		poll(pfd, ncpu, 10);
		for (i = 0; i < ncpu; i++)
			drain(&rings[i], i);
	}
	for (i = 0; i < ncpu; i++) {
		ioctl(rings[i].fd, PERF_EVENT_IOC_DISABLE, 0);
		drain(&rings[i], i);
	}

	printf("#   %s: %lu samples%s\n", label, samples, lost ? " (some lost)" : "");
	for (i = 0; i < ncpu; i++) {
		struct cpu_time *c = &cpus[i];
		int m;

		printf("#     cpu%d: idle %.0f%%, user %.0f%%", i, pct(c->idle, c->samples),
		       pct(c->user, c->samples));
		for (m = 0; m <= nmods; m++)
			if (c->mod[m] && pct(c->mod[m], c->samples) >= 0.5)
				printf(", [%s] %.0f%%", m < nmods ? mods[m] : "other",
				       pct(c->mod[m], c->samples));
		printf("\n");
	}
	busy = calloc(nsyms, sizeof(*busy));
	if (!busy)
		return 1;
	for (k = 0; k < nsyms; k++)
		if (syms[k].hits)
			busy[nbusy++] = &syms[k];
	qsort(busy, nbusy, sizeof(*busy), cmp_hits);
	for (k = 0; k < nbusy && (int)k < top; k++)
		printf("#     %5.1f%%  %s [%s]\n", pct(busy[k]->hits, samples),
		       busy[k]->name, busy[k]->mod);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
