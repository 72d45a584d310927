// SPDX-License-Identifier: GPL-2.0
/*
 * gfuzz: the guest fuzzer of the platform's own interfaces.
 *
 *   gfuzz snap > FILE
 *       what the kernel exposes now (see discover.c)
 *   gfuzz run [options]
 *       fuzz what is new between two snapshots, interface by interface,
 *       then race the profile's remove actions against all of them
 *     --profile NAME     the board profile (for the report and the races)
 *     --before F --after F
 *     --add KIND:NAME    an interface of the kernel's own (kernel:prctl,
 *                        dev:/path, file:/path)
 *     --seconds S        the time of the whole profile
 *     --seed N           one seed replays the calls of every interface
 *     --only GLOB        only the interfaces whose name matches ("race":
 *                        the race phase, "seq": the sequences)
 *     --races "A B"      remove actions of the profile
 *     --faults PCT       PCT of the calls are walked with fault injection
 *                        (fault.c); 0, the default, makes none
 *     --deny F --skip F --allow TAGS --ignore F
 *     --bad REGEX        kernel log lines that are findings
 *     --trace            print every call before it is made
 *
 * The supervisor (this process) runs each interface in a worker process
 * and watches the kernel log (/dev/kmsg) and the worker: a kernel report,
 * a worker stuck in one call, or an oracle of the worker's own is a
 * finding.  A finding is printed with the interface, the seed, the call
 * in progress and the calls before it, and ends the run (exit status 1).
 * Lines go to standard output, which the guest wires to the second serial
 * line; the host watches it and the console.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <regex.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "gfuzz.h"

struct progress *prog;
int trace_calls;
__thread int my_slot;
volatile int stop_worker;
uint64_t run_seed;
__thread int cur_iface = -1;
static unsigned long *shared_counts;	/* calls per interface, over all workers */
static const char *profile = "-";
static double hang_secs = 90;
static int fault_pct;
static const char *phase = "race";	/* the phase over every interface */

double now(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec / 1e9;
}

void say(const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	vfprintf(stdout, fmt, ap);
	va_end(ap);
	fputc('\n', stdout);
	fflush(stdout);
}

void call_begin(const char *fmt, ...)
{
	unsigned int slot = __atomic_fetch_add(&prog->pos, 1, __ATOMIC_RELAXED) % RING;
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(prog->ring[slot], DESC_LEN, fmt, ap);
	va_end(ap);
	if (fault_nth) {
		size_t l = strnlen(prog->ring[slot], DESC_LEN - 24);

		snprintf(prog->ring[slot] + l, DESC_LEN - l, " [fail-nth %u]", fault_nth);
	}
	/* one line each: texts written may hold anything */
	for (char *c = prog->ring[slot]; *c; c++)
		if ((unsigned char)*c < 0x20 || (unsigned char)*c >= 0x7f)
			*c = '.';
	memcpy(prog->cur, prog->ring[slot], DESC_LEN);
	memcpy(prog->th[my_slot].cur, prog->ring[slot], DESC_LEN);
	prog->th[my_slot].tid = gettid();
	prog->th[my_slot].since = now();
	prog->th[my_slot].in_call = 1;
	if (cur_iface >= 0)
		__atomic_fetch_add(&shared_counts[cur_iface], 1, __ATOMIC_RELAXED);
	__atomic_fetch_add(&prog->calls, 1, __ATOMIC_RELAXED);
	if (trace_calls)
		say("# fuzz-call %lu: %s", prog->calls, prog->ring[slot]);
	/* the last step: nothing of the fuzzer's own allocates after it */
	fault_arm();
}

long call_end(long ret)
{
	int e = errno;

	fault_check();
	prog->th[my_slot].in_call = 0;
	if (ret < 0)
		__atomic_fetch_add(&prog->errors, 1, __ATOMIC_RELAXED);
	errno = e;
	return ret;
}

void oracle_finding(const char *fmt, ...)
{
	va_list ap;

	if (prog->finding)
		return;
	va_start(ap, fmt);
	vsnprintf(prog->finding_text, sizeof(prog->finding_text), fmt, ap);
	va_end(ap);
	__atomic_store_n(&prog->finding, 1, __ATOMIC_RELEASE);
	stop_worker = 1;
}

/* ---- the kernel log ---- */

static int kmsg = -1;
/* the lines before a report's first bad one belong to it ("kernel BUG at",
 * "cut here", the message of a WARN) */
#define HIST	24
static char hist[HIST][256];
static unsigned int nhist;
static regex_t bad_re, ignore_re;
static int have_ignore;

static void kmsg_open(void)
{
	kmsg = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (kmsg >= 0)
		lseek(kmsg, 0, SEEK_END);
}

/* The next record's text, NULL when there is none now */
static const char *kmsg_next(void)
{
	static char rec[8192];
	ssize_t n;
	char *text;

	if (kmsg < 0)
		return NULL;
	for (;;) {
		n = read(kmsg, rec, sizeof(rec) - 1);
		if (n < 0 && errno == EPIPE)
			continue;	/* records overwritten: go on with the next */
		if (n <= 0)
			return NULL;
		rec[n] = 0;
		text = strchr(rec, ';');
		if (!text)
			continue;
		text++;
		text[strcspn(text, "\n")] = 0;
		snprintf(hist[nhist++ % HIST], sizeof(hist[0]), "%s", text);
		return text;
	}
}

/*
 * A report the skip list knows ("klog GLOB") is printed once as known and
 * not a finding, with the lines of its trace after it (until its end
 * marker, or for a few seconds).
 */
static double known_until;
/* An allocation that fails may print the allocator's report (a stack
 * dump, "Call Trace:" among it): with fault injection that is the
 * injection, not a finding; it ends with its stack's end. */
static int in_alloc_report;
static double alloc_report_until;
static regex_t alloc_re;

static int kmsg_bad(const char *text)
{
	if (fault_pct && !regexec(&alloc_re, text, 0, NULL, 0)) {
		in_alloc_report = 1;
		alloc_report_until = now() + 3;
		return 0;
	}
	if (in_alloc_report && now() < alloc_report_until) {
		if (strstr(text, "</TASK>"))
			in_alloc_report = 0;
		return 0;
	}
	in_alloc_report = 0;
	if (skipped("klog", text)) {
		say("# fuzz-known: %s", text);
		known_until = now() + 3;
		return 0;
	}
	if (regexec(&bad_re, text, 0, NULL, 0))
		return 0;
	if (have_ignore && !regexec(&ignore_re, text, 0, NULL, 0))
		return 0;
	if (now() < known_until)
		return 0;
	return 1;
}

static void kmsg_seen(const char *text)
{
	if (strstr(text, "---[ end trace"))
		known_until = 0;
}

/* the report: the bad record and what follows it for a few seconds */
static void kmsg_report(const char *first)
{
	double end = now() + 4;
	const char *t;
	int lines = 1;
	unsigned int i, from = nhist > HIST ? nhist - HIST : 0;

	/* the context before it, from the last "cut here" or all we have */
	for (i = nhist; i-- > from && nhist - i <= HIST;)
		if (strstr(hist[i % HIST], "cut here")) {
			from = i;
			break;
		}
	if (nhist && !strcmp(hist[(nhist - 1) % HIST], first)) {
		for (i = from; i + 1 < nhist; i++)
			say("# fuzz-klog: %s", hist[i % HIST]);
	}
	say("# fuzz-klog: %s", first);
	while (now() < end && lines < 400) {
		while ((t = kmsg_next()) && lines < 400) {
			say("# fuzz-klog: %s", t);
			lines++;
		}
		usleep(50000);
	}
}

static void show_ring(const char *prefix)
{
	unsigned int i, pos = prog->pos;

	say("# %s: the calls before it, oldest first:", prefix);
	for (i = pos > RING ? pos - RING : 0; i < pos; i++)
		say("# %s:   %s", prefix, prog->ring[i % RING]);
}

static void show_stack(const char *what, const char *path)
{
	char line[512];
	FILE *f = fopen(path, "r");

	if (!f)
		return;
	say("# fuzz-finding: kernel stack of %s:", what);
	while (fgets(line, sizeof(line), f)) {
		line[strcspn(line, "\n")] = 0;
		say("# fuzz-finding:   %s", line);
	}
	fclose(f);
}

/* The stuck thread's kernel stack, and those of every task that sleeps
 * uninterruptibly (what it may wait for: a shell of a remove action, a
 * worker thread of the kernel). */
static void show_stacks(pid_t pid, int tid)
{
	char path[128], what[128], stat[512];
	struct dirent *p, *t;
	DIR *d, *td;
	FILE *f;

	/* by the thread id alone: the thread may be of another process of the phase */
	snprintf(path, sizeof(path), "/proc/%d/stack", tid ? tid : pid);
	snprintf(what, sizeof(what), "the stuck task %d", tid ? tid : pid);
	show_stack(what, path);
	if (!(d = opendir("/proc")))
		return;
	while ((p = readdir(d))) {
		if (p->d_name[0] < '0' || p->d_name[0] > '9')
			continue;
		snprintf(path, sizeof(path), "/proc/%s/task", p->d_name);
		if (!(td = opendir(path)))
			continue;
		while ((t = readdir(td))) {
			char *rp, state;

			if (t->d_name[0] < '0' || t->d_name[0] > '9')
				continue;
			snprintf(path, sizeof(path), "/proc/%s/task/%s/stat", p->d_name, t->d_name);
			if (!(f = fopen(path, "r")))
				continue;
			stat[0] = 0;
			if (!fgets(stat, sizeof(stat), f))
				stat[0] = 0;
			fclose(f);
			rp = strrchr(stat, ')');
			if (!rp || sscanf(rp + 1, " %c", &state) != 1 || state != 'D')
				continue;
			*rp = 0;
			snprintf(what, sizeof(what), "task %s %s) in D state", t->d_name, strchr(stat, '('));
			snprintf(path, sizeof(path), "/proc/%s/task/%s/stack", p->d_name, t->d_name);
			show_stack(what, path);
		}
		closedir(td);
	}
	closedir(d);
}

static void finding_header(const char *title, const struct iface *ifc)
{
	say("# fuzz-finding: %s", title);
	say("# fuzz-finding: profile %s, interface %s, seed %llu", profile,
	    ifc ? ifc->name : phase, (unsigned long long)run_seed);
	say("# fuzz-finding: call #%lu in progress or last: %s", prog->calls, prog->cur);
	say("# fuzz-finding: replay: make fuzz-guest FUZZ_SEED=%llu FUZZ_PROFILES=%s FUZZ_ONLY='%s' FUZZ_TRACE=1",
	    (unsigned long long)run_seed, profile, ifc ? ifc->name : phase);
}

/*
 * Watch a worker until it exits: 0 when it ended without a finding, 1
 * for a finding (reported).  A worker that dies (a signal, or an exit
 * status other than 0) with no kernel report is a finding of the fuzzer's
 * own: whatever killed it (a corrupted heap, a fault in its code) may
 * hide what it should have found.
 */
static int supervise(pid_t pid, const struct iface *ifc)
{
	const char *t;
	int status, k;

	for (;;) {
		while ((t = kmsg_next())) {
			if (!kmsg_bad(t)) {
				kmsg_seen(t);
				continue;
			}
			finding_header("the kernel reported a problem", ifc);
			show_ring("fuzz-finding");
			kmsg_report(t);
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
			return 1;
		}
		if (__atomic_load_n(&prog->finding, __ATOMIC_ACQUIRE)) {
			finding_header(prog->finding_text, ifc);
			show_ring("fuzz-finding");
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
			return 1;
		}
		if (waitpid(pid, &status, WNOHANG) == pid) {
			char title[128];
			double end = now() + 3;

			if (WIFEXITED(status) && !WEXITSTATUS(status))
				return 0;
			/* an oops kills the task: let its report arrive */
			while (WIFSIGNALED(status) && now() < end) {
				while ((t = kmsg_next()))
					if (kmsg_bad(t)) {
						finding_header("the kernel reported a problem", ifc);
						show_ring("fuzz-finding");
						kmsg_report(t);
						return 1;
					}
				usleep(50000);
			}
			if (WIFSIGNALED(status))
				snprintf(title, sizeof(title), "the fuzzer's worker died of signal %d (%s)",
					 WTERMSIG(status), strsignal(WTERMSIG(status)));
			else
				snprintf(title, sizeof(title), "the fuzzer's worker exited with status %d",
					 WEXITSTATUS(status));
			finding_header(title, ifc);
			show_ring("fuzz-finding");
			return 1;
		}
		for (k = 0; k < SLOTS; k++) {
			char title[DESC_LEN + 64];

			if (!prog->th[k].in_call || now() - prog->th[k].since <= hang_secs)
				continue;
			snprintf(title, sizeof(title), "a call has not returned in %.0f s: %s", hang_secs,
				 prog->th[k].cur);
			finding_header(title, ifc);
			show_ring("fuzz-finding");
			show_stacks(pid, prog->th[k].tid);
			kmsg_report("(the kernel log after the stuck call)");
			kill(pid, SIGKILL);
			return 1;
		}
		usleep(20000);
	}
}

/* ---- the worker ---- */

static void worker_signals(void)
{
	signal(SIGPIPE, SIG_IGN);
	signal(SIGIO, SIG_IGN);
	signal(SIGURG, SIG_IGN);
	signal(SIGUSR1, SIG_IGN);	/* fault notification from a child */
	signal(SIGUSR2, SIG_IGN);
	signal(SIGTTOU, SIG_IGN);
	signal(SIGTTIN, SIG_IGN);
	signal(SIGHUP, SIG_IGN);
	signal(SIGXFSZ, SIG_IGN);
}

/* One generated call to the interface; -1 for a kind that takes none. */
int iface_call(struct iface *ifc, struct devstate *st)
{
	switch (ifc->kind) {
	case IF_DEV:
		dev_call(ifc, st);
		return 0;
	case IF_FILE:
		file_call(ifc);
		return 0;
	case IF_GENL:
		genl_call(ifc);
		return 0;
	case IF_NETDEV:
		net_call(ifc);
		return 0;
	case IF_KERNEL:
		kernel_call(ifc);
		return 0;
	default:
		return -1;
	}
}

/* What fault injection reached in the phase just ended. */
static void show_faults(const char *what)
{
	struct fault_stats *fs = &prog->faults;
	int k;

	if (!fault_pct)
		return;
	say("# fuzz-faults %s %s %lu %lu %d", profile, what, fs->walks, fs->hits, fs->nkeys);
	for (k = 0; k < fs->nkeys; k++)
		say("# fuzz-fault-path %s %s: %s failed %lu times, allocations 1..%u", profile, what,
		    fs->key[k].name, fs->key[k].hits, fs->key[k].max_n);
}

static void worker(struct ifset *set, int i, double seconds)
{
	struct iface *ifc = &set->v[i];
	double end = now() + seconds;
	struct devstate *st = NULL;

	worker_signals();
	rnd_seed(hash_str(run_seed, ifc->name));
	arena_init();
	cur_iface = i;
	if (ifc->kind == IF_DEV) {
		st = dev_state(ifc);
		dev_probe_ioctls(ifc, st);
	}
	while (now() < end && !stop_worker) {
		if (fault_pct && chance(fault_pct)) {
			fault_walk(ifc, st, end);
			continue;
		}
		if (iface_call(ifc, st))
			break;
	}
	if (st)
		dev_close_all(st);
}

/* ---- run ---- */

static const unsigned int weight[IF_KINDS] = {
	[IF_DEV] = 6, [IF_FILE] = 1, [IF_GENL] = 4, [IF_NETDEV] = 3, [IF_KERNEL] = 4,
};
static const char *const kind_name[IF_KINDS] = {
	[IF_DEV] = "dev", [IF_FILE] = "file", [IF_GENL] = "genl", [IF_NETDEV] = "net",
	[IF_KERNEL] = "kernel",
};

/* Device nodes first, files last: a file may quiesce or reset a device. */
static int cmp_iface(const void *a, const void *b)
{
	static const int rank[IF_KINDS] = {
		[IF_DEV] = 0, [IF_KERNEL] = 1, [IF_GENL] = 2, [IF_NETDEV] = 3, [IF_FILE] = 4,
	};
	const struct iface *x = a, *y = b;

	if (rank[x->kind] != rank[y->kind])
		return rank[x->kind] - rank[y->kind];
	return strcmp(x->name, y->name);
}

static void add_extra(struct ifset *set, const char *spec)
{
	struct iface *i = &set->v[set->n];
	struct stat st;

	if (set->n >= MAX_IFACES)
		return;
	memset(i, 0, sizeof(*i));
	if (!strncmp(spec, "dev:", 4)) {
		snprintf(i->name, sizeof(i->name), "%s", spec + 4);
		i->kind = IF_DEV;
		i->mode = stat(i->name, &st) ? S_IFREG : st.st_mode;
	} else if (!strncmp(spec, "file:", 5)) {
		snprintf(i->name, sizeof(i->name), "%s", spec + 5);
		i->kind = IF_FILE;
		i->mode = stat(i->name, &st) ? 0644 : st.st_mode & 07777;
	} else if (!strncmp(spec, "kernel:", 7)) {
		snprintf(i->name, sizeof(i->name), "%s", spec);
		i->kind = IF_KERNEL;
	} else {
		return;
	}
	set->n++;
}

static int matches(const char *only, const char *name)
{
	char pat[NAME_LEN + 4];

	if (!only || !*only)
		return 1;
	if (glob_match(only, name) || strstr(name, only))
		return 1;
	snprintf(pat, sizeof(pat), "*%s*", only);
	return glob_match(pat, name);
}

static int run_main(int argc, char **argv)
{
	const char *before = NULL, *after = NULL, *only = NULL, *races = NULL;
	const char *deny = NULL, *skip = NULL, *allow = NULL, *ignore = NULL;
	const char *bad = "WARNING:|BUG:|Oops|general protection fault|Call Trace:|UBSAN:|KASAN:";
	static char *extra[64];
	int nextra = 0, i, rc = 0, r, race_only, seq_only;
	double seconds = 60, race_share = 0.25, seq_share = 0.2, total_w = 0, t0, min_budget;
	struct ifset set = { calloc(MAX_IFACES, sizeof(struct iface)), 0 }, run = { 0 };

	for (i = 2; i < argc; i++) {
		const char *a = argv[i], *v = i + 1 < argc ? argv[i + 1] : "";

		if (!strcmp(a, "--trace")) {
			trace_calls = 1;
			continue;
		}
		i++;
		if (!strcmp(a, "--profile"))
			profile = v;
		else if (!strcmp(a, "--before"))
			before = v;
		else if (!strcmp(a, "--after"))
			after = v;
		else if (!strcmp(a, "--add") && nextra < 64)
			extra[nextra++] = (char *)v;
		else if (!strcmp(a, "--seconds"))
			seconds = atof(v);
		else if (!strcmp(a, "--seed"))
			run_seed = strtoull(v, NULL, 0);
		else if (!strcmp(a, "--only"))
			only = v;
		else if (!strcmp(a, "--races"))
			races = v;
		else if (!strcmp(a, "--deny"))
			deny = v;
		else if (!strcmp(a, "--skip"))
			skip = v;
		else if (!strcmp(a, "--allow"))
			allow = v;
		else if (!strcmp(a, "--ignore"))
			ignore = v;
		else if (!strcmp(a, "--bad"))
			bad = v;
		else if (!strcmp(a, "--hang"))
			hang_secs = atof(v);
		else if (!strcmp(a, "--faults"))
			fault_pct = atoi(v);
		else {
			fprintf(stderr, "gfuzz: unknown option %s\n", a);
			return 2;
		}
	}
	if (regcomp(&bad_re, bad, REG_EXTENDED | REG_NOSUB)) {
		fprintf(stderr, "gfuzz: bad --bad pattern\n");
		return 2;
	}
	regcomp(&alloc_re, "page allocation failure: |vmalloc error: |FAULT_INJECTION: forcing",
		REG_EXTENDED | REG_NOSUB);
	if (fault_pct && !fault_supported()) {
		say("# fuzz: no /proc/thread-self/fail-nth in this kernel: no fault injection");
		fault_pct = 0;
	}
	if (ignore && *ignore) {
		have_ignore = !regcomp(&ignore_re, ignore, REG_EXTENDED | REG_NOSUB);
	}
	lists_load(deny, skip, allow);
	if (before && after && discover(before, after, &set) < 0)
		return 2;
	for (i = 0; i < nextra; i++)
		add_extra(&set, extra[i]);
	qsort(set.v, set.n, sizeof(*set.v), cmp_iface);

	prog = mmap(NULL, sizeof(*prog), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	shared_counts = mmap(NULL, MAX_IFACES * sizeof(*shared_counts), PROT_READ | PROT_WRITE,
			     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (prog == MAP_FAILED || shared_counts == MAP_FAILED)
		return 2;

	/* "race" alone: the race phase over every interface, nothing before
	 * it; "seq" alone: the sequences over every interface */
	race_only = only && !strcmp(only, "race");
	seq_only = only && !strcmp(only, "seq");
	run.v = calloc(MAX_IFACES, sizeof(struct iface));
	for (i = 0; i < set.n; i++)
		if (race_only || seq_only || matches(only, set.v[i].name))
			run.v[run.n++] = set.v[i];
	say("# fuzz: profile %s: %d interfaces of ours (%d to fuzz), seed %llu", profile, set.n,
	    run.n, (unsigned long long)run_seed);
	for (i = 0; i < set.n; i++)
		say("# fuzz: %-6s %s", kind_name[set.v[i].kind], set.v[i].name);
	if (!races || !*races || (only && *only && !matches(only, "race")) || seq_only)
		race_share = 0;
	if ((only && *only && !seq_only) || race_only)
		seq_share = 0;
	for (i = 0; i < run.n; i++)
		total_w += weight[run.v[i].kind];

	/* at least a little for each, within the profile's time when there are many */
	min_budget = run.n ? seconds * (1 - race_share - seq_share) / run.n / 2 : 0.3;
	if (min_budget > 0.3)
		min_budget = 0.3;
	if (min_budget < 0.05)
		min_budget = 0.05;
	kmsg_open();
	t0 = now();
	for (i = 0; i < run.n && !rc && !race_only && !seq_only; i++) {
		struct iface *ifc = &run.v[i];
		double budget = total_w ? seconds * (1 - race_share - seq_share) * weight[ifc->kind] /
					  total_w : 0;
		pid_t pid;

		if (budget < min_budget)
			budget = min_budget;
		memset(prog, 0, sizeof(*prog));
		say("# fuzz: [%s] %s %s: %.1f s", profile, kind_name[ifc->kind], ifc->name, budget);
		fflush(NULL);
		pid = fork();
		if (pid == 0) {
			worker(&run, i, budget);
			_exit(0);
		}
		r = supervise(pid, ifc);
		ifc->calls = shared_counts[i];
		show_faults(ifc->name);
		if (r == 1)
			rc = 1;
	}
	if (!rc && seq_share > 0 && run.n) {
		pid_t pid;
		double budget = seq_only ? seconds : seconds * (1 - race_share) - (now() - t0);

		if (budget < 5)
			budget = 5;
		memset(prog, 0, sizeof(*prog));
		phase = "seq";
		say("# fuzz: [%s] sequences, two processes: %.1f s", profile, budget);
		fflush(NULL);
		pid = fork();
		if (pid == 0) {
			worker_signals();
			arena_init();
			seq_run(&run, budget, fault_pct);
			_exit(0);
		}
		if (supervise(pid, NULL) == 1)
			rc = 1;
		for (i = 0; i < run.n; i++)
			run.v[i].calls = shared_counts[i];
		show_faults("seq");
	}
	if (!rc && race_share > 0 && run.n) {
		pid_t pid;
		double budget = race_only ? seconds : seconds - (now() - t0);

		if (budget < 5)
			budget = 5;
		memset(prog, 0, sizeof(*prog));
		phase = "race";
		say("# fuzz: [%s] races (%s): %.1f s", profile, races, budget);
		fflush(NULL);
		pid = fork();
		if (pid == 0) {
			worker_signals();
			arena_init();
			rnd_seed(hash_str(run_seed, "race"));
			setenv("GFUZZ_PROFILE", profile, 1);
			race_run(&run, races, budget);
			_exit(0);
		}
		if (supervise(pid, NULL) == 1)
			rc = 1;
		for (i = 0; i < run.n; i++)
			run.v[i].calls = shared_counts[i];
	}
	for (i = 0; i < run.n; i++)
		say("# fuzz-count %s %s %lu", profile, run.v[i].name, run.v[i].calls);
	return rc;
}

int main(int argc, char **argv)
{
	setvbuf(stdout, NULL, _IOLBF, 0);
	if (argc > 1 && !strcmp(argv[1], "snap"))
		return snap_main(argc, argv);
	if (argc > 1 && !strcmp(argv[1], "run"))
		return run_main(argc, argv);
	fprintf(stderr, "usage: gfuzz snap | gfuzz run [options] (see gfuzz.c)\n");
	return 2;
}
