// SPDX-License-Identifier: GPL-2.0
/*
 * SELinux kill filter on a booted selinux_killfilter=0x1 kernel with the
 * test policy loaded (permissive): base_t may not read secret_t files,
 * reading quiet_t files is denied without an audit record, reading loud_t
 * files is granted with one.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "kselftest_harness.h"

/*
 * Every case reloads the policy, which takes many seconds on a kernel with
 * KASAN and lockdep: the harness's 30 s per test is a hang guard here, not
 * a speed target.
 */
#undef TEST_TIMEOUT_DEFAULT
#define TEST_TIMEOUT_DEFAULT 600

#define SELFS	"/sys/fs/selinux/"
#define SUBJ	"user_u:base_r:base_t"
#define SECRET	"user_u:object_r:secret_t"
#define QUIET	"user_u:object_r:quiet_t"
#define LOUD	"user_u:object_r:loud_t"
#define SECRET_FILE "/tmp/kf.secret"
#define QUIET_FILE "/tmp/kf.quiet"
#define LOUD_FILE "/tmp/kf.loud"

static int put(const char *file, const char *text)
{
	char p[128];
	int fd, r = 0;

	snprintf(p, sizeof(p), SELFS "%s", file);
	fd = open(p, O_WRONLY);
	if (fd < 0)
		return -errno;
	if (write(fd, text, strlen(text)) < 0)
		r = -errno;
	close(fd);
	return r;
}

static const char *get(const char *file)
{
	static char buf[512];
	char p[128];
	ssize_t n;
	int fd;

	snprintf(p, sizeof(p), SELFS "%s", file);
	buf[0] = 0;
	fd = open(p, O_RDONLY);
	if (fd < 0)
		return "(open failed)";
	n = read(fd, buf, sizeof(buf) - 1);
	close(fd);
	buf[n > 0 ? n : 0] = 0;
	return buf;
}

/* A fresh access vector cache: each case sees its denial afresh. */
static int reload(void)
{
	return system("./loadpol policy.bin");
}

static int label(const char *path, const char *ctx)
{
	int fd = open(path, O_CREAT | O_WRONLY | O_TRUNC, 0644);

	if (fd < 0 || write(fd, "x", 1) != 1)
		return -1;
	close(fd);
	return setxattr(path, "security.selinux", ctx, strlen(ctx) + 1, 0);
}

/* A child reads @path: the signal that ended it, 0 for a normal exit. */
static int reader(const char *path, pid_t *pid)
{
	struct rlimit none = { 0, 0 };
	char c;
	int st;

	*pid = fork();
	if (*pid == 0) {
		int fd;

		setrlimit(RLIMIT_CORE, &none);
		fd = open(path, O_RDONLY);
		_exit(fd < 0 || read(fd, &c, 1) != 1 ? 3 : 0);
	}
	if (waitpid(*pid, &st, 0) != *pid)
		return -1;
	return WIFSIGNALED(st) ? WTERMSIG(st) : -WEXITSTATUS(st);
}

/* Lines of the kernel log that contain @text. */
static int klog_count(const char *text)
{
	FILE *f = popen("dmesg", "r");
	char l[512];
	int n = 0;

	if (!f)
		return -1;
	while (fgets(l, sizeof(l), f))
		n += !!strstr(l, text);
	pclose(f);
	return n;
}

static int filter_on(const char *target, const char *enable)
{
	char f[256];

	if (reload())
		return -1;
	snprintf(f, sizeof(f), SUBJ " %s file read", target);
	return put("kill_filter", f) ?: put("kill_enable", enable);
}

TEST(files_and_bad_input)
{
	static const struct {
		const char *text;
		int err;
	} bad[] = {
		{ SUBJ " " SECRET " file", -EINVAL },
		{ SUBJ " " SECRET " nosuchclass read", -EINVAL },
		{ SUBJ " " SECRET " file nosuchperm", -EINVAL },
		{ SUBJ " not:a:context:at_all file read", -EINVAL },
	};
	char big[5000];
	unsigned int i;
	int fd;

	ASSERT_EQ(0, reload());
	EXPECT_STREQ("0", get("kill_enable"));
	ASSERT_EQ(0, put("kill_filter", SUBJ " " SECRET " file read"));
	EXPECT_STREQ(SUBJ " " SECRET " file read", get("kill_filter"));
	for (i = 0; i < sizeof(bad) / sizeof(bad[0]); i++) {
		EXPECT_EQ(bad[i].err, put("kill_filter", bad[i].text)) TH_LOG("'%s'", bad[i].text);
		EXPECT_STREQ(SUBJ " " SECRET " file read", get("kill_filter"))
			TH_LOG("the filter stays after '%s'", bad[i].text);
	}
	EXPECT_EQ(-EINVAL, put("kill_enable", "armed"));
	memset(big, 'a', sizeof(big) - 1);
	big[sizeof(big) - 1] = 0;
	EXPECT_EQ(-ENOMEM, put("kill_filter", big));
	EXPECT_EQ(-ENOMEM, put("kill_enable", big));
	fd = open(SELFS "kill_enable", O_WRONLY);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(-1, pwrite(fd, "1", 1, 1));
	EXPECT_EQ(EINVAL, errno) TH_LOG("a write must start at offset 0");
	close(fd);
	EXPECT_STREQ("0", get("kill_enable"));
	EXPECT_EQ(0, put("kill_enable", "0x10")) TH_LOG("%%u reads the 0 and stops");
	EXPECT_STREQ("0", get("kill_enable"));
}

TEST(match_signals_once)
{
	static const struct {
		const char *enable;
		int sig;	/* the reader's fate */
		int sent;	/* signal line */
	} cases[] = {
		{ "1", SIGABRT, 1 },
		{ "2305", SIGKILL, 1 },		/* 0x901 */
		{ "256", 0, 0 },		/* 0x100: log only */
		{ "3", SIGABRT, 1 },		/* bit 1 changes nothing */
	};
	char line[128];
	unsigned int i;
	pid_t pid;

	ASSERT_EQ(0, label(SECRET_FILE, SECRET));
	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		ASSERT_EQ(0, filter_on(SECRET, cases[i].enable));
		EXPECT_EQ(cases[i].sig, reader(SECRET_FILE, &pid)) TH_LOG("kill_enable %s", cases[i].enable);
		snprintf(line, sizeof(line), "check_kill_filter: match denial on '%d' pid action", pid);
		EXPECT_EQ(1, klog_count(line)) TH_LOG("%s", line);
		snprintf(line, sizeof(line), "check_kill_filter: send '%d' signal to '%d' pid",
			 cases[i].sig, pid);
		EXPECT_EQ(cases[i].sent, klog_count(line)) TH_LOG("%s", line);
		EXPECT_STREQ("0", get("kill_enable")) TH_LOG("disarmed after the firing");

		/* the same denial again, audited again, finds the trap disarmed */
		ASSERT_EQ(0, reload());
		EXPECT_EQ(0, reader(SECRET_FILE, &pid));
		snprintf(line, sizeof(line), "match denial on '%d' pid", pid);
		EXPECT_EQ(0, klog_count(line));
	}
}

TEST(only_audited_denials_match)
{
	pid_t pid;

	ASSERT_EQ(0, label(QUIET_FILE, QUIET));
	ASSERT_EQ(0, label(SECRET_FILE, SECRET));
	ASSERT_EQ(0, filter_on(QUIET, "1"));
	EXPECT_EQ(0, reader(QUIET_FILE, &pid)) TH_LOG("dontaudit: no match");
	EXPECT_STREQ("1", get("kill_enable"));
	/* another target does not match either */
	EXPECT_EQ(0, reader(SECRET_FILE, &pid));
	EXPECT_STREQ("1", get("kill_enable"));
	/* a granted access that is audited (auditallow) never matches */
	ASSERT_EQ(0, label(LOUD_FILE, LOUD));
	ASSERT_EQ(0, filter_on(LOUD, "1"));
	EXPECT_EQ(0, reader(LOUD_FILE, &pid));
	EXPECT_STREQ("1", get("kill_enable"));
	EXPECT_EQ(0, put("kill_enable", "0"));
}

TEST_HARNESS_MAIN
