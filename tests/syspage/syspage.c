// SPDX-License-Identifier: GPL-2.0
/*
 * The system page seen from a 64-bit process: its mapping, uptime, task
 * CPU-time entries, /proc/exiting_bays and the vm sysctls.
 *
 * Run with --probe [FLAGS] it only reports (exit status) whether the page
 * is mapped, for the tests that exec it under a restriction or a
 * personality; FLAGS are personality bits that must hold after the exec.
 * Run with --uptime it prints one TAP line for the uptime check (used on a
 * periodic-tick boot).
 */
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "kselftest_harness.h"
#include <tavrel_syspage.h>

#define NOBODY 65534

static pid_t gettid_(void)
{
	return syscall(SYS_gettid);
}

/*
 * Exit status of "exec self --probe [FLAGS]": 0 page there, 1 nothing
 * mapped, 4 the personality lacks FLAGS
 */
static int probe_main(unsigned long flags)
{
	int m;

	if ((personality(0xffffffff) & flags) != flags)
		return 4;
	m = sp_mapped(SP_UADDR);

	if (m == 1)
		return sp_magic() == SP_MAGIC ? 0 : 2;
	return m == 0 ? 1 : 3;
}

static void exec_probe(void)
{
	execl("/proc/self/exe", "syspage", "--probe", (char *)NULL);
	_exit(99);
}

static int wait_status(pid_t pid)
{
	int st;

	if (waitpid(pid, &st, 0) != pid)
		return -1;
	return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

static ssize_t read_file(const char *path, char *buf, size_t len)
{
	int fd = open(path, O_RDONLY);
	ssize_t n;

	if (fd < 0)
		return -errno;
	n = read(fd, buf, len - 1);
	if (n < 0)
		n = -errno;
	else
		buf[n] = '\0';
	close(fd);
	return n;
}

/* One write at offset 0 of a fresh open; returns the count or -errno */
static ssize_t write_file(const char *path, const char *text, size_t len)
{
	int fd = open(path, O_WRONLY);
	ssize_t n;

	if (fd < 0)
		return -errno;
	n = write(fd, text, len);
	if (n < 0)
		n = -errno;
	close(fd);
	return n;
}

static ssize_t write_str(const char *path, const char *text)
{
	return write_file(path, text, strlen(text));
}

/*
 * The kernel's jiffies as /proc/timer_list shows them, in milliseconds
 * since boot (the kernel runs at 1000 Hz and starts jiffies 300 s before
 * the wrap of a 32-bit counter).  Returns -1 when the file shows none.
 */
#define SP_INITIAL_JIFFIES ((uint64_t)(uint32_t)(-300 * 1000))

static int64_t kernel_jiffies_ms(void)
{
	unsigned long long j;
	char line[256];
	int64_t ms = -1;
	FILE *f = fopen("/proc/timer_list", "r");

	if (!f)
		return -1;
	while (fgets(line, sizeof(line), f))
		if (sscanf(line, "jiffies: %llu", &j) == 1) {
			ms = (int64_t)(j - SP_INITIAL_JIFFIES);
			break;
		}
	fclose(f);
	return ms;
}

/*
 * The page's uptime is the kernel's jiffies count: read between two reads
 * of jiffies it lies between them (one tick of slack for a reader that
 * catches the update between the jiffies store and the page store), and it
 * moves on across a sleep.  Ticks that a loaded host loses make both lag
 * the wall clock alike, so this holds whatever the machine is doing.
 * Returns 0 when it holds, else a description in @why.
 */
static int uptime_follows_jiffies(char *why, size_t len, int64_t *advanced)
{
	struct timespec pause = { 0, 200 * 1000 * 1000 };
	int64_t j0, j1;
	uint64_t u, u0;
	int round;

	u0 = sp_uptime_ms();
	for (round = 0; round < 3; round++) {
		j0 = kernel_jiffies_ms();
		u = sp_uptime_ms();
		j1 = kernel_jiffies_ms();
		if (j0 < 0 || j1 < 0) {
			snprintf(why, len, "no jiffies in /proc/timer_list");
			return -1;
		}
		if ((int64_t)u < j0 - 1 || (int64_t)u > j1) {
			snprintf(why, len, "uptime %llu ms outside jiffies %lld..%lld ms",
				 (unsigned long long)u, (long long)j0, (long long)j1);
			return -1;
		}
		nanosleep(&pause, NULL);
	}
	*advanced = (int64_t)(sp_uptime_ms() - u0);
	if (*advanced <= 0) {
		snprintf(why, len, "uptime did not move across 600 ms of sleep");
		return -1;
	}
	return 0;
}

TEST(uptime_is_the_jiffies_count)
{
	int64_t advanced = 0;
	char why[128] = "";

	EXPECT_EQ(0, uptime_follows_jiffies(why, sizeof(why), &advanced)) {
		TH_LOG("%s", why);
	}
	TH_LOG("uptime advanced %lld ms", (long long)advanced);
}

TEST(page_is_mapped_read_only)
{
	char line[256], want[64];
	int found = 0;
	FILE *f;
	pid_t pid;

	ASSERT_EQ(1, sp_mapped(SP_UADDR));
	EXPECT_EQ(SP_MAGIC, sp_magic());
	EXPECT_EQ(1, *(const volatile uint32_t *)sp_at(SP_OFF_NATIVE_ONE));
	EXPECT_NE(0, be32toh(*(const volatile uint32_t *)sp_at(SP_OFF_CPU_KHZ)));

	f = fopen("/proc/self/maps", "r");
	ASSERT_NE(NULL, f);
	snprintf(want, sizeof(want), "%lx-%lx r--p ", SP_UADDR, SP_UADDR + 4096);
	while (fgets(line, sizeof(line), f))
		found |= !strncmp(line, want, strlen(want));
	fclose(f);
	EXPECT_TRUE(found);

	/* Neither writable nor executable, not even through mprotect */
	EXPECT_EQ(-1, mprotect((void *)SP_UADDR, 4096, PROT_READ | PROT_WRITE));
	EXPECT_EQ(EACCES, errno);
	EXPECT_EQ(-1, mprotect((void *)SP_UADDR, 4096, PROT_READ | PROT_EXEC));
	EXPECT_EQ(EACCES, errno);

	pid = fork();
	ASSERT_LE(0, pid);
	if (pid == 0) {
		*(volatile uint8_t *)(SP_UADDR + SP_OFF_LOG_LEVEL) = 1;
		_exit(0);
	}
	EXPECT_EQ(128 + SIGSEGV, wait_status(pid));
}

/* Restriction bit 0 withdraws the page from the next exec, also in children */
TEST(restriction_bit0_leaves_nothing_mapped)
{
	static const struct {
		const char *name;
		int restrict_first;	/* prctl 108 before anything else */
		int fork_before_exec;	/* exec in a child of the restricted task */
		int want;		/* probe status */
	} cases[] = {
		{ "unrestricted exec", 0, 0, 0 },
		{ "restricted, then exec", 1, 0, 1 },
		{ "restricted, then fork and exec", 1, 1, 1 },
	};
	unsigned int i;

	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		pid_t pid = fork();

		ASSERT_LE(0, pid);
		if (pid == 0) {
			if (cases[i].restrict_first) {
				if (tprctl(PR_TAVREL_RESTRICT, 0))
					_exit(10);
				/* The page mapped at the last exec stays */
				if (sp_mapped(SP_UADDR) != 1 || sp_magic() != SP_MAGIC)
					_exit(11);
			}
			if (cases[i].fork_before_exec) {
				pid_t child = fork();

				if (child == 0)
					exec_probe();
				_exit(wait_status(child));
			}
			exec_probe();
		}
		EXPECT_EQ(cases[i].want, wait_status(pid)) {
			TH_LOG("case: %s", cases[i].name);
		}
	}
}

/*
 * Without address randomisation exec puts the stack right at the top of
 * the address space, a few pages above the page's fixed address in every
 * layout: the page is mapped all the same, 64-bit and 32-bit, with and
 * without ADDR_LIMIT_3GB.  The probe checks that the personality held
 * across the exec.
 */
TEST(page_mapped_without_randomisation)
{
	static const struct {
		const char *name;
		const char *suffix;	/* this program, or its 32-bit twin */
		unsigned long flags;	/* personality bits set before exec */
	} cases[] = {
		{ "64-bit", "", ADDR_NO_RANDOMIZE },
		{ "32-bit", ".32", ADDR_NO_RANDOMIZE },
		{ "32-bit, ADDR_LIMIT_3GB", ".32", ADDR_NO_RANDOMIZE | ADDR_LIMIT_3GB },
	};
	char self[PATH_MAX], path[PATH_MAX + 4], flags[32];
	ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
	unsigned int i;

	ASSERT_LT(0, n);
	self[n] = '\0';
	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		pid_t pid;

		snprintf(path, sizeof(path), "%s%s", self, cases[i].suffix);
		snprintf(flags, sizeof(flags), "%#lx", cases[i].flags);
		pid = fork();
		ASSERT_LE(0, pid);
		if (pid == 0) {
			if (personality(cases[i].flags) == -1)
				_exit(10);
			execl(path, path, "--probe", flags, (char *)NULL);
			_exit(11);
		}
		EXPECT_EQ(0, wait_status(pid)) {
			TH_LOG("case: %s", cases[i].name);
		}
	}
}

static void *take_entry(void *arg)
{
	long *index = arg;

	*index = tprctl(PR_TAVREL_EXPORT_USTIME, 0);
	if (*index < 0)
		*index = -errno;
	return NULL;
}

static int take_entry_in_thread(void)
{
	pthread_t t;
	long index;

	if (pthread_create(&t, NULL, take_entry, &index))
		return -1000;
	pthread_join(t, NULL);
	return index;
}

TEST(ustime_entries)
{
	struct timespec cpu;
	long index, again, other;
	uint32_t ms;
	pid_t pid;

	index = tprctl(PR_TAVREL_EXPORT_USTIME, 0);
	ASSERT_GE(index, 1);
	ASSERT_LE(index, 299);
	EXPECT_EQ((uint32_t)gettid_(), sp_task_word(index, 0));

	/* A second call in the same thread keeps the entry */
	again = tprctl(PR_TAVREL_EXPORT_USTIME, 0);
	EXPECT_EQ(index, again);

	/*
	 * The tick keeps the entry's CPU times.  The tick samples, and a
	 * loaded host loses ticks, so burn CPU until the entry shows 100 ms
	 * (giving up after 10 s of CPU), then check it never exceeds what the
	 * scheduler measured.
	 */
	do {
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
		ms = sp_task_word(index, 1) + sp_task_word(index, 2);
	} while (ms < 100 && cpu.tv_sec < 10);
	TH_LOG("entry %ld: %u ms of %ld ms used", index, ms,
	       (long)(cpu.tv_sec * 1000 + cpu.tv_nsec / 1000000));
	EXPECT_GE(ms, 100);
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
	EXPECT_LE(sp_task_word(index, 1) + sp_task_word(index, 2),
		  cpu.tv_sec * 1000 + cpu.tv_nsec / 1000000 + 20);

	/* Another thread gets another entry, which its exit frees ... */
	other = take_entry_in_thread();
	EXPECT_GE(other, 1);
	EXPECT_NE(index, other);
	EXPECT_EQ(0, sp_task_word(other, 0));
	EXPECT_EQ(0, sp_task_word(other, 1));
	EXPECT_EQ(0, sp_task_word(other, 2));
	/* ... for the next caller: the lowest free index is always given */
	EXPECT_EQ(other, take_entry_in_thread());

	/* A forked child owns nothing until it asks */
	pid = fork();
	if (pid == 0) {
		long mine = tprctl(PR_TAVREL_EXPORT_USTIME, 0);

		_exit(mine != index && mine == other ? 0 : 1);
	}
	EXPECT_EQ(0, wait_status(pid));
	EXPECT_EQ((uint32_t)gettid_(), sp_task_word(index, 0));
}

struct holder {
	pthread_t thread;
	long index;
	sem_t *taken, *release;
};

static void *hold_entry(void *arg)
{
	struct holder *h = arg;

	take_entry(&h->index);
	sem_post(h->taken);
	sem_wait(h->release);
	return NULL;
}

TEST(ustime_all_entries_owned)
{
	static struct holder holders[SP_NR_TASKS];
	static char seen[SP_NR_TASKS];
	sem_t taken, release;
	pthread_attr_t attr;
	int n, owned = 0;

	sem_init(&taken, 0, 0);
	sem_init(&release, 0, 0);
	pthread_attr_init(&attr);
	pthread_attr_setstacksize(&attr, 64 * 1024);

	/* One thread per entry and one more, all holding on */
	for (n = 0; n < SP_NR_TASKS; n++) {
		holders[n].taken = &taken;
		holders[n].release = &release;
		ASSERT_EQ(0, pthread_create(&holders[n].thread, &attr,
					    hold_entry, &holders[n]));
		sem_wait(&taken);
		if (holders[n].index < 0)
			break;
		owned++;
		if (holders[n].index >= 1 && holders[n].index < SP_NR_TASKS)
			seen[holders[n].index]++;
	}
	EXPECT_EQ(299, owned);
	EXPECT_EQ(SP_NR_TASKS - 1, n);
	EXPECT_EQ(-EPERM, holders[SP_NR_TASKS - 1].index);
	for (n = 1; n < SP_NR_TASKS; n++)
		EXPECT_EQ(1, seen[n]);

	/* The refused task keeps nothing and may retry once one is freed */
	EXPECT_EQ(-1, tprctl(PR_TAVREL_EXPORT_USTIME, 0));
	EXPECT_EQ(EPERM, errno);

	for (n = 0; n < SP_NR_TASKS; n++)
		sem_post(&release);
	for (n = 0; n < SP_NR_TASKS; n++)
		pthread_join(holders[n].thread, NULL);
	EXPECT_EQ(1, tprctl(PR_TAVREL_EXPORT_USTIME, 0));
}

static int read_bays(void)
{
	char buf[32];

	if (read_file("/proc/exiting_bays", buf, sizeof(buf)) <= 0)
		return -1;
	return atoi(buf);
}

TEST(exiting_bays_writes)
{
	static const struct {
		const char *text;
		ssize_t result;		/* count or -errno */
		int bays;		/* afterwards */
	} steps[] = {
		{ "131\n", 4, 3 },	/* 0x83: set both */
		{ "3", 1, 0 },		/* clear both */
		{ "0x81", 4, 1 },	/* hexadecimal, bay 0 */
		{ "a", -EIO, 1 },	/* no number: nothing changes */
		{ "0202\n", 5, 3 },	/* octal 0202 = 0x82: set bay 1 */
		{ "1 trailing", 1, 2 },	/* only the number is consumed */
		{ "2\n\n", 2, 0 },
	};
	int saved = *sp_at(SP_OFF_EXITING_BAYS);
	unsigned int i;
	char buf[16];
	pid_t pid;
	int fd;

	for (i = 0; i < sizeof(steps) / sizeof(steps[0]); i++) {
		EXPECT_EQ(steps[i].result,
			  write_str("/proc/exiting_bays", steps[i].text)) {
			TH_LOG("writing \"%s\"", steps[i].text);
		}
		EXPECT_EQ(steps[i].bays, read_bays());
		EXPECT_EQ(steps[i].bays, *sp_at(SP_OFF_EXITING_BAYS));
	}

	/* Writing needs CAP_SYS_ADMIN, whoever opened the file */
	fd = open("/proc/exiting_bays", O_WRONLY);
	ASSERT_LE(0, fd);
	pid = fork();
	if (pid == 0) {
		if (setuid(NOBODY))
			_exit(10);
		_exit(write(fd, "131", 3) == -1 && errno == EPERM ? 0 : 1);
	}
	EXPECT_EQ(0, wait_status(pid));
	close(fd);
	EXPECT_EQ(0, *sp_at(SP_OFF_EXITING_BAYS));

	snprintf(buf, sizeof(buf), "%d", 0x80 | saved);
	write_str("/proc/exiting_bays", buf);
}

/* syspage_log_level and syspage_chassis_type carry their byte in the top 8 bits */
TEST(sysctl_top_byte_fields)
{
	static const struct {
		const char *path;
		unsigned int off;
	} fields[] = {
		{ "/proc/sys/vm/syspage_log_level", SP_OFF_LOG_LEVEL },
		{ "/proc/sys/vm/syspage_chassis_type", SP_OFF_CHASSIS_TYPE },
	};
	static const struct {
		const char *text;
		int ok;
		uint8_t byte;		/* afterwards */
		const char *reads;
	} steps[] = {
		{ "117440512", 1, 7, "117440512\n" },
		{ "letters", 0, 7, "117440512\n" },
		{ "7", 1, 0, "0\n" },
		{ "-2147483648\n", 1, 0x80, "-2147483648\n" },
		{ "4278190080", 0, 0x80, "-2147483648\n" },
	};
	unsigned int f, i;
	char buf[64];

	for (f = 0; f < 2; f++) {
		uint8_t saved = *sp_at(fields[f].off);

		for (i = 0; i < sizeof(steps) / sizeof(steps[0]); i++) {
			ssize_t n = write_str(fields[f].path, steps[i].text);

			EXPECT_EQ(steps[i].ok, n > 0) {
				TH_LOG("%s: writing %s gave %zd", fields[f].path,
				       steps[i].text, n);
			}
			EXPECT_EQ(steps[i].byte, *sp_at(fields[f].off));
			ASSERT_LT(0, read_file(fields[f].path, buf, sizeof(buf)));
			EXPECT_STREQ(steps[i].reads, buf);
		}
		snprintf(buf, sizeof(buf), "%d", (int)((uint32_t)saved << 24));
		write_str(fields[f].path, buf);
		EXPECT_EQ(saved, *sp_at(fields[f].off));
	}
}

TEST(sysctl_tz_string)
{
	const char *path = "/proc/sys/vm/syspage_tz_string";
	char saved[SP_TZ_LEN], text[251], want[SP_TZ_LEN + 1], buf[512];
	const volatile char *tz = (const volatile char *)sp_at(SP_OFF_TZ);

	memcpy(saved, (const char *)tz, SP_TZ_LEN);

	/* A 250-character write keeps the first 199 and a NUL */
	memset(text, 'a', 250);
	text[250] = '\0';
	EXPECT_EQ(250, write_str(path, text));
	EXPECT_EQ(0, memcmp((const char *)tz, text, 199));
	EXPECT_EQ('\0', tz[199]);
	memset(want, 'a', 199);
	strcpy(want + 199, "\n");
	EXPECT_EQ(200, read_file(path, buf, sizeof(buf)));
	EXPECT_STREQ(want, buf);

	/* prctl may store 200 bytes without a NUL: the read stops at 199 */
	memset(text, 'b', SP_TZ_LEN);
	ASSERT_EQ(0, tprctl(PR_TAVREL_SET_TZ_STRING, (unsigned long)text));
	EXPECT_EQ('b', tz[199]);
	memset(want, 'b', 199);
	EXPECT_EQ(200, read_file(path, buf, sizeof(buf)));
	EXPECT_STREQ(want, buf);

	EXPECT_EQ(7, write_str(path, "UTC+01\n"));
	EXPECT_STREQ("UTC+01", (const char *)tz);

	tprctl(PR_TAVREL_SET_TZ_STRING, (unsigned long)saved);
}

TEST(sysctl_uaddr)
{
	char buf[64];

	ASSERT_LT(0, read_file("/proc/sys/vm/syspage_uaddr", buf, sizeof(buf)));
	EXPECT_STREQ("58828270124072960\n", buf);
	EXPECT_EQ(SP_UADDR, __builtin_bswap64(strtoull(buf, NULL, 10)));
	/* Read-only, even for root */
	EXPECT_EQ(-EACCES, write_str("/proc/sys/vm/syspage_uaddr", "0"));
}

static void __attribute__((constructor)) constructor_order_last(void)
{
	if (!__constructor_order)
		__constructor_order = _CONSTRUCTOR_ORDER_BACKWARD;
}

int main(int argc, char **argv)
{
	if (argc > 1 && !strcmp(argv[1], "--probe"))
		return probe_main(argc > 2 ? strtoul(argv[2], NULL, 0) : 0);
	if (argc > 1 && !strcmp(argv[1], "--uptime")) {
		int64_t advanced = 0;
		char why[128] = "";
		int bad = uptime_follows_jiffies(why, sizeof(why), &advanced);

		printf("%s 1 - uptime follows jiffies (advanced %lld ms) %s\n",
		       bad ? "not ok" : "ok", (long long)advanced, why);
		return bad;
	}
	return test_harness_run(argc, argv);
}
