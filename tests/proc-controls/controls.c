// SPDX-License-Identifier: GPL-2.0
/*
 * Platform process controls: prctl 17, 18 and 101 to 108, the restriction
 * mask, /proc/<pid>/fault_notify, the parent's SIGUSR1 when a child dies
 * of a signal, and ptrace of a sibling thread.
 *
 * Run as "controls --exit0" it just exits 0; "controls --inherited" checks
 * that a restriction and the fault_notify flag survived exec.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kselftest_harness.h"
#include <tavrel_syspage.h>

#define NOBODY 65534
#define ARRAY_LEN(a) (sizeof(a) / sizeof((a)[0]))

static pid_t gettid_(void)
{
	return syscall(SYS_gettid);
}

static int wait_status(pid_t pid)
{
	int st;

	if (waitpid(pid, &st, __WALL) != pid)
		return -1;
	return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

/* prctl result, or -errno */
static long tprctl_err(int option, unsigned long arg2)
{
	long r = tprctl(option, arg2);

	return r < 0 ? -errno : r;
}

static int drop_root(void)
{
	return setgid(NOBODY) || setuid(NOBODY);
}

static ssize_t pread_text(int fd, char *buf, size_t len)
{
	ssize_t n = pread(fd, buf, len - 1, 0);

	buf[n > 0 ? n : 0] = '\0';
	return n < 0 ? -errno : n;
}

static ssize_t read_path(const char *path, char *buf, size_t len)
{
	int fd = open(path, O_RDONLY);
	ssize_t n;

	if (fd < 0)
		return -errno;
	n = pread_text(fd, buf, len);
	close(fd);
	return n;
}

static ssize_t write_path(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY);
	ssize_t n;

	if (fd < 0)
		return -errno;
	n = write(fd, text, strlen(text));
	close(fd);
	return n < 0 ? -errno : n;
}

/* Exit status of "exec self --inherited" run after prctl 18 and 108 */
static int inherited_main(void)
{
	char buf[16];

	if (read_path("/proc/self/fault_notify", buf, sizeof(buf)) < 0 ||
	    strcmp(buf, "1\n"))
		return 1;
	if (tprctl_err(PR_TAVREL_GET_SYSPAGE_UADDR, (unsigned long)buf) != -EPERM)
		return 2;
	return sp_mapped(SP_UADDR) == 0 ? 0 : 3;
}

TEST(unknown_options_are_einval)
{
	static const int options[] = { 100, 109, 110, 200 };
	unsigned int i;

	for (i = 0; i < ARRAY_LEN(options); i++)
		EXPECT_EQ(-EINVAL, tprctl_err(options[i], 0));
}

TEST(option_101_stores_address_big_endian)
{
	static const uint8_t want[8] = { 0, 0, 0x7f, 0xff, 0xff, 0xff, 0xd0, 0 };
	uint8_t got[8];

	memset(got, 0x55, sizeof(got));
	ASSERT_EQ(0, tprctl_err(PR_TAVREL_GET_SYSPAGE_UADDR, (unsigned long)got));
	EXPECT_EQ(0, memcmp(want, got, sizeof(want)));
	EXPECT_EQ(-EFAULT, tprctl_err(PR_TAVREL_GET_SYSPAGE_UADDR, 8));
}

/* The byte options: set from bits 24-31, get stores the byte */
TEST(log_level_and_chassis_type_options)
{
	static const struct {
		int set, get;
		unsigned int off;
	} fields[] = {
		{ PR_TAVREL_SET_LOG_LEVEL, PR_TAVREL_GET_LOG_LEVEL, SP_OFF_LOG_LEVEL },
		{ PR_TAVREL_SET_CHASSIS_TYPE, PR_TAVREL_GET_CHASSIS_TYPE, SP_OFF_CHASSIS_TYPE },
	};
	static const struct {
		unsigned long arg;
		uint8_t byte;
	} values[] = {
		{ 117440512, 7 },	/* 7 as a big-endian u32 */
		{ 7, 0 },
		{ 0xff000000ul, 0xff },
		{ 0x12345678ul, 0x12 },
	};
	unsigned int f, v;

	for (f = 0; f < ARRAY_LEN(fields); f++) {
		uint8_t saved = *sp_at(fields[f].off), got;

		for (v = 0; v < ARRAY_LEN(values); v++) {
			got = 0xaa;
			EXPECT_EQ(0, tprctl_err(fields[f].set, values[v].arg));
			EXPECT_EQ(values[v].byte, *sp_at(fields[f].off));
			EXPECT_EQ(0, tprctl_err(fields[f].get, (unsigned long)&got));
			EXPECT_EQ(values[v].byte, got);
		}
		EXPECT_EQ(-EFAULT, tprctl_err(fields[f].get, 8));
		tprctl(fields[f].set, (unsigned long)saved << 24);
	}
}

TEST(tz_string_options)
{
	char saved[SP_TZ_LEN], text[SP_TZ_LEN], got[SP_TZ_LEN];
	unsigned int i;

	ASSERT_EQ(0, tprctl_err(PR_TAVREL_GET_TZ_STRING, (unsigned long)saved));
	EXPECT_EQ(0, memcmp(saved, (const char *)sp_at(SP_OFF_TZ), SP_TZ_LEN));

	for (i = 0; i < SP_TZ_LEN; i++)
		text[i] = 'A' + i % 26;
	ASSERT_EQ(0, tprctl_err(PR_TAVREL_SET_TZ_STRING, (unsigned long)text));
	ASSERT_EQ(0, tprctl_err(PR_TAVREL_GET_TZ_STRING, (unsigned long)got));
	EXPECT_EQ(0, memcmp(text, got, SP_TZ_LEN));

	EXPECT_EQ(-EFAULT, tprctl_err(PR_TAVREL_GET_TZ_STRING, 8));
	EXPECT_EQ(-EFAULT, tprctl_err(PR_TAVREL_SET_TZ_STRING, 8));
	tprctl(PR_TAVREL_SET_TZ_STRING, (unsigned long)saved);
}

/* 103, 105 and 107 rewrite system-wide fields: root only, like the sysctls */
TEST(system_wide_setters_need_cap_sys_admin)
{
	static const int setters[] = {
		PR_TAVREL_SET_TZ_STRING,
		PR_TAVREL_SET_LOG_LEVEL,
		PR_TAVREL_SET_CHASSIS_TYPE,
	};
	static const int getters[] = {
		PR_TAVREL_GET_SYSPAGE_UADDR,
		PR_TAVREL_GET_TZ_STRING,
		PR_TAVREL_GET_LOG_LEVEL,
		PR_TAVREL_GET_CHASSIS_TYPE,
	};
	char before[64], buf[SP_TZ_LEN];
	unsigned int i;
	pid_t pid;

	memcpy(before, (const char *)sp_at(0), sizeof(before));
	pid = fork();
	ASSERT_LE(0, pid);
	if (pid == 0) {
		int bad = drop_root() ? 100 : 0;

		memset(buf, 'x', sizeof(buf));
		for (i = 0; i < ARRAY_LEN(setters); i++)
			bad += tprctl_err(setters[i], 0xff000000ul) != -EPERM;
		bad += tprctl_err(PR_TAVREL_SET_TZ_STRING, (unsigned long)buf) != -EPERM;
		for (i = 0; i < ARRAY_LEN(getters); i++)
			bad += tprctl_err(getters[i], (unsigned long)buf) != 0;
		bad += tprctl_err(PR_TAVREL_EXPORT_USTIME, 0) < 1;
		bad += tprctl_err(PR_TAVREL_SET_FAULT_NOTIFY, 0) != 0;
		_exit(bad);
	}
	EXPECT_EQ(0, wait_status(pid));
	EXPECT_EQ(0, memcmp(before, (const char *)sp_at(0), 8));
}

/* After option 108 every gated option fails with EPERM; 108 itself works */
TEST(restriction_gates_options)
{
	static const int gated[] = {
		PR_TAVREL_EXPORT_USTIME, PR_TAVREL_SET_FAULT_NOTIFY,
		PR_TAVREL_GET_SYSPAGE_UADDR, PR_TAVREL_GET_TZ_STRING,
		PR_TAVREL_SET_TZ_STRING, PR_TAVREL_GET_LOG_LEVEL,
		PR_TAVREL_SET_LOG_LEVEL, PR_TAVREL_GET_CHASSIS_TYPE,
		PR_TAVREL_SET_CHASSIS_TYPE,
	};
	char before[SP_TZ_LEN], buf[SP_TZ_LEN];
	unsigned int i;

	memcpy(before, (const char *)sp_at(SP_OFF_TZ), sizeof(before));
	memset(buf, 'r', sizeof(buf));
	ASSERT_EQ(0, tprctl_err(PR_TAVREL_RESTRICT, 0));
	for (i = 0; i < ARRAY_LEN(gated); i++) {
		EXPECT_EQ(-EPERM, tprctl_err(gated[i], (unsigned long)buf)) {
			TH_LOG("option %d", gated[i]);
		}
	}
	EXPECT_EQ(0, memcmp(before, (const char *)sp_at(SP_OFF_TZ), sizeof(before)));
	EXPECT_EQ(0, tprctl_err(PR_TAVREL_RESTRICT, 0));
}

static void *get_uaddr(void *arg)
{
	uint8_t addr[8];

	*(long *)arg = tprctl_err(PR_TAVREL_GET_SYSPAGE_UADDR, (unsigned long)addr);
	return NULL;
}

static void *restrict_and_check_child(void *arg)
{
	long *results = arg;
	pthread_t t;

	results[0] = tprctl_err(PR_TAVREL_RESTRICT, 0);
	get_uaddr(&results[1]);
	pthread_create(&t, NULL, get_uaddr, &results[2]);
	pthread_join(t, NULL);
	return NULL;
}

/* A thread's restriction covers itself and what it creates, not its siblings */
TEST(restriction_is_per_thread)
{
	long results[3] = { -1, -1, -1 }, sibling = -1;
	pthread_t t;

	ASSERT_EQ(0, pthread_create(&t, NULL, restrict_and_check_child, results));
	pthread_join(t, NULL);
	EXPECT_EQ(0, results[0]);
	EXPECT_EQ(-EPERM, results[1]);
	EXPECT_EQ(-EPERM, results[2]);

	get_uaddr(&sibling);
	EXPECT_EQ(0, sibling);
	ASSERT_EQ(0, pthread_create(&t, NULL, get_uaddr, &sibling));
	pthread_join(t, NULL);
	EXPECT_EQ(0, sibling);
}

/* fork copies the mask and the flag, exec keeps both */
TEST(restriction_and_flag_survive_fork_and_exec)
{
	pid_t pid = fork();

	ASSERT_LE(0, pid);
	if (pid == 0) {
		if (tprctl(PR_TAVREL_SET_FAULT_NOTIFY, 0) ||
		    tprctl(PR_TAVREL_RESTRICT, 0))
			_exit(10);
		pid = fork();
		if (pid == 0) {
			execl("/proc/self/exe", "controls", "--inherited", (char *)NULL);
			_exit(11);
		}
		_exit(wait_status(pid));
	}
	EXPECT_EQ(0, wait_status(pid));
}

TEST(fault_notify_file)
{
	static const struct {
		const char *text;
		ssize_t result;		/* count or -errno */
		const char *reads;	/* afterwards */
	} steps[] = {
		{ "1\n", 2, "1\n" },
		{ "256", 3, "0\n" },	/* the low 8 bits */
		{ "0x11 junk", 4, "17\n" },
		{ "letters", -EIO, "17\n" },
		{ "010\n\n", 4, "8\n" },
		{ "0", 1, "0\n" },
	};
	char path[64], buf[32];
	unsigned int i;
	pid_t pid;
	int fd;

	ASSERT_LT(0, read_path("/proc/self/fault_notify", buf, sizeof(buf)));
	EXPECT_STREQ("0\n", buf);
	EXPECT_EQ(0, tprctl_err(PR_TAVREL_SET_FAULT_NOTIFY, 0));
	ASSERT_LT(0, read_path("/proc/self/fault_notify", buf, sizeof(buf)));
	EXPECT_STREQ("1\n", buf);

	for (i = 0; i < ARRAY_LEN(steps); i++) {
		EXPECT_EQ(steps[i].result, write_path("/proc/self/fault_notify",
						      steps[i].text)) {
			TH_LOG("writing \"%s\"", steps[i].text);
		}
		ASSERT_LT(0, read_path("/proc/self/fault_notify", buf, sizeof(buf)));
		EXPECT_STREQ(steps[i].reads, buf);
	}

	/* Per process only, and it cannot seek */
	snprintf(path, sizeof(path), "/proc/self/task/%d/fault_notify", gettid_());
	EXPECT_EQ(-ENOENT, read_path(path, buf, sizeof(buf)));
	fd = open("/proc/self/fault_notify", O_RDWR);
	ASSERT_LE(0, fd);
	EXPECT_EQ(-1, lseek(fd, 0, SEEK_SET));
	EXPECT_EQ(ESPIPE, errno);

	/* Writing needs CAP_SYS_ADMIN, whoever opened the file */
	pid = fork();
	if (pid == 0)
		_exit(drop_root() ? 10 :
		      write(fd, "1", 1) == -1 && errno == EPERM ? 0 : 1);
	EXPECT_EQ(0, wait_status(pid));
	close(fd);

	/* Root sets another process's flag; a gone process gives ESRCH */
	pid = fork();
	if (pid == 0) {
		pause();
		_exit(0);
	}
	snprintf(path, sizeof(path), "/proc/%d/fault_notify", pid);
	EXPECT_EQ(2, write_path(path, "3\n"));
	ASSERT_LT(0, read_path(path, buf, sizeof(buf)));
	EXPECT_STREQ("3\n", buf);
	fd = open(path, O_RDWR);
	ASSERT_LE(0, fd);
	kill(pid, SIGKILL);
	wait_status(pid);
	EXPECT_EQ(-ESRCH, pread_text(fd, buf, sizeof(buf)));
	EXPECT_EQ(-1, write(fd, "1", 1));
	EXPECT_EQ(ESRCH, errno);
	close(fd);
}

enum death {
	SEGV_FAULT,		/* a real bad access, core dump default */
	TERM_SELF,
	KILL_BY_OTHER,
	USR2_SELF,
	RT_SELF,
	SEGV_FAULT_MT,		/* a bad access with another thread alive */
	EXIT_MT,		/* exit_group(status) with another thread alive */
	EXEC_MT,		/* exec with another thread alive */
	EXIT_0,
};

static void *block_forever(void *arg)
{
	for (;;)
		pause();
	return NULL;
}

static volatile int *volatile nowhere;

static void die(enum death how, int status, int ready)
{
	struct rlimit no_core = { 0, 0 };
	pthread_t t;

	setrlimit(RLIMIT_CORE, &no_core);
	switch (how) {
	case SEGV_FAULT:
		*nowhere = 1;
		break;
	case TERM_SELF:
		raise(SIGTERM);
		break;
	case KILL_BY_OTHER:
		write(ready, "r", 1);
		for (;;)
			pause();
	case USR2_SELF:
		raise(SIGUSR2);
		break;
	case RT_SELF:
		raise(SIGRTMIN + 1);
		break;
	case SEGV_FAULT_MT:
	case EXIT_MT:
	case EXEC_MT:
		pthread_create(&t, NULL, block_forever, NULL);
		if (how == EXEC_MT)
			execl("/proc/self/exe", "controls", "--exit0", (char *)NULL);
		if (how == SEGV_FAULT_MT)
			*nowhere = 1;
		/* exit_group() itself: exit() would flush the harness's stdio */
		syscall(SYS_exit_group, status);
		break;
	case EXIT_0:
		break;
	}
	_exit(0);
}

/*
 * In a fresh parent: maybe ask for notification, let a child die, and
 * report whether SIGUSR1 came from it.  Returns 1 notified, 0 not, or
 * 10 and up for a broken run.
 */
static int parent_sees_notify(int ask, int child_restricted, enum death how,
			      int status)
{
	struct timespec none = { 0, 0 };
	siginfo_t info;
	sigset_t usr1;
	int pipefd[2];
	char c;
	pid_t child;

	sigemptyset(&usr1);
	sigaddset(&usr1, SIGUSR1);
	sigprocmask(SIG_BLOCK, &usr1, NULL);
	if (ask && tprctl(PR_TAVREL_SET_FAULT_NOTIFY, 0))
		return 10;
	if (pipe(pipefd))
		return 11;

	child = fork();
	if (child == 0) {
		if (child_restricted && tprctl(PR_TAVREL_RESTRICT, 0))
			_exit(12);
		die(how, status, pipefd[1]);
	}
	if (how == KILL_BY_OTHER) {
		if (read(pipefd[0], &c, 1) != 1)
			return 13;
		kill(child, SIGKILL);
	}
	wait_status(child);

	/* The dying child sends before it is a zombie: it is pending now */
	if (sigtimedwait(&usr1, &info, &none) != SIGUSR1)
		return 0;
	if (info.si_pid != child || info.si_code != SI_USER)
		return 14;
	return 1;
}

TEST(fault_notification_to_parent)
{
	static const struct {
		const char *name;
		int ask, restricted;
		enum death how;
		int status;	/* of EXIT_MT */
		int notified;
	} cases[] = {
		{ "SIGSEGV", 1, 0, SEGV_FAULT, 0, 1 },
		{ "SIGSEGV, parent did not ask", 0, 0, SEGV_FAULT, 0, 0 },
		{ "SIGSEGV, child has bit 3", 1, 1, SEGV_FAULT, 0, 0 },
		{ "SIGSEGV, two threads", 1, 0, SEGV_FAULT_MT, 0, 1 },
		{ "SIGTERM", 1, 0, TERM_SELF, 0, 0 },
		{ "SIGKILL from another process", 1, 0, KILL_BY_OTHER, 0, 1 },
		{ "SIGUSR2", 1, 0, USR2_SELF, 0, 1 },
		{ "real-time signal", 1, 0, RT_SELF, 0, 1 },
		/* the other thread takes the group's SIGKILL: an exit, not a death */
		{ "exit_group(0), two threads", 1, 0, EXIT_MT, 0, 0 },
		{ "exit_group(1), two threads", 1, 0, EXIT_MT, 1, 0 },
		{ "exit_group(3), two threads", 1, 0, EXIT_MT, 3, 0 },
		{ "exit_group(256), two threads", 1, 0, EXIT_MT, 256, 0 },
		{ "exec, two threads", 1, 0, EXEC_MT, 0, 0 },
		{ "plain exit", 1, 0, EXIT_0, 0, 0 },
	};
	unsigned int i;

	for (i = 0; i < ARRAY_LEN(cases); i++) {
		pid_t parent = fork();

		ASSERT_LE(0, parent);
		if (parent == 0)
			_exit(parent_sees_notify(cases[i].ask, cases[i].restricted,
						 cases[i].how, cases[i].status));
		EXPECT_EQ(cases[i].notified, wait_status(parent)) {
			TH_LOG("case: %s", cases[i].name);
		}
	}
}

static void *sleeper(void *arg)
{
	*(volatile pid_t *)arg = gettid_();
	for (;;)
		pause();
	return NULL;
}

/* A thread may trace a sibling once the group leader owns an entry */
TEST(ptrace_sibling_needs_ustime_entry)
{
	volatile pid_t tid = 0;
	pthread_t t;
	int st;

	ASSERT_EQ(0, pthread_create(&t, NULL, sleeper, (void *)&tid));
	while (!tid)
		sched_yield();

	EXPECT_EQ(-1, ptrace(PTRACE_SEIZE, tid, 0, 0));
	EXPECT_EQ(EPERM, errno);

	ASSERT_LE(1, tprctl_err(PR_TAVREL_EXPORT_USTIME, 0));
	ASSERT_EQ(0, ptrace(PTRACE_SEIZE, tid, 0, 0));
	ASSERT_EQ(0, ptrace(PTRACE_INTERRUPT, tid, 0, 0));
	ASSERT_EQ(tid, waitpid(tid, &st, __WALL));
	EXPECT_TRUE(WIFSTOPPED(st));
	EXPECT_EQ(0, ptrace(PTRACE_DETACH, tid, 0, 0));
}

static void __attribute__((constructor)) constructor_order_last(void)
{
	if (!__constructor_order)
		__constructor_order = _CONSTRUCTOR_ORDER_BACKWARD;
}

int main(int argc, char **argv)
{
	if (argc > 1 && !strcmp(argv[1], "--exit0"))
		return 0;
	if (argc > 1 && !strcmp(argv[1], "--inherited"))
		return inherited_main();
	return test_harness_run(argc, argv);
}
