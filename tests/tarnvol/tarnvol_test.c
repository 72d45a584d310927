// SPDX-License-Identifier: GPL-2.0
/*
 * tarnvol: mount options, page budget, inode operations and the reverse
 * copy-on-write snapshots, seen from user space.
 *
 * Snapshot tests use "peers": forked processes that map the file and act on
 * command (write a page through a shared mapping, read a page, take or drop
 * a snapshot), so that holders and writers are really different processes.
 */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kselftest_harness.h"
#include "tarnvol_ioctl.h"

#define PG 4096L

/* The interface numbers are fixed: the collector and old binaries use them */
_Static_assert(RCOW_IOC_ENABLE_SNAPSHOT == 0x7201, "enable number");
_Static_assert(RCOW_IOC_RELEASE_SNAPSHOT == 0x7202, "release number");
_Static_assert(RCOW_IOC_GET_SNAPSHOT_INFO == 0x80187203, "info number");
_Static_assert(sizeof(struct rcow_snapshot_info) == 24, "info size");

static int mount_tv(const char *dir, const char *opts)
{
	return mount("tarnvol", dir, "tarnvol", 0, opts) ? -errno : 0;
}

/* free pages of the mount holding @path */
static long bfree(const char *path)
{
	struct statfs st;

	return statfs(path, &st) ? -1 : (long)st.f_bfree;
}

static long ioctl_err(int fd, unsigned long cmd, void *arg)
{
	return ioctl(fd, cmd, arg) ? -errno : 0;
}

static struct rcow_snapshot_info info_of(int fd)
{
	struct rcow_snapshot_info i;

	memset(&i, 0xff, sizeof(i));
	if (ioctl(fd, RCOW_IOC_GET_SNAPSHOT_INFO, &i))
		memset(&i, 0xee, sizeof(i));
	return i;
}

/* A file of @pages pages, page n filled with 'a' + n */
static int make_file(const char *path, int pages)
{
	char buf[PG];
	int fd, n;

	fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
	if (fd < 0)
		return -1;
	for (n = 0; n < pages; n++) {
		memset(buf, 'a' + n, PG);
		if (write(fd, buf, PG) != PG) {
			close(fd);
			return -1;
		}
	}
	return fd;
}

/* ---- peers ---------------------------------------------------------- */

struct peer {
	pid_t pid;
	int cmd;	/* parent -> peer */
	int ack;	/* peer -> parent */
};

struct msg {
	char op;
	long a, b;
};

enum {
	OP_MAP_SHARED = 'S',	/* a: pages, b: file page offset */
	OP_MAP_PRIVATE = 'P',	/* private RW mapping, then enable (own fd) */
	OP_WRITE = 'w',		/* memset page a of the shared map with b */
	OP_READ_SHARED = 's',	/* first byte of page a of the shared map */
	OP_READ_PRIVATE = 'r',	/* first byte of page a of the private map */
	OP_RELEASE = 'x',
	OP_CHURN = 'T',		/* start a thread that keeps taking mmap_lock */
	OP_MUTUAL = 'm',	/* a rounds of holding and writing page b, below */
	OP_QUIT = 'q',
};

static volatile int churn_stop;

static void *churn(void *arg)
{
	long n;

	for (n = 0; !churn_stop && n < 50000000; n++) {
		void *p = mmap(NULL, PG, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

		if (p != MAP_FAILED)
			munmap(p, PG);
	}
	return NULL;
}

/*
 * A peer that is both a holder (private writable mapping, snapshot taken)
 * and a writer (shared mapping) of a two-page file: each round it takes a
 * new snapshot, then writes its own page through the shared mapping.  Its
 * snapshot must keep its own page as it was before the write, and the
 * other page as it was at the enable, while another such peer writes it.
 * Returns 0, or the round and what went wrong ((round << 4) | what).
 */
static long mutual_rounds(int fd, char *priv, char *shared, long rounds, long own)
{
	long r, other = 1 - own;

	for (r = 0; r < rounds; r++) {
		char mine, theirs;

		if (ioctl_err(fd, RCOW_IOC_RELEASE_SNAPSHOT, NULL))
			return r << 4 | 1;
		if (ioctl_err(fd, RCOW_IOC_ENABLE_SNAPSHOT, NULL))
			return r << 4 | 2;
		mine = priv[own * PG];
		theirs = priv[other * PG];
		shared[own * PG] = (char)('A' + (r + own) % 26);
		if (priv[own * PG] != mine)
			return r << 4 | 3;
		if (shared[own * PG] != (char)('A' + (r + own) % 26))
			return r << 4 | 4;
		sched_yield();
		if (priv[other * PG] != theirs)
			return r << 4 | 5;
	}
	return 0;
}

static long peer_serve(const char *path, int cmd)
{
	char *shared = NULL, *priv = NULL;
	pthread_t thr;
	struct msg m;
	long r;
	int fd, sfd;

	/* shared mappings through a descriptor of their own: fd may hold */
	fd = open(path, O_RDWR);
	sfd = open(path, O_RDWR);
	if (fd < 0 || sfd < 0)
		return -errno;
	while (read(cmd, &m, sizeof(m)) == sizeof(m)) {
		r = 0;
		switch (m.op) {
		case OP_MAP_SHARED:
			shared = mmap(NULL, m.a * PG, PROT_READ | PROT_WRITE,
				      MAP_SHARED, sfd, m.b * PG);
			r = shared == MAP_FAILED ? -errno : 0;
			break;
		case OP_MAP_PRIVATE:
			priv = mmap(NULL, m.a * PG, PROT_READ | PROT_WRITE,
				    MAP_PRIVATE, fd, m.b * PG);
			r = priv == MAP_FAILED ? -errno :
			    ioctl_err(fd, RCOW_IOC_ENABLE_SNAPSHOT, NULL);
			break;
		case OP_WRITE:
			memset(shared + m.a * PG, (int)m.b, PG);
			break;
		case OP_READ_SHARED:
			r = shared[m.a * PG];
			break;
		case OP_READ_PRIVATE:
			r = priv[m.a * PG];
			break;
		case OP_RELEASE:
			r = ioctl_err(fd, RCOW_IOC_RELEASE_SNAPSHOT, NULL);
			break;
		case OP_CHURN:
			r = -pthread_create(&thr, NULL, churn, NULL);
			break;
		case OP_MUTUAL:
			r = mutual_rounds(fd, priv, shared, m.a, m.b);
			break;
		case OP_QUIT:
			if (m.a) {
				churn_stop = 1;
				pthread_join(thr, NULL);
			}
			return 0;
		}
		if (write(cmd + 1, &r, sizeof(r)) != sizeof(r))
			break;
	}
	return 0;
}

static int peer_start(struct peer *p, const char *path)
{
	int down[2], up[2];

	if (pipe(down) || pipe(up))
		return -1;
	p->pid = fork();
	if (p->pid < 0)
		return -1;
	if (p->pid == 0) {
		/* the serve loop reads fd n and answers on fd n + 1 */
		if (dup2(down[0], 100) < 0 || dup2(up[1], 101) < 0)
			_exit(2);
		/* keep none of the parent's descriptors open */
		close_range(3, 99, 0);
		close_range(102, ~0U, 0);
		peer_serve(path, 100);
		_exit(0);
	}
	close(down[0]);
	close(up[1]);
	p->cmd = down[1];
	p->ack = up[0];
	return 0;
}

/* Send a command without waiting, for peers that must act at once */
static int peer_send(struct peer *p, char op, long a, long b)
{
	struct msg m = { op, a, b };

	return write(p->cmd, &m, sizeof(m)) == sizeof(m) ? 0 : -EPIPE;
}

static long peer_answer(struct peer *p)
{
	long r;

	if (read(p->ack, &r, sizeof(r)) != sizeof(r))
		return -EPIPE;
	return r;
}

static long peer_do(struct peer *p, char op, long a, long b)
{
	if (peer_send(p, op, a, b))
		return -EPIPE;
	return peer_answer(p);
}

/* Stop a peer and return its wait status */
static int peer_stop(struct peer *p, int churning)
{
	struct msg m = { OP_QUIT, churning, 0 };
	int st = -1;

	if (write(p->cmd, &m, sizeof(m)) != sizeof(m))
		kill(p->pid, SIGKILL);
	close(p->cmd);
	close(p->ack);
	waitpid(p->pid, &st, 0);
	return st;
}

/* ---- mount options --------------------------------------------------- */

/* The "size=...k,mode=..." part that /proc/mounts shows for @dir */
static int mount_opts(const char *dir, char *out, size_t len)
{
	char line[512], mnt[256], type[64], opts[256];
	FILE *f = fopen("/proc/mounts", "r");
	int found = 0;

	if (!f)
		return -1;
	while (fgets(line, sizeof(line), f)) {
		if (sscanf(line, "%*s %255s %63s %255s", mnt, type, opts) == 3 &&
		    !strcmp(mnt, dir) && !strcmp(type, "tarnvol")) {
			char *s = strstr(opts, "size=");

			snprintf(out, len, "%s", s ? s : opts);
			found = 1;
		}
	}
	fclose(f);
	return found ? 0 : -1;
}

TEST(mount_options)
{
	struct sysinfo si;
	unsigned long ram, half;
	char dir[] = "/tmp/tvoptXXXXXX", got[256], want[64], half_k[32],
	     halfup_k[32];
	struct stat st;
	struct {
		const char *opts;
		int err;		/* expected mount error, or 0 */
		const char *shown;	/* expected options, "half" for the default */
		int root_mode;
	} cases[] = {
		{ NULL,			0, "half",			0755 },
		{ "",			0, "half",			0755 },
		{ "size=10M",		0, "size=10240k,mode=755",	0755 },
		{ "size=10m",		0, "size=10240k,mode=755",	0755 },
		{ "size=1",		0, "size=4k,mode=755",		0755 },
		{ "size=4097",		0, "size=8k,mode=755",		0755 },
		{ "size=0x2000",	0, "size=8k,mode=755",		0755 },
		{ "size=0",		0, "size=0k,mode=755",		0755 },
		{ "size=50%",		0, "halfup",			0755 },
		{ "mode=1777",		0, "half1777",			01777 },
		{ "mode=17777",		0, "half7777",			07777 },
		{ "mode=0700,size=8k",	0, "size=8k,mode=700",		0700 },
		{ ",,size=8k,,",	0, "size=8k,mode=755",		0755 },
		/* items that match no pattern are ignored */
		{ "foo=1,size=8k",	0, "size=8k,mode=755",		0755 },
		{ "size=",		0, "half",			0755 },
		{ "size=,mode=700",	0, "half700",			0700 },
		{ "mode=",		0, "half",			0755 },
		{ "mode=abc",		0, "half",			0755 },
		{ "mode=abc,size=8k",	0, "size=8k,mode=755",		0755 },
		{ "mode=0779",		0, "half",			0755 },
		{ "mode=-1",		0, "half",			0755 },
		{ "mode=0700x,mode=711", 0, "half711",			0711 },
		{ "size",		0, "half",			0755 },
		/* items that match a pattern but whose value is refused */
		{ "size=10x",		EINVAL },
		{ "size=10%%",		EINVAL },
		{ "size=10%x",		EINVAL },
		{ "size=abc",		EINVAL },
		{ "size=99999999999999999%", EINVAL },
		{ "mode=77777777777777",	EINVAL },
		{ "mode=700,size=1q",	EINVAL },
	};
	unsigned int i;

	ASSERT_EQ(0, sysinfo(&si));
	ram = si.totalram * si.mem_unit / PG;
	half = ram >> 1;
	snprintf(half_k, sizeof(half_k), "size=%luk", half * 4);
	snprintf(halfup_k, sizeof(halfup_k), "size=%luk", (ram + 1) / 2 * 4);
	ASSERT_NE(NULL, mkdtemp(dir));

	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		int err = mount_tv(dir, cases[i].opts);

		if (cases[i].err) {
			EXPECT_EQ(-cases[i].err, err)
				TH_LOG("options \"%s\"", cases[i].opts);
			if (!err)
				umount(dir);
			continue;
		}
		ASSERT_EQ(0, err) TH_LOG("options \"%s\"", cases[i].opts);
		if (!strcmp(cases[i].shown, "half"))
			snprintf(want, sizeof(want), "%s,mode=755", half_k);
		else if (!strcmp(cases[i].shown, "halfup"))
			snprintf(want, sizeof(want), "%s,mode=755", halfup_k);
		else if (!strncmp(cases[i].shown, "half", 4))
			snprintf(want, sizeof(want), "%s,mode=%s", half_k,
				 cases[i].shown + 4);
		else
			snprintf(want, sizeof(want), "%s", cases[i].shown);
		EXPECT_EQ(0, mount_opts(dir, got, sizeof(got)));
		EXPECT_STREQ(want, got) TH_LOG("options \"%s\"", cases[i].opts);
		EXPECT_EQ(0, stat(dir, &st));
		EXPECT_EQ(cases[i].root_mode, st.st_mode & 07777)
			TH_LOG("options \"%s\"", cases[i].opts);
		EXPECT_EQ(0, umount(dir));
	}
	rmdir(dir);
}

/* ---- one mount per test --------------------------------------------- */

FIXTURE(tv) {
	char dir[32];
	char path[64];
	char path2[64];
};

/* 1 MiB: a budget of 256 pages */
FIXTURE_SETUP(tv)
{
	strcpy(self->dir, "/tmp/tvXXXXXX");
	ASSERT_NE(NULL, mkdtemp(self->dir));
	ASSERT_EQ(0, mount_tv(self->dir, "size=1M"));
	snprintf(self->path, sizeof(self->path), "%s/f", self->dir);
	snprintf(self->path2, sizeof(self->path2), "%s/g", self->dir);
}

FIXTURE_TEARDOWN(tv)
{
	umount2(self->dir, MNT_DETACH);
	rmdir(self->dir);
}

TEST_F(tv, statfs_reports_budget)
{
	struct statfs st;

	ASSERT_EQ(0, statfs(self->dir, &st));
	EXPECT_EQ(TARNVOL_MAGIC, st.f_type);
	EXPECT_EQ(4096, st.f_bsize);
	EXPECT_EQ(256, st.f_blocks);
	EXPECT_EQ(256, st.f_bfree);
	EXPECT_EQ(256, st.f_bavail);
	EXPECT_EQ(255, st.f_namelen);
}

/* The charge follows the file size in whole pages, not what is resident */
TEST_F(tv, charge_follows_size)
{
	struct {
		const char *what;
		off_t pos;	/* -1: ftruncate to len instead of writing */
		off_t len;
		long free;
	} steps[] = {
		{ "one byte charges a page",		0, 1,		255 },
		{ "inside a charged page",		100, 100,	255 },
		{ "crossing into page 2",		4000, 200,	254 },
		{ "sparse extension by size",		-1, 10 * PG,	246 },
		{ "write inside the sparse part",	5 * PG, 1,	246 },
		{ "shrink returns the difference",	-1, 3 * PG + 1,	252 },
		{ "shrink to empty",			-1, 0,		256 },
	};
	char buf[PG] = { 0 };
	unsigned int i;
	int fd;

	fd = open(self->path, O_RDWR | O_CREAT, 0644);
	ASSERT_LE(0, fd);
	for (i = 0; i < sizeof(steps) / sizeof(steps[0]); i++) {
		if (steps[i].pos < 0) {
			ASSERT_EQ(0, ftruncate(fd, steps[i].len));
		} else {
			ASSERT_EQ(steps[i].len, pwrite(fd, buf, steps[i].len, steps[i].pos));
		}
		EXPECT_EQ(steps[i].free, bfree(self->dir)) TH_LOG("%s", steps[i].what);
	}
	close(fd);
}

/* Deleting returns the charge only when no descriptor or mapping is left */
TEST_F(tv, unlink_frees_after_last_user)
{
	char *map;
	int fd = make_file(self->path, 4);

	ASSERT_LE(0, fd);
	map = mmap(NULL, 4 * PG, PROT_READ, MAP_SHARED, fd, 0);
	ASSERT_NE(MAP_FAILED, map);
	ASSERT_EQ(0, unlink(self->path));
	EXPECT_EQ(252, bfree(self->dir));
	close(fd);
	EXPECT_EQ(252, bfree(self->dir));
	EXPECT_EQ('d', map[3 * PG]);
	munmap(map, 4 * PG);
	EXPECT_EQ(256, bfree(self->dir));
}

TEST_F(tv, budget_exhausted)
{
	char buf[2 * PG];
	struct stat st;
	int fd = make_file(self->path, 255);

	ASSERT_LE(0, fd);
	memset(buf, 'z', sizeof(buf));
	EXPECT_EQ(1, bfree(self->dir));

	/* a write that needs one page more than is left stops at the limit */
	EXPECT_EQ(PG, pwrite(fd, buf, 2 * PG, 255 * PG));
	EXPECT_EQ(0, bfree(self->dir));
	errno = 0;
	EXPECT_EQ(-1, pwrite(fd, buf, 1, 256 * PG));
	EXPECT_EQ(ENOSPC, errno);
	ASSERT_EQ(0, fstat(fd, &st));
	EXPECT_EQ(256 * PG, st.st_size);

	/* growing by size change is refused too, however large */
	errno = 0;
	EXPECT_EQ(-1, ftruncate(fd, 256 * PG + 1));
	EXPECT_EQ(ENOSPC, errno);
	errno = 0;
	EXPECT_EQ(-1, ftruncate(fd, 1LL << 62));
	EXPECT_EQ(ENOSPC, errno);
	ASSERT_EQ(0, fstat(fd, &st));
	EXPECT_EQ(256 * PG, st.st_size);
	EXPECT_EQ(0, bfree(self->dir));

	/* writing over charged pages still works, and unlink returns it all */
	EXPECT_EQ(PG, pwrite(fd, buf, PG, 0));
	close(fd);
	ASSERT_EQ(0, unlink(self->path));
	EXPECT_EQ(256, bfree(self->dir));
}

TEST_F(tv, budgets_are_per_mount)
{
	char dir2[] = "/tmp/tv2XXXXXX", p2[64];
	int fd, fd2;

	ASSERT_NE(NULL, mkdtemp(dir2));
	ASSERT_EQ(0, mount_tv(dir2, "size=0"));
	snprintf(p2, sizeof(p2), "%s/f", dir2);

	fd = make_file(self->path, 8);
	ASSERT_LE(0, fd);
	EXPECT_EQ(248, bfree(self->dir));
	EXPECT_EQ(0, bfree(dir2));

	/* a budget of 0 admits no data at all */
	fd2 = open(p2, O_RDWR | O_CREAT, 0644);
	ASSERT_LE(0, fd2);
	errno = 0;
	EXPECT_EQ(-1, write(fd2, "x", 1));
	EXPECT_EQ(ENOSPC, errno);
	close(fd2);
	close(fd);
	EXPECT_EQ(0, umount(dir2));
	rmdir(dir2);
}

TEST_F(tv, inode_operations)
{
	char sub[96], fifo[96], lnk[96], moved[96];
	struct stat st;
	int fd;

	snprintf(sub, sizeof(sub), "%s/d", self->dir);
	snprintf(fifo, sizeof(fifo), "%s/p", self->dir);
	snprintf(lnk, sizeof(lnk), "%s/l", self->dir);
	snprintf(moved, sizeof(moved), "%s/d/f2", self->dir);

	ASSERT_EQ(0, mkdir(sub, 0700));
	ASSERT_EQ(0, stat(self->dir, &st));
	EXPECT_EQ(3, st.st_nlink);
	fd = make_file(self->path, 1);
	ASSERT_LE(0, fd);
	close(fd);
	EXPECT_EQ(0, link(self->path, self->path2));
	EXPECT_EQ(0, rename(self->path2, moved));
	EXPECT_EQ(0, stat(moved, &st));
	EXPECT_EQ(2, st.st_nlink);

	errno = 0;
	EXPECT_EQ(-1, symlink("f", lnk));
	EXPECT_EQ(EPERM, errno);

	/* a FIFO entry is made but cannot be opened */
	ASSERT_EQ(0, mkfifo(fifo, 0600));
	EXPECT_EQ(0, stat(fifo, &st));
	errno = 0;
	EXPECT_EQ(-1, open(fifo, O_RDONLY | O_NONBLOCK));
	EXPECT_EQ(ENXIO, errno);

	errno = 0;
	EXPECT_EQ(-1, rmdir(sub));
	EXPECT_EQ(ENOTEMPTY, errno);
	EXPECT_EQ(0, unlink(moved));
	EXPECT_EQ(0, rmdir(sub));
	EXPECT_EQ(255, bfree(self->dir));
}

/* ---- snapshots ------------------------------------------------------- */

TEST_F(tv, enable_without_mapping_holds_nothing)
{
	struct rcow_snapshot_info i;
	int fd = make_file(self->path, 1);

	ASSERT_LE(0, fd);
	EXPECT_EQ(0, ioctl_err(fd, RCOW_IOC_ENABLE_SNAPSHOT, NULL));
	i = info_of(fd);
	EXPECT_EQ(0, i.active_snapshots);
	EXPECT_EQ(1, i.total_snapshots);
	EXPECT_EQ(0, i.has_snapshot);
	EXPECT_EQ(0, ioctl_err(fd, RCOW_IOC_ENABLE_SNAPSHOT, NULL));
	EXPECT_EQ(2, info_of(fd).total_snapshots);
	/* releasing nothing changes nothing */
	EXPECT_EQ(0, ioctl_err(fd, RCOW_IOC_RELEASE_SNAPSHOT, NULL));
	EXPECT_EQ(0, info_of(fd).active_snapshots);
	close(fd);
}

TEST_F(tv, enable_checks_the_mappings)
{
	struct {
		const char *what;
		int prot_a, flags_a, prot_b, flags_b;	/* prot 0: no mapping */
		int err;
	} cases[] = {
		{ "private writable", PROT_READ | PROT_WRITE, MAP_PRIVATE, 0, 0, 0 },
		{ "shared", PROT_READ | PROT_WRITE, MAP_SHARED, 0, 0, EINVAL },
		{ "shared read-only", PROT_READ, MAP_SHARED, 0, 0, EINVAL },
		{ "private read-only", PROT_READ, MAP_PRIVATE, 0, 0, EINVAL },
		{ "private writable beside shared",
		  PROT_READ | PROT_WRITE, MAP_PRIVATE,
		  PROT_READ | PROT_WRITE, MAP_SHARED, EINVAL },
		{ "two private writable",
		  PROT_READ | PROT_WRITE, MAP_PRIVATE,
		  PROT_READ | PROT_WRITE, MAP_PRIVATE, 0 },
	};
	unsigned int n;

	for (n = 0; n < sizeof(cases) / sizeof(cases[0]); n++) {
		struct rcow_snapshot_info before, after;
		void *a, *b = NULL;
		int fd = make_file(self->path, 2), other;

		ASSERT_LE(0, fd);
		other = open(self->path, O_RDONLY);
		ASSERT_LE(0, other);
		before = info_of(other);
		a = mmap(NULL, PG, cases[n].prot_a, cases[n].flags_a, fd, 0);
		ASSERT_NE(MAP_FAILED, a);
		if (cases[n].prot_b) {
			b = mmap(NULL, PG, cases[n].prot_b, cases[n].flags_b, fd, PG);
			ASSERT_NE(MAP_FAILED, b);
		}
		EXPECT_EQ(-cases[n].err, ioctl_err(fd, RCOW_IOC_ENABLE_SNAPSHOT, NULL))
			TH_LOG("%s", cases[n].what);
		after = info_of(other);
		if (cases[n].err) {
			EXPECT_EQ(before.total_snapshots, after.total_snapshots)
				TH_LOG("%s", cases[n].what);
			EXPECT_EQ(0, info_of(fd).has_snapshot) TH_LOG("%s", cases[n].what);
		} else {
			EXPECT_EQ(before.active_snapshots + 1, after.active_snapshots)
				TH_LOG("%s", cases[n].what);
			EXPECT_EQ(1, info_of(fd).has_snapshot) TH_LOG("%s", cases[n].what);
			EXPECT_EQ(-EEXIST, ioctl_err(fd, RCOW_IOC_ENABLE_SNAPSHOT, NULL))
				TH_LOG("%s", cases[n].what);
		}
		munmap(a, PG);
		if (b)
			munmap(b, PG);
		close(fd);
		close(other);
		EXPECT_EQ(0, info_of(open(self->path, O_RDONLY)).active_snapshots)
			TH_LOG("%s: released on close", cases[n].what);
		unlink(self->path);
	}
}

/* A snapshot blocks truncation: a descriptor open only for reading may not */
TEST_F(tv, enable_needs_write_access)
{
	char *map;
	int fd = make_file(self->path, 1), ro;

	ASSERT_LE(0, fd);
	ro = open(self->path, O_RDONLY);
	ASSERT_LE(0, ro);
	map = mmap(NULL, PG, PROT_READ | PROT_WRITE, MAP_PRIVATE, ro, 0);
	ASSERT_NE(MAP_FAILED, map);
	EXPECT_EQ(-EBADF, ioctl_err(ro, RCOW_IOC_ENABLE_SNAPSHOT, NULL));
	EXPECT_EQ(0, info_of(ro).total_snapshots);
	EXPECT_EQ(0, ftruncate(fd, 0));
	munmap(map, PG);
	close(ro);
	close(fd);
}

TEST_F(tv, info_and_bad_arguments)
{
	struct rcow_snapshot_info i;
	unsigned char raw[24];
	int fd = make_file(self->path, 1), k;

	ASSERT_LE(0, fd);
	memset(raw, 0xff, sizeof(raw));
	ASSERT_EQ(0, ioctl_err(fd, RCOW_IOC_GET_SNAPSHOT_INFO, raw));
	for (k = 0; k < 24; k++)
		EXPECT_EQ(0, raw[k]) TH_LOG("byte %d", k);

	ASSERT_EQ(0, ioctl_err(fd, RCOW_IOC_ENABLE_SNAPSHOT, NULL));
	memset(raw, 0xff, sizeof(raw));
	ASSERT_EQ(0, ioctl_err(fd, RCOW_IOC_GET_SNAPSHOT_INFO, raw));
	memcpy(&i, raw, sizeof(i));
	EXPECT_EQ(1, i.total_snapshots);
	for (k = 16; k < 24; k++)
		EXPECT_EQ(0, raw[k]) TH_LOG("byte %d", k);

	EXPECT_EQ(-EFAULT, ioctl_err(fd, RCOW_IOC_GET_SNAPSHOT_INFO, NULL));
	EXPECT_EQ(-EFAULT, ioctl_err(fd, RCOW_IOC_GET_SNAPSHOT_INFO, (void *)8));
	EXPECT_EQ(-EINVAL, ioctl_err(fd, _IO('r', 4), NULL));
	EXPECT_EQ(-EINVAL, ioctl_err(fd, _IO('r', 0), NULL));
	EXPECT_EQ(-EINVAL, ioctl_err(fd, _IOW('r', 1, int), raw));
	EXPECT_EQ(-EINVAL, ioctl_err(fd, _IOR('r', 3, int), raw));
	close(fd);
}

/*
 * The central promise: after the enable, writes through other processes'
 * shared mappings leave the holder's private view as it was, for pages the
 * holder touched and pages it never touched, while every shared mapper sees
 * the new data.  The release shows the current file again.
 */
TEST_F(tv, holder_keeps_content_while_others_write)
{
	struct peer w1, w2;
	char *priv;
	int fd = make_file(self->path, 4), other;

	ASSERT_LE(0, fd);
	priv = mmap(NULL, 4 * PG, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
	ASSERT_NE(MAP_FAILED, priv);
	ASSERT_EQ('a', priv[0]);	/* page 0 is mapped, the others never */

	ASSERT_EQ(0, peer_start(&w1, self->path));
	ASSERT_EQ(0, peer_start(&w2, self->path));
	ASSERT_EQ(0, peer_do(&w1, OP_MAP_SHARED, 4, 0));
	ASSERT_EQ(0, peer_do(&w2, OP_MAP_SHARED, 4, 0));
	/* w1 already has page 1 writable before the enable */
	ASSERT_EQ(0, peer_do(&w1, OP_WRITE, 1, 'B'));

	ASSERT_EQ(0, ioctl_err(fd, RCOW_IOC_ENABLE_SNAPSHOT, NULL));
	EXPECT_EQ(1, info_of(fd).active_snapshots);

	ASSERT_EQ(0, peer_do(&w1, OP_WRITE, 0, 'X'));
	ASSERT_EQ(0, peer_do(&w1, OP_WRITE, 1, 'Y'));
	ASSERT_EQ(0, peer_do(&w2, OP_WRITE, 2, 'Z'));

	EXPECT_EQ('a', priv[0]);
	EXPECT_EQ('B', priv[PG]);
	EXPECT_EQ('c', priv[2 * PG]);
	EXPECT_EQ('c', priv[3 * PG - 1]);
	EXPECT_EQ('d', priv[3 * PG]);
	/* writers and other shared mappers see the new data */
	EXPECT_EQ('X', peer_do(&w2, OP_READ_SHARED, 0, 0));
	EXPECT_EQ('Y', peer_do(&w2, OP_READ_SHARED, 1, 0));
	EXPECT_EQ('Z', peer_do(&w1, OP_READ_SHARED, 2, 0));

	/* the write system call is not intercepted: an uncopied page shows it */
	ASSERT_EQ(1, pwrite(fd, "W", 1, 3 * PG));
	EXPECT_EQ('W', priv[3 * PG]);

	/* a holder without snapshot sees the file through a second descriptor */
	other = open(self->path, O_RDWR);
	ASSERT_LE(0, other);
	EXPECT_EQ(0, info_of(other).has_snapshot);
	EXPECT_EQ(1, info_of(fd).has_snapshot);

	EXPECT_EQ(0, ioctl_err(fd, RCOW_IOC_RELEASE_SNAPSHOT, NULL));
	EXPECT_EQ(0, info_of(fd).active_snapshots);
	EXPECT_EQ(0, info_of(fd).has_snapshot);
	EXPECT_EQ('X', priv[0]);
	EXPECT_EQ('Y', priv[PG]);
	EXPECT_EQ('Z', priv[2 * PG]);

	/* after the release, writes reach the holder's untouched pages again */
	ASSERT_EQ(0, peer_do(&w2, OP_WRITE, 2, 'Q'));
	EXPECT_EQ('Q', priv[2 * PG]);

	EXPECT_EQ(0, peer_stop(&w1, 0));
	EXPECT_EQ(0, peer_stop(&w2, 0));
	close(other);
	munmap(priv, 4 * PG);
	close(fd);
}

/* Several holders in several processes each keep their own view */
TEST_F(tv, several_holders)
{
	struct peer h1, h2, w;
	int fd = make_file(self->path, 2);

	ASSERT_LE(0, fd);
	ASSERT_EQ(0, peer_start(&h1, self->path));
	ASSERT_EQ(0, peer_start(&h2, self->path));
	ASSERT_EQ(0, peer_start(&w, self->path));
	ASSERT_EQ(0, peer_do(&w, OP_MAP_SHARED, 2, 0));
	ASSERT_EQ(0, peer_do(&h1, OP_MAP_PRIVATE, 2, 0));
	ASSERT_EQ(0, peer_do(&w, OP_WRITE, 0, '1'));
	ASSERT_EQ(0, peer_do(&h2, OP_MAP_PRIVATE, 2, 0));
	EXPECT_EQ(2, info_of(fd).active_snapshots);
	ASSERT_EQ(0, peer_do(&w, OP_WRITE, 0, '2'));
	ASSERT_EQ(0, peer_do(&w, OP_WRITE, 1, '2'));

	EXPECT_EQ('a', peer_do(&h1, OP_READ_PRIVATE, 0, 0));
	EXPECT_EQ('b', peer_do(&h1, OP_READ_PRIVATE, 1, 0));
	EXPECT_EQ('1', peer_do(&h2, OP_READ_PRIVATE, 0, 0));
	EXPECT_EQ('b', peer_do(&h2, OP_READ_PRIVATE, 1, 0));

	/* a holder that goes away without releasing leaves nothing behind */
	EXPECT_EQ(0, peer_stop(&h1, 0));
	EXPECT_EQ(1, info_of(fd).active_snapshots);
	ASSERT_EQ(0, peer_do(&w, OP_WRITE, 1, '3'));
	EXPECT_EQ('b', peer_do(&h2, OP_READ_PRIVATE, 1, 0));
	EXPECT_EQ(0, peer_do(&h2, OP_RELEASE, 0, 0));
	EXPECT_EQ('3', peer_do(&h2, OP_READ_PRIVATE, 1, 0));
	EXPECT_EQ(0, info_of(fd).active_snapshots);
	EXPECT_EQ(2, info_of(fd).total_snapshots);
	EXPECT_EQ(0, peer_stop(&h2, 0));
	EXPECT_EQ(0, peer_stop(&w, 0));
	close(fd);
}

/* One process both holding and writing through its own shared mapping */
TEST_F(tv, holder_writing_itself)
{
	char *priv, *shared;
	int fd = make_file(self->path, 2), wfd;

	ASSERT_LE(0, fd);
	wfd = open(self->path, O_RDWR);
	ASSERT_LE(0, wfd);
	priv = mmap(NULL, 2 * PG, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
	shared = mmap(NULL, 2 * PG, PROT_READ | PROT_WRITE, MAP_SHARED, wfd, 0);
	ASSERT_NE(MAP_FAILED, priv);
	ASSERT_NE(MAP_FAILED, shared);
	shared[0] = 'p';	/* writable before the enable */
	ASSERT_EQ(0, ioctl_err(fd, RCOW_IOC_ENABLE_SNAPSHOT, NULL));
	memset(shared, 'S', 2 * PG);
	EXPECT_EQ('p', priv[0]);
	EXPECT_EQ('a', priv[1]);
	EXPECT_EQ('b', priv[PG]);
	/* the holder's own writes to its copy stay its own */
	priv[PG] = 'h';
	EXPECT_EQ('S', shared[PG]);
	EXPECT_EQ(0, ioctl_err(fd, RCOW_IOC_RELEASE_SNAPSHOT, NULL));
	EXPECT_EQ('S', priv[PG]);
	munmap(priv, 2 * PG);
	munmap(shared, 2 * PG);
	close(wfd);
	close(fd);
}

/* A holder mapping that starts at a file offset is served page for page */
TEST_F(tv, holder_at_file_offset)
{
	struct peer w;
	char *priv;
	int fd = make_file(self->path, 4);

	ASSERT_LE(0, fd);
	priv = mmap(NULL, 2 * PG, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 2 * PG);
	ASSERT_NE(MAP_FAILED, priv);
	ASSERT_EQ(0, ioctl_err(fd, RCOW_IOC_ENABLE_SNAPSHOT, NULL));
	ASSERT_EQ(0, peer_start(&w, self->path));
	ASSERT_EQ(0, peer_do(&w, OP_MAP_SHARED, 4, 0));
	ASSERT_EQ(0, peer_do(&w, OP_WRITE, 0, 'X'));
	ASSERT_EQ(0, peer_do(&w, OP_WRITE, 2, 'Y'));
	ASSERT_EQ(0, peer_do(&w, OP_WRITE, 3, 'Z'));
	EXPECT_EQ('c', priv[0]);
	EXPECT_EQ('d', priv[PG]);
	EXPECT_EQ(0, peer_stop(&w, 0));
	munmap(priv, 2 * PG);
	close(fd);
}

/* A holder mapping that was unmapped or changed is skipped, not touched */
TEST_F(tv, changed_holder_mapping_is_skipped)
{
	struct peer w;
	char *priv;
	int fd = make_file(self->path, 4);

	ASSERT_LE(0, fd);
	priv = mmap(NULL, 4 * PG, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
	ASSERT_NE(MAP_FAILED, priv);
	ASSERT_EQ(0, ioctl_err(fd, RCOW_IOC_ENABLE_SNAPSHOT, NULL));
	/* split: only the piece at the original start still matches */
	ASSERT_EQ(0, munmap(priv + 2 * PG, 2 * PG));
	ASSERT_EQ(0, peer_start(&w, self->path));
	ASSERT_EQ(0, peer_do(&w, OP_MAP_SHARED, 4, 0));
	ASSERT_EQ(0, peer_do(&w, OP_WRITE, 1, 'X'));
	ASSERT_EQ(0, peer_do(&w, OP_WRITE, 3, 'X'));
	EXPECT_EQ('b', priv[PG]);
	/* other flags: the entry no longer matches and is skipped */
	ASSERT_EQ(0, mprotect(priv, 2 * PG, PROT_READ));
	ASSERT_EQ(0, peer_do(&w, OP_WRITE, 0, 'Y'));
	EXPECT_EQ('Y', priv[0]);
	EXPECT_EQ(0, ioctl_err(fd, RCOW_IOC_RELEASE_SNAPSHOT, NULL));
	munmap(priv, 2 * PG);
	EXPECT_EQ(0, peer_stop(&w, 0));
	close(fd);
}

/* Closing the descriptor keeps the snapshot until its mapping goes */
TEST_F(tv, close_releases_after_unmap)
{
	struct peer w;
	char *priv;
	int fd = make_file(self->path, 1), other;

	ASSERT_LE(0, fd);
	/* started first: a fork would inherit the holder's mapping */
	ASSERT_EQ(0, peer_start(&w, self->path));
	ASSERT_EQ(0, peer_do(&w, OP_MAP_SHARED, 1, 0));
	other = open(self->path, O_RDONLY);
	ASSERT_LE(0, other);
	priv = mmap(NULL, PG, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
	ASSERT_NE(MAP_FAILED, priv);
	ASSERT_EQ(0, ioctl_err(fd, RCOW_IOC_ENABLE_SNAPSHOT, NULL));
	close(fd);
	EXPECT_EQ(1, info_of(other).active_snapshots);
	ASSERT_EQ(0, peer_do(&w, OP_WRITE, 0, 'X'));
	EXPECT_EQ('a', priv[0]);
	munmap(priv, PG);
	EXPECT_EQ(0, info_of(other).active_snapshots);
	ASSERT_EQ(0, peer_do(&w, OP_WRITE, 0, 'Y'));
	EXPECT_EQ(0, peer_stop(&w, 0));
	close(other);
}

TEST_F(tv, size_guard)
{
	struct stat st;
	char *priv;
	int fd = make_file(self->path, 4), other;

	ASSERT_LE(0, fd);
	other = open(self->path, O_RDWR);
	ASSERT_LE(0, other);
	priv = mmap(NULL, 4 * PG, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
	ASSERT_NE(MAP_FAILED, priv);
	ASSERT_EQ(0, ioctl_err(fd, RCOW_IOC_ENABLE_SNAPSHOT, NULL));

	errno = 0;
	EXPECT_EQ(-1, ftruncate(other, PG));
	EXPECT_EQ(EPERM, errno);
	errno = 0;
	EXPECT_EQ(-1, truncate(self->path, 0));
	EXPECT_EQ(EPERM, errno);
	errno = 0;
	EXPECT_EQ(-1, open(self->path, O_RDWR | O_TRUNC));
	EXPECT_EQ(EPERM, errno);
	errno = 0;
	EXPECT_EQ(-1, ftruncate(fd, 8 * PG));
	EXPECT_EQ(EPERM, errno);
	errno = 0;
	EXPECT_EQ(-1, ftruncate(fd, PG));
	EXPECT_EQ(EPERM, errno);
	EXPECT_EQ(252, bfree(self->dir));

	EXPECT_EQ(0, ftruncate(other, 6 * PG));
	EXPECT_EQ(250, bfree(self->dir));
	EXPECT_EQ('a', priv[0]);

	EXPECT_EQ(0, ioctl_err(fd, RCOW_IOC_RELEASE_SNAPSHOT, NULL));
	munmap(priv, 4 * PG);
	EXPECT_EQ(0, ftruncate(fd, PG));
	ASSERT_EQ(0, fstat(fd, &st));
	EXPECT_EQ(PG, st.st_size);
	EXPECT_EQ(255, bfree(self->dir));
	close(other);
	close(fd);
}

/*
 * The first size change of a new file races with an enable that fails and
 * takes back the entry it had added (a private writable mapping next to a
 * shared one).  Growing through a descriptor that holds nothing must always
 * succeed, and the guard must read the entry list under its lock: on the
 * debug kernel an unlocked walk shows as a use-after-free.
 */
TEST_F(tv, size_guard_races_a_failing_enable)
{
	int round;

	for (round = 0; round < 200; round++) {
		int fd = make_file(self->path, 2), other, st;
		void *priv, *shared;
		pid_t pid;

		ASSERT_LE(0, fd);
		other = open(self->path, O_RDWR);
		ASSERT_LE(0, other);
		priv = mmap(NULL, PG, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
		shared = mmap(NULL, PG, PROT_READ | PROT_WRITE, MAP_SHARED, fd, PG);
		ASSERT_NE(MAP_FAILED, priv);
		ASSERT_NE(MAP_FAILED, shared);
		pid = fork();
		ASSERT_LE(0, pid);
		if (pid == 0) {
			int k;

			for (k = 0; k < 20; k++)
				if (ftruncate(other, (3 + k) * PG))
					_exit(1);
			_exit(0);
		}
		EXPECT_EQ(-EINVAL, ioctl_err(fd, RCOW_IOC_ENABLE_SNAPSHOT, NULL))
			TH_LOG("round %d", round);
		ASSERT_EQ(pid, waitpid(pid, &st, 0));
		EXPECT_EQ(0, st) TH_LOG("round %d: growth through another descriptor", round);
		EXPECT_EQ(0, info_of(other).active_snapshots);
		munmap(priv, PG);
		munmap(shared, PG);
		close(other);
		close(fd);
		ASSERT_EQ(0, unlink(self->path));
	}
}

/*
 * Enable while the writers' mmap_lock is busy: the write-protection of their
 * shared mappings is then deferred until the tree lock is dropped.  Each
 * round the writer dirties its page, the holder takes a snapshot, the writer
 * writes again; the holder must see the first value until it releases.
 */
TEST_F(tv, enable_while_writers_are_busy)
{
	struct peer w;
	char *priv;
	int fd = make_file(self->path, 1), round;

	ASSERT_LE(0, fd);
	priv = mmap(NULL, PG, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
	ASSERT_NE(MAP_FAILED, priv);
	ASSERT_EQ(0, peer_start(&w, self->path));
	ASSERT_EQ(0, peer_do(&w, OP_MAP_SHARED, 1, 0));
	ASSERT_EQ(0, peer_do(&w, OP_CHURN, 0, 0));

	for (round = 0; round < 300; round++) {
		char v = 'A' + round % 26, next = 'a' + round % 26;

		ASSERT_EQ(0, peer_do(&w, OP_WRITE, 0, v));
		ASSERT_EQ(v, priv[0]) TH_LOG("round %d", round);
		ASSERT_EQ(0, ioctl_err(fd, RCOW_IOC_ENABLE_SNAPSHOT, NULL));
		ASSERT_EQ(0, peer_do(&w, OP_WRITE, 0, next));
		ASSERT_EQ(v, priv[0]) TH_LOG("round %d", round);
		ASSERT_EQ(0, ioctl_err(fd, RCOW_IOC_RELEASE_SNAPSHOT, NULL));
		ASSERT_EQ(next, priv[0]) TH_LOG("round %d", round);
	}
	EXPECT_EQ(0, peer_stop(&w, 1));
	munmap(priv, PG);
	close(fd);
}

/* Test builds of the module can make the next N forced copies fail */
#define FAIL_COPIES "/sys/kernel/debug/tarnvol/fail_copies"

/* Read (@set < 0) or set a number in a control file; -errno on failure */
static long knob(const char *path, long set)
{
	long v = 0;
	FILE *f = fopen(path, set < 0 ? "r" : "w");

	if (!f)
		return -errno;
	if (set < 0 && fscanf(f, "%ld", &v) != 1)
		v = -EIO;
	if (set >= 0 && fprintf(f, "%ld\n", set) < 0)
		v = -EIO;
	if (fclose(f) && v >= 0)
		v = -errno;
	return v;
}

/*
 * When a holder's copy cannot be made, the writer is not at fault: its
 * write goes on, and that holder's snapshot is dropped (its copies are
 * discarded, so it sees the file's current content); other holders keep
 * theirs.  The entry made last is tried first, so the parent, which
 * enables after the peer holder, is the one whose copy fails.
 */
TEST_F(tv, failed_copy_drops_that_holders_snapshot)
{
	struct peer w, h;
	struct rcow_snapshot_info i;
	char *priv;
	int fd = make_file(self->path, 2);

	ASSERT_LE(0, fd);
	ASSERT_EQ(0, knob(FAIL_COPIES, 0)) TH_LOG("no fault-injection knob: not a test build?");
	ASSERT_EQ(0, peer_start(&w, self->path));
	ASSERT_EQ(0, peer_start(&h, self->path));
	ASSERT_EQ(0, peer_do(&w, OP_MAP_SHARED, 2, 0));
	ASSERT_EQ(0, peer_do(&h, OP_MAP_PRIVATE, 2, 0));
	priv = mmap(NULL, 2 * PG, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
	ASSERT_NE(MAP_FAILED, priv);
	ASSERT_EQ(0, ioctl_err(fd, RCOW_IOC_ENABLE_SNAPSHOT, NULL));
	priv[PG] = 'p';		/* a page of its own, dropped with the rest */
	EXPECT_EQ(2, info_of(fd).active_snapshots);

	ASSERT_EQ(0, knob(FAIL_COPIES, 1));
	/* the writer lives and its write lands */
	ASSERT_EQ(0, peer_do(&w, OP_WRITE, 0, 'X'));
	EXPECT_EQ('X', peer_do(&w, OP_READ_SHARED, 0, 0));
	EXPECT_EQ(0, knob(FAIL_COPIES, -1));

	i = info_of(fd);
	EXPECT_EQ(0, i.has_snapshot);
	EXPECT_EQ(1, i.active_snapshots);
	EXPECT_EQ('X', priv[0]);
	EXPECT_EQ('b', priv[PG]);
	/* the other holder got its copy */
	EXPECT_EQ('a', peer_do(&h, OP_READ_PRIVATE, 0, 0));

	/* without a snapshot the dropped holder follows the file */
	ASSERT_EQ(0, peer_do(&w, OP_WRITE, 1, 'Y'));
	EXPECT_EQ('Y', priv[PG]);
	EXPECT_EQ('b', peer_do(&h, OP_READ_PRIVATE, 1, 0));
	/* and may take a new one */
	ASSERT_EQ(0, ioctl_err(fd, RCOW_IOC_ENABLE_SNAPSHOT, NULL));
	ASSERT_EQ(0, peer_do(&w, OP_WRITE, 1, 'Z'));
	EXPECT_EQ('Y', priv[PG]);
	EXPECT_EQ(2, info_of(fd).active_snapshots);

	EXPECT_EQ(0, peer_stop(&w, 0));
	EXPECT_EQ(0, peer_stop(&h, 0));
	munmap(priv, 2 * PG);
	close(fd);
}

/*
 * Two processes, each a holder and a shared-mapping writer of one file,
 * write at the same time while a thread of each keeps mapping and
 * unmapping.  A write fault holds the writer's mmap_lock and must copy into
 * the other process, whose own write fault holds its lock; with a mapper
 * queued on each lock, waiting for the other's lock would deadlock.  Both
 * must finish their rounds, their snapshots intact (and lockdep quiet).
 */
TEST_F_TIMEOUT(tv, mutual_holder_writers, 600)
{
	struct peer p[2];
	long rounds = 400, got;
	int fd = make_file(self->path, 2), i;

	ASSERT_LE(0, fd);
	for (i = 0; i < 2; i++) {
		ASSERT_EQ(0, peer_start(&p[i], self->path));
		ASSERT_EQ(0, peer_do(&p[i], OP_MAP_SHARED, 2, 0));
		ASSERT_EQ(0, peer_do(&p[i], OP_MAP_PRIVATE, 2, 0));
	}
	EXPECT_EQ(2, info_of(fd).active_snapshots);
	for (i = 0; i < 2; i++)
		ASSERT_EQ(0, peer_do(&p[i], OP_CHURN, 0, 0));
	for (i = 0; i < 2; i++)
		ASSERT_EQ(0, peer_send(&p[i], OP_MUTUAL, rounds, i));
	for (i = 0; i < 2; i++) {
		got = peer_answer(&p[i]);
		EXPECT_EQ(0, got) TH_LOG("peer %d: round %ld, check %ld", i,
					 got >> 4, got & 15);
	}
	EXPECT_EQ(2, info_of(fd).active_snapshots);
	EXPECT_EQ(2 + 2 * rounds, info_of(fd).total_snapshots);
	for (i = 0; i < 2; i++)
		EXPECT_EQ(0, peer_stop(&p[i], 1));
	EXPECT_EQ(0, info_of(fd).active_snapshots);
	close(fd);
}

/* Unmounting is refused while a snapshot is held; a lazy unmount waits */
TEST_F(tv, unmount_with_live_snapshot)
{
	struct peer w;
	char *priv;
	int fd = make_file(self->path, 2);

	ASSERT_LE(0, fd);
	priv = mmap(NULL, 2 * PG, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
	ASSERT_NE(MAP_FAILED, priv);
	ASSERT_EQ(0, ioctl_err(fd, RCOW_IOC_ENABLE_SNAPSHOT, NULL));
	ASSERT_EQ(0, peer_start(&w, self->path));
	ASSERT_EQ(0, peer_do(&w, OP_MAP_SHARED, 2, 0));

	errno = 0;
	EXPECT_EQ(-1, umount(self->dir));
	EXPECT_EQ(EBUSY, errno);
	ASSERT_EQ(0, umount2(self->dir, MNT_DETACH));

	/* the detached instance keeps working until its last user goes */
	ASSERT_EQ(0, peer_do(&w, OP_WRITE, 0, 'X'));
	EXPECT_EQ('a', priv[0]);
	EXPECT_EQ(1, info_of(fd).active_snapshots);
	EXPECT_EQ(0, peer_stop(&w, 0));
	munmap(priv, 2 * PG);
	close(fd);
}

TEST_HARNESS_MAIN
