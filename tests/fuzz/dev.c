// SPDX-License-Identifier: GPL-2.0
/*
 * gfuzz device nodes: opens with any flags, ioctls around the known
 * numbers (every direction and size encoding, neighbouring numbers, bad
 * pointers), read and write at odd offsets and sizes, poll and seek, and
 * mappings with every flag combination, offsets and lengths past the end,
 * then touched, remapped, protected, advised, cut in half, inherited by a
 * child and left behind on close.
 *
 * Oracle of its own: every page a mapping reaches is looked up in the
 * physical address map (/proc/self/pagemap, /proc/iomem): a page that
 * reaches into two resources, or beside the children of the one it is in,
 * hands user space registers that are not the device's.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <linux/i2c.h>
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <linux/watchdog.h>

#include "gfuzz.h"

#define MAX_FDS		4
#define MAX_MAPS	8
#define MAX_CMDS	1024

struct map {
	char *addr;
	size_t len;
	int prot;
	int flags;
	long long off;
};

struct devstate {
	int fd[MAX_FDS];
	int nfd;
	struct map map[MAX_MAPS];
	int nmap;
	unsigned int cmds[MAX_CMDS];	/* numbers to try, the live ones first */
	int ncmds, nlive;
	long page_offs[32];		/* page offsets a mapping took */
	int noffs;
};

static long pagesz = 4096;

/* ---- the kernel's own ioctls of device kinds our drivers sit behind ---- */
static const unsigned int upstream_cmds[] = {
	I2C_RETRIES, I2C_TIMEOUT, I2C_SLAVE, I2C_SLAVE_FORCE, I2C_TENBIT, I2C_FUNCS,
	I2C_RDWR, I2C_PEC, I2C_SMBUS,
	SPI_IOC_RD_MODE, SPI_IOC_WR_MODE, SPI_IOC_RD_LSB_FIRST, SPI_IOC_WR_LSB_FIRST,
	SPI_IOC_RD_BITS_PER_WORD, SPI_IOC_WR_BITS_PER_WORD, SPI_IOC_RD_MAX_SPEED_HZ,
	SPI_IOC_WR_MAX_SPEED_HZ, SPI_IOC_RD_MODE32, SPI_IOC_WR_MODE32,
	SPI_IOC_MESSAGE(1), SPI_IOC_MESSAGE(2), SPI_IOC_MESSAGE(3),
	WDIOC_GETSUPPORT, WDIOC_GETSTATUS, WDIOC_GETBOOTSTATUS, WDIOC_GETTEMP,
	WDIOC_SETOPTIONS, WDIOC_KEEPALIVE, WDIOC_SETTIMEOUT, WDIOC_GETTIMEOUT,
	WDIOC_SETPRETIMEOUT, WDIOC_GETPRETIMEOUT, WDIOC_GETTIMELEFT,
	BLKROSET, BLKROGET, BLKRRPART, BLKGETSIZE, BLKFLSBUF, BLKSSZGET,
	BLKGETSIZE64, BLKDISCARD, BLKSECDISCARD, BLKZEROOUT, BLKPBSZGET,
	FIONREAD, FIONBIO, FIGETBSZ, 0x5401 /* TCGETS */,
};

/* ---- per-thread call timer: a call that blocks is interrupted ---- */
static __thread timer_t call_timer;
static __thread int have_timer;

static void on_alarm(int sig)
{
	(void)sig;
}

void timer_arm(int ms)
{
	struct itimerspec its = { .it_value = { ms / 1000, (ms % 1000) * 1000000L } };

	if (!have_timer) {
		struct sigevent sev;
		struct sigaction sa;

		memset(&sa, 0, sizeof(sa));
		sa.sa_handler = on_alarm;	/* no SA_RESTART: the call returns EINTR */
		sigaction(SIGALRM, &sa, NULL);
		memset(&sev, 0, sizeof(sev));
		sev.sigev_notify = SIGEV_THREAD_ID;
		sev.sigev_signo = SIGALRM;
		sev._sigev_un._tid = gettid();	/* SIGEV_THREAD_ID: this thread */
		if (timer_create(CLOCK_MONOTONIC, &sev, &call_timer))
			return;
		have_timer = 1;
	}
	timer_settime(call_timer, 0, &its, NULL);
}

void timer_disarm(void)
{
	struct itimerspec its = { };

	if (have_timer)
		timer_settime(call_timer, 0, &its, NULL);
}

/* ---- the physical address map ---- */

struct res {
	unsigned long long start, end;
	int depth;
	char name[64];
};

/*
 * Each thread keeps its own copy: the racers reload it after every
 * mapping while the others look addresses up in theirs, and one array
 * shared between them was grown by one thread under another's reads and
 * writes (a worker died of the corrupted heap).
 */
static __thread struct res *iomem;
static __thread int niomem, iomem_cap;

void iomem_load(void)
{
	char line[256];
	FILE *f = fopen("/proc/iomem", "r");

	niomem = 0;
	if (!f)
		return;
	while (fgets(line, sizeof(line), f)) {
		int depth = strspn(line, " ") / 2;
		struct res r = { .depth = depth };
		char *nl;

		if (sscanf(line + depth * 2, "%llx-%llx : %63[^\n]", &r.start, &r.end, r.name) != 3)
			continue;
		if ((nl = strchr(r.name, '\n')))
			*nl = 0;
		if (niomem == iomem_cap) {
			struct res *n = realloc(iomem, (iomem_cap ? iomem_cap * 2 : 256) * sizeof(*iomem));

			if (!n)
				break;
			iomem = n;
			iomem_cap = iomem_cap ? iomem_cap * 2 : 256;
		}
		iomem[niomem++] = r;
	}
	fclose(f);
}

/* the deepest resource holding addr, -1 */
static int deepest(unsigned long long addr)
{
	int i, best = -1;

	for (i = 0; i < niomem; i++)
		if (iomem[i].start <= addr && addr <= iomem[i].end &&
		    (best < 0 || iomem[i].depth > iomem[best].depth))
			best = i;
	return best;
}

static unsigned long long phys_of(void *addr)
{
	static __thread int fd = -1;
	uint64_t e;

	if (fd < 0)
		fd = open("/proc/self/pagemap", O_RDONLY);
	if (fd < 0 || pread(fd, &e, 8, (uintptr_t)addr / pagesz * 8) != 8)
		return 0;
	if (!(e & (1ULL << 63)) || !(e & ((1ULL << 55) - 1)))
		return 0;
	return (e & ((1ULL << 55) - 1)) * pagesz;
}

/* The page at addr, mapped for user space: one resource only */
static void iomem_check_page(const char *iface, const char *what, void *addr)
{
	unsigned long long pa = phys_of(addr), last;
	int a, b, i;

	if (!pa || !niomem || skipped(iface, "iomem:*"))
		return;
	last = pa + pagesz - 1;
	a = deepest(pa);
	b = deepest(last);
	if (a < 0)
		return;
	if (a != b) {
		oracle_finding("%s: user page at %#llx reaches into two resources: \"%s\" %llx-%llx and \"%s\"",
			       what, pa, iomem[a].name, iomem[a].start, iomem[a].end,
			       b >= 0 ? iomem[b].name : "(none)");
		return;
	}
	/* a child of the holder inside the page: someone else's registers */
	for (i = a + 1; i < niomem && iomem[i].depth > iomem[a].depth; i++)
		if (iomem[i].depth == iomem[a].depth + 1 && iomem[i].start <= last &&
		    iomem[i].end >= pa && strcmp(iomem[a].name, "System RAM") &&
		    strcmp(iomem[a].name, "Reserved") && strcmp(iomem[a].name, "reserved")) {
			oracle_finding("%s: user page at %#llx in \"%s\" also exposes \"%s\" %llx-%llx",
				       what, pa, iomem[a].name, iomem[i].name, iomem[i].start,
				       iomem[i].end);
			return;
		}
}

void iomem_check(const char *iface, void *addr, size_t len)
{
	size_t off, step = len > 64 * pagesz ? len / 64 / pagesz * pagesz : pagesz;

	for (off = 0; off < len; off += step)
		iomem_check_page(iface, iface, (char *)addr + off);
}

/* ---- state ---- */

static int cmd_known(struct devstate *st, unsigned int c)
{
	int i;

	for (i = 0; i < st->ncmds; i++)
		if (st->cmds[i] == c)
			return 1;
	return 0;
}

static void cmd_add(struct devstate *st, unsigned int c)
{
	if (st->ncmds < MAX_CMDS && !cmd_known(st, c))
		st->cmds[st->ncmds++] = c;
}

/*
 * Some nodes map physical addresses (the offset is the address): offer
 * the first and last page of the simulated devices' memory BARs.
 */
static void seed_offsets(struct devstate *st)
{
	int i, j;

	iomem_load();
	for (i = 0; i < niomem && st->noffs < 30; i++) {
		const char *n = iomem[i].name;
		unsigned int dom, bus, dv, fn;

		if (sscanf(n, "%x:%x:%x.%x", &dom, &bus, &dv, &fn) != 4 || dom < 0x10000 ||
		    iomem[i].start % pagesz)
			continue;
		for (j = 0; j < st->noffs && st->page_offs[j] != (long)(iomem[i].start / pagesz); j++)
			;
		if (j < st->noffs)
			continue;
		st->page_offs[st->noffs++] = iomem[i].start / pagesz;
		if (iomem[i].end - iomem[i].start + 1 > (unsigned long long)pagesz)
			st->page_offs[st->noffs++] = (iomem[i].end + 1) / pagesz - 1;
	}
}

struct devstate *dev_state(struct iface *ifc)
{
	struct devstate *st = calloc(1, sizeof(*st));
	const struct ioc_ent *const *t;
	const struct ioc_ent *e;
	size_t i;

	(void)ifc;
	pagesz = sysconf(_SC_PAGESIZE);
	for (t = ioc_tables; *t; t++)
		for (e = *t; e->name; e++)
			cmd_add(st, e->cmd);
	for (i = 0; i < ARRAY_SIZE(upstream_cmds); i++)
		cmd_add(st, upstream_cmds[i]);
	for (i = 0; i < 4; i++)		/* plain small numbers (legacy commands) */
		cmd_add(st, i);
	st->page_offs[st->noffs++] = 0;
	seed_offsets(st);
	return st;
}

static int open_flags(const char **desc)
{
	static const struct { int f; const char *n; } acc[] = {
		{ O_RDONLY, "r" }, { O_WRONLY, "w" }, { O_RDWR, "rw" }, { O_RDWR, "rw" },
		{ O_RDWR | O_SYNC, "rw|sync" }, { O_RDONLY | O_APPEND, "r|append" },
		{ 3, "acc3" }, { O_RDWR | O_EXCL, "rw|excl" },
	};
	int k = rnd(ARRAY_SIZE(acc)), f = acc[k].f;

	*desc = acc[k].n;
	if (chance(75))
		f |= O_NONBLOCK;
	return f | O_CLOEXEC;
}

static int get_fd(struct iface *ifc, struct devstate *st)
{
	const char *fl;
	int flags, fd;

	if (st->nfd && !chance(6))
		return st->fd[rnd(st->nfd)];
	if (st->nfd == MAX_FDS) {
		int k = rnd(st->nfd);

		call_begin("close(%s fd=%d)", ifc->name, st->fd[k]);
		call_end(close(st->fd[k]));
		st->fd[k] = st->fd[--st->nfd];
	}
	flags = open_flags(&fl);
	if (denied(ifc->name, "open") || skipped(ifc->name, "open"))
		return -1;
	call_begin("open(%s, %s%s)", ifc->name, fl, flags & O_NONBLOCK ? "|nonblock" : "");
	timer_arm(2000);
	fd = call_end(open(ifc->name, flags));
	timer_disarm();
	if (fd >= 0)
		st->fd[st->nfd++] = fd;
	return fd;
}

/* ---- ioctl ---- */

static unsigned int mutate_cmd(unsigned int c, const char **how)
{
	unsigned int dir = _IOC_DIR(c), type = _IOC_TYPE(c), nr = _IOC_NR(c), size = _IOC_SIZE(c);

	switch (rnd(10)) {
	case 0:
		*how = "dir";
		dir = rnd(4);
		break;
	case 1:
		*how = "size";
		size = rnd(2) ? size + 1 : (size ? size - 1 : 1);
		break;
	case 2:
		*how = "size";
		size = (unsigned int[]){ 0, 1, 2, 4, 8, 0x3fff, 0x100, 0x1000 }[rnd(8)];
		break;
	case 3:
		*how = "nr";
		nr = (nr + 1 + rnd(3)) & 0xff;
		break;
	case 4:
		*how = "nr";
		nr = (nr - 1 - rnd(3)) & 0xff;
		break;
	case 5:
		*how = "nr";
		nr = rnd(256);
		break;
	case 6:
		*how = "type";
		type = rnd(256);
		break;
	default:
		*how = "known";
		return c;
	}
	return _IOC(dir, type, nr, size & _IOC_SIZEMASK);
}

/* The structures of the kernel's I2C and SPI device ioctls, filled with
 * random members, so that their transfers reach our adapters. */
static unsigned long build_i2c_rdwr(char *desc, size_t dl)
{
	static __thread struct i2c_msg msgs[4];
	static __thread struct i2c_rdwr_ioctl_data d;
	int n = rnd(4) + (chance(5) ? 40 : 0), i;
	const char *k;

	for (i = 0; i < 4; i++) {
		msgs[i].addr = chance(80) ? 0x08 + rnd(0x70) : pick_int();
		msgs[i].flags = chance(50) ? I2C_M_RD : 0;
		if (chance(10))
			msgs[i].flags |= (1 << rnd(16));
		msgs[i].len = chance(80) ? rnd(40) : pick_int();
		msgs[i].buf = pick_ptr(msgs[i].len, !(msgs[i].flags & I2C_M_RD), &k);
	}
	d.msgs = msgs;
	d.nmsgs = n;
	snprintf(desc, dl, "i2c_rdwr n=%d [%#x %#x %u][%#x %#x %u]", n, msgs[0].addr,
		 msgs[0].flags, msgs[0].len, msgs[1].addr, msgs[1].flags, msgs[1].len);
	return (unsigned long)&d;
}

static unsigned long build_i2c_smbus(char *desc, size_t dl)
{
	static __thread struct i2c_smbus_ioctl_data d;
	static __thread union i2c_smbus_data data;
	const char *k;

	d.read_write = chance(90) ? rnd(2) : pick_int();
	d.command = rnd(256);
	d.size = chance(90) ? rnd(9) : pick_int();
	fill_buf(&data, sizeof(data));
	if (chance(70))
		data.block[0] = chance(70) ? rnd(34) : pick_int();
	d.data = chance(85) ? &data : pick_ptr(sizeof(data), 1, &k);
	snprintf(desc, dl, "i2c_smbus rw=%u cmd=%#x size=%u len=%u", d.read_write, d.command,
		 d.size, data.block[0]);
	return (unsigned long)&d;
}

static unsigned long build_spi(unsigned int n, char *desc, size_t dl)
{
	static __thread struct spi_ioc_transfer x[4];
	unsigned int i;
	const char *k;

	memset(x, 0, sizeof(x));
	for (i = 0; i < n && i < 4; i++) {
		x[i].len = chance(80) ? rnd(600) : pick_int();
		x[i].tx_buf = chance(80) ? (uintptr_t)pick_ptr(MIN(x[i].len, 65536u), 1, &k) : 0;
		x[i].rx_buf = chance(60) ? (uintptr_t)pick_ptr(MIN(x[i].len, 65536u), 0, &k) : 0;
		x[i].speed_hz = chance(70) ? 0 : pick_int();
		x[i].bits_per_word = chance(70) ? 0 : (chance(50) ? 8 : pick_int());
		x[i].delay_usecs = rnd(3);
		x[i].cs_change = rnd(2);
		x[i].tx_nbits = chance(80) ? 0 : rnd(5);
		x[i].rx_nbits = chance(80) ? 0 : rnd(5);
	}
	snprintf(desc, dl, "spi n=%u len=%u,%u", n, x[0].len, n > 1 ? x[1].len : 0);
	return (unsigned long)x;
}

static void do_ioctl(struct iface *ifc, int fd, struct devstate *st)
{
	unsigned int base, cmd;
	const char *how, *kind = "int";
	char desc[160] = "";
	unsigned long arg;
	size_t size, blen = 0;
	long r;

	if (st->nlive && chance(70))
		base = st->cmds[rnd(st->nlive)];
	else
		base = st->cmds[rnd(st->ncmds)];
	cmd = mutate_cmd(base, &how);
	size = _IOC_SIZE(cmd);
	if (cmd == I2C_RDWR && chance(85)) {
		arg = build_i2c_rdwr(desc, sizeof(desc));
	} else if (cmd == I2C_SMBUS && chance(85)) {
		arg = build_i2c_smbus(desc, sizeof(desc));
	} else if (_IOC_TYPE(cmd) == SPI_IOC_MAGIC && _IOC_NR(cmd) == 0 && chance(85)) {
		arg = build_spi(_IOC_SIZE(cmd) / sizeof(struct spi_ioc_transfer), desc, sizeof(desc));
	} else if ((_IOC_DIR(cmd) == _IOC_NONE && chance(70)) || chance(8)) {
		arg = pick_int();
		snprintf(desc, sizeof(desc), "%#lx", arg);
	} else {
		size_t len = chance(85) ? size : pick_len();
		void *p = pick_ptr(len ? len : 64, chance(70) || (_IOC_DIR(cmd) & _IOC_WRITE), &kind);

		blen = len ? len : 64;
		arg = (unsigned long)p;
		snprintf(desc, sizeof(desc), "%s buf of %zu", kind, len);
	}
	{
		char op[32];

		snprintf(op, sizeof(op), "ioctl:%#010x", cmd);
		if (skipped(ifc->name, op) || denied(ifc->name, op))
			return;
	}
	call_begin("ioctl(%s fd=%d, %#010x [%s of %#010x], %s)", ifc->name, fd, cmd, how, base, desc);
	timer_arm(1500);
	r = call_end(ioctl(fd, cmd, arg));
	timer_disarm();
	if (r >= 0 && !strcmp(kind, "good") && (_IOC_DIR(cmd) & _IOC_READ))
		learn((void *)arg, MIN(size, blen));
}

/* The numbers this device answers to: tried once each with a zeroed
 * buffer of their size; the errno most of them get is "not mine". */
void dev_probe_ioctls(struct iface *ifc, struct devstate *st)
{
	static int errs[MAX_CMDS];
	int hist[160] = { }, i, fd, common = 0;
	const char *fl;

	if (S_ISBLK(ifc->mode) || denied(ifc->name, "open") || skipped(ifc->name, "open"))
		return;
	fd = open(ifc->name, O_RDWR | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		fd = open(ifc->name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return;
	(void)fl;
	for (i = 0; i < st->ncmds; i++) {
		unsigned int c = st->cmds[i];
		char op[32];
		void *p = good_buf(_IOC_SIZE(c) ? _IOC_SIZE(c) : 64);

		snprintf(op, sizeof(op), "ioctl:%#010x", c);
		errs[i] = -1;
		if (skipped(ifc->name, op) || denied(ifc->name, op))
			continue;
		memset(p, 0, _IOC_SIZE(c) ? _IOC_SIZE(c) : 64);
		call_begin("ioctl(%s fd=%d, %#010x, zeroed buf) [probe]", ifc->name, fd, c);
		timer_arm(1500);
		errs[i] = call_end(ioctl(fd, c, p)) < 0 ? errno : 0;
		timer_disarm();
		if (errs[i] >= 0 && errs[i] < 160)
			hist[errs[i]]++;
	}
	call_begin("close(%s fd=%d) [probe]", ifc->name, fd);
	call_end(close(fd));
	for (i = 1; i < 160; i++)
		if (hist[i] > hist[common])
			common = i;
	/* live numbers first */
	st->nlive = 0;
	for (i = 0; i < st->ncmds; i++)
		if (errs[i] != common && errs[i] != ENOTTY && errs[i] != -1) {
			unsigned int t = st->cmds[st->nlive];

			st->cmds[st->nlive] = st->cmds[i];
			st->cmds[i] = t;
			errs[i] = errs[st->nlive];
			st->nlive++;
		}
	say("# fuzz: %s answers %d of %d ioctl numbers (the others: errno %d)", ifc->name,
	    st->nlive, st->ncmds, common);
}

/* ---- read, write ---- */

static void do_read(struct iface *ifc, int fd)
{
	size_t len = pick_len();
	const char *kind;
	void *p = pick_ptr(len, 0, &kind);
	long long off = pick_off();
	long r;

	if (chance(50)) {
		call_begin("read(%s fd=%d, %s, %zu)", ifc->name, fd, kind, len);
		timer_arm(1500);
		r = call_end(read(fd, p, len));
	} else {
		call_begin("pread(%s fd=%d, %s, %zu, %lld)", ifc->name, fd, kind, len, off);
		timer_arm(1500);
		r = call_end(pread(fd, p, len, off));
	}
	timer_disarm();
	if (r > 0 && !strcmp(kind, "good"))
		learn(p, r);
}

static void do_write(struct iface *ifc, int fd)
{
	size_t len = pick_len();
	const char *kind;
	void *p = pick_ptr(len, 1, &kind);
	long long off = pick_off();

	if (skipped(ifc->name, "write") || denied(ifc->name, "write"))
		return;
	if (chance(50)) {
		call_begin("write(%s fd=%d, %s, %zu)", ifc->name, fd, kind, len);
		timer_arm(1500);
		call_end(write(fd, p, len));
	} else {
		call_begin("pwrite(%s fd=%d, %s, %zu, %lld)", ifc->name, fd, kind, len, off);
		timer_arm(1500);
		call_end(pwrite(fd, p, len, off));
	}
	timer_disarm();
}

static void do_misc(struct iface *ifc, int fd)
{
	struct pollfd pfd = { .fd = fd, .events = POLLIN | POLLOUT | POLLPRI };
	static const int whences[] = { SEEK_SET, SEEK_CUR, SEEK_END, SEEK_DATA, SEEK_HOLE, 7 };

	if (S_ISREG(ifc->mode) && chance(50)) {
		long long len = chance(70) ? rnd(1 << 20) : pick_off();
		int mode = (int[]){ 0, FALLOC_FL_KEEP_SIZE, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
				    FALLOC_FL_ZERO_RANGE, FALLOC_FL_COLLAPSE_RANGE }[rnd(5)];

		if (chance(50)) {
			call_begin("ftruncate(%s fd=%d, %lld)", ifc->name, fd, len);
			call_end(ftruncate(fd, len));
		} else {
			long long off = chance(60) ? (long long)rnd(1 << 20) : pick_off();

			call_begin("fallocate(%s fd=%d, %#x, %lld, %lld)", ifc->name, fd, mode, off, len);
			call_end(fallocate(fd, mode, off, len));
		}
		return;
	}
	switch (rnd(5)) {
	case 0:
		call_begin("poll(%s fd=%d, 0)", ifc->name, fd);
		call_end(poll(&pfd, 1, 0));
		break;
	case 1: {
		long long off = pick_off();
		int w = whences[rnd(ARRAY_SIZE(whences))];

		call_begin("lseek(%s fd=%d, %lld, %d)", ifc->name, fd, off, w);
		call_end(lseek(fd, off, w));
		break;
	}
	case 2:
		call_begin("fsync(%s fd=%d)", ifc->name, fd);
		timer_arm(3000);
		call_end(fsync(fd));
		timer_disarm();
		break;
	case 3: {
		int fl = chance(50) ? O_NONBLOCK : 0;

		call_begin("fcntl(%s fd=%d, F_SETFL, %#x)", ifc->name, fd, fl);
		call_end(fcntl(fd, F_SETFL, fl));
		break;
	}
	default:
		call_begin("poll(%s fd=%d, 20ms)", ifc->name, fd);
		call_end(poll(&pfd, 1, 20));
		break;
	}
}

/* ---- mappings ---- */

static void map_forget(struct devstate *st, int k)
{
	st->map[k] = st->map[--st->nmap];
}

static void touch(struct iface *ifc, struct map *m, int write)
{
	size_t npages = (m->len + pagesz - 1) / pagesz, step = npages > 32 ? npages / 32 : 1, i;
	char what[NAME_LEN + 64];

	call_begin("touch(%s map %p+%zu%s)", ifc->name, m->addr, m->len, write ? ", write" : "");
	for (i = 0; i < npages; i += step) {
		char *p = m->addr + i * pagesz;

		if (probe_read(p, 1))
			continue;
		if (write && (m->prot & PROT_WRITE) && probe_write(p, 1))
			continue;
		snprintf(what, sizeof(what), "mmap(%s, len %zu, off %#llx) page %zu", ifc->name,
			 m->len, m->off, i);
		iomem_check_page(ifc->name, what, p);
	}
	call_end(0);
}

static const struct { int f; const char *n; } map_types[] = {
	{ MAP_SHARED, "shared" }, { MAP_SHARED, "shared" }, { MAP_SHARED, "shared" },
	{ MAP_PRIVATE, "private" }, { MAP_PRIVATE, "private" },
	{ MAP_SHARED_VALIDATE, "validate" },
};

static void do_mmap(struct iface *ifc, int fd, struct devstate *st)
{
	static const size_t lens[] = { 1, 100, 4096, 4096, 4096, 8192, 12288, 65536, 1 << 20,
				       2 << 20, 8 << 20, 32 << 20, 128 << 20, (512 << 20) + 4096 };
	static const int prots[] = { PROT_READ, PROT_READ | PROT_WRITE, PROT_READ | PROT_WRITE,
				     PROT_WRITE, PROT_READ | PROT_EXEC, PROT_NONE };
	size_t len = chance(90) ? lens[rnd(ARRAY_SIZE(lens))] : pick_len();
	int prot = prots[rnd(ARRAY_SIZE(prots))], t = rnd(ARRAY_SIZE(map_types));
	int flags = map_types[t].f;
	long long off;
	char op[32], fl[64];
	void *p;

	switch (rnd(6)) {
	case 0:
	case 1:
		off = (long long)st->page_offs[rnd(st->noffs)] * pagesz;
		break;
	case 2:
		off = (long long)rnd(128) * pagesz;
		break;
	case 3:
		off = (long long)rnd(16) * pagesz;
		break;
	case 4:
		off = (long long[]){ 1 << 20, 1 << 30, 0x7ffffffff000LL, -pagesz, 1, 0x100000000LL,
				     (long long)(512 << 20) }[rnd(7)];
		break;
	default:
		off = 0;
	}
	snprintf(fl, sizeof(fl), "%s", map_types[t].n);
	if (chance(15)) {
		flags |= MAP_POPULATE;
		strcat(fl, "|populate");
	}
	if (chance(4)) {
		flags |= MAP_LOCKED;
		strcat(fl, "|locked");
	}
	if (chance(4)) {
		flags |= MAP_NORESERVE;
		strcat(fl, "|noreserve");
	}
	snprintf(op, sizeof(op), "mmap:%s", map_types[t].n);
	if (skipped(ifc->name, op) || denied(ifc->name, "mmap"))
		return;
	if (st->nmap == MAX_MAPS) {
		int k = rnd(st->nmap);

		call_begin("munmap(%s map %p+%zu)", ifc->name, st->map[k].addr, st->map[k].len);
		call_end(munmap(st->map[k].addr, st->map[k].len));
		map_forget(st, k);
	}
	call_begin("mmap(%s fd=%d, len %#zx, prot %d, %s, off %#llx)", ifc->name, fd, len, prot, fl, off);
	timer_arm(3000);
	p = mmap(NULL, len, prot, flags, fd, off);
	timer_disarm();
	call_end(p == MAP_FAILED ? -1 : 0);
	if (p == MAP_FAILED)
		return;
	st->map[st->nmap++] = (struct map){ p, len, prot, flags, off };
	if (off >= 0 && off % pagesz == 0 && st->noffs < 32) {
		long po = off / pagesz;
		int i;

		for (i = 0; i < st->noffs && st->page_offs[i] != po; i++)
			;
		if (i == st->noffs)
			st->page_offs[st->noffs++] = po;
	}
	iomem_load();
	touch(ifc, &st->map[st->nmap - 1], chance(30));
}

static void do_mapop(struct iface *ifc, struct devstate *st)
{
	int k = rnd(st->nmap);
	struct map *m = &st->map[k];
	size_t half = (m->len / 2 + pagesz - 1) / pagesz * pagesz;
	void *p;

	switch (rnd(10)) {
	case 0:
	case 1:
		touch(ifc, m, chance(40));
		break;
	case 2: { /* grow, shrink or move */
		size_t nl = chance(50) ? m->len + pagesz * (1 + rnd(4)) : (half ? half : m->len);
		int fl = chance(70) ? MREMAP_MAYMOVE : 0;

		call_begin("mremap(%s map %p+%zu -> %zu, %d)", ifc->name, m->addr, m->len, nl, fl);
		p = mremap(m->addr, m->len, nl, fl);
		call_end(p == MAP_FAILED ? -1 : 0);
		if (p != MAP_FAILED) {
			m->addr = p;
			m->len = nl;
			if (chance(50))
				touch(ifc, m, 0);
		}
		break;
	}
	case 3: {
		int prot = (int[]){ PROT_READ, PROT_READ | PROT_WRITE, PROT_NONE,
				    PROT_READ | PROT_WRITE | PROT_EXEC }[rnd(4)];

		call_begin("mprotect(%s map %p+%zu, %d)", ifc->name, m->addr, m->len, prot);
		if (!call_end(mprotect(m->addr, m->len, prot)))
			m->prot = prot;
		break;
	}
	case 4: {
		static const int adv[] = { MADV_DONTNEED, MADV_DONTFORK, MADV_DOFORK, MADV_WIPEONFORK,
					   MADV_REMOVE, MADV_COLD, MADV_PAGEOUT, MADV_WILLNEED,
					   MADV_SEQUENTIAL, MADV_DONTDUMP, MADV_FREE, MADV_POPULATE_READ,
					   MADV_POPULATE_WRITE };
		int a = adv[rnd(ARRAY_SIZE(adv))];

		call_begin("madvise(%s map %p+%zu, %d)", ifc->name, m->addr, m->len, a);
		call_end(madvise(m->addr, m->len, a));
		break;
	}
	case 5: /* munmap half way */
		if (!half || half >= m->len) {
			call_begin("munmap(%s map %p+%zu)", ifc->name, m->addr, m->len);
			call_end(munmap(m->addr, m->len));
			map_forget(st, k);
		} else if (chance(50)) {
			call_begin("munmap(%s map %p+%zu, first half %zu)", ifc->name, m->addr, m->len, half);
			if (!call_end(munmap(m->addr, half))) {
				m->addr += half;
				m->len -= half;
				m->off += half;
			}
		} else {
			call_begin("munmap(%s map %p+%zu, second half from %zu)", ifc->name, m->addr,
				   m->len, half);
			if (!call_end(munmap(m->addr + half, m->len - half)))
				m->len = half;
		}
		break;
	case 6: { /* a child with the mappings */
		pid_t pid;
		int status, i;
		double end;

		call_begin("fork() with %d mappings of %s", st->nmap, ifc->name);
		pid = fork();
		if (pid == 0) {
			for (i = 0; i < st->nmap; i++) {
				probe_read(st->map[i].addr, st->map[i].len > 65536 ? 65536 : st->map[i].len);
				if (st->map[i].prot & PROT_WRITE)
					probe_write(st->map[i].addr, pagesz < (long)st->map[i].len ?
						    (size_t)pagesz : st->map[i].len);
				if (i & 1)
					munmap(st->map[i].addr, st->map[i].len);
			}
			_exit(0);
		}
		call_end(pid);
		if (pid < 0)
			break;
		end = now() + 20;
		while (waitpid(pid, &status, WNOHANG) == 0) {
			if (now() > end) {
				oracle_finding("a child holding mappings of %s has not exited in 20 s",
					       ifc->name);
				kill(pid, SIGKILL);
				waitpid(pid, &status, 0);
				break;
			}
			usleep(10000);
		}
		break;
	}
	case 7:
		call_begin("msync(%s map %p+%zu)", ifc->name, m->addr, m->len);
		call_end(msync(m->addr, m->len, chance(50) ? MS_SYNC : MS_INVALIDATE));
		break;
	case 8:
		call_begin("mlock(%s map %p+%zu)", ifc->name, m->addr, m->len > 1 << 20 ? 1 << 20 : m->len);
		call_end(mlock(m->addr, m->len > 1 << 20 ? 1 << 20 : m->len));
		break;
	default:
		call_begin("munmap(%s map %p+%zu)", ifc->name, m->addr, m->len);
		call_end(munmap(m->addr, m->len));
		map_forget(st, k);
		break;
	}
}

void dev_call(struct iface *ifc, struct devstate *st)
{
	int fd, r = rnd(100);

	if (st->nmap && r < 14) {
		do_mapop(ifc, st);
		return;
	}
	fd = get_fd(ifc, st);
	if (fd < 0)
		return;
	if (r < 50) {
		do_ioctl(ifc, fd, st);
	} else if (r < 62) {
		do_read(ifc, fd);
	} else if (r < 72) {
		do_write(ifc, fd);
	} else if (r < 88) {
		do_mmap(ifc, fd, st);
	} else if (r < 95) {
		do_misc(ifc, fd);
	} else {
		int k;

		for (k = 0; k < st->nfd && st->fd[k] != fd; k++)
			;
		call_begin("close(%s fd=%d) with %d mappings", ifc->name, fd, st->nmap);
		call_end(close(fd));
		st->fd[k] = st->fd[--st->nfd];
	}
}

/* Touch every mapping, so that each has its pages in place. */
void dev_touch_maps(struct devstate *st)
{
	int i;

	for (i = 0; i < st->nmap; i++)
		probe_read(st->map[i].addr, st->map[i].len > (64 << 20) ? (64 << 20) : st->map[i].len);
}

/* Pages still in place in the mappings after their device went: the
 * number of such mappings (the caller reports them). */
int dev_stale_maps(struct devstate *st, const char *why)
{
	int i, stale = 0;

	for (i = 0; i < st->nmap; i++) {
		size_t off;

		/* a private mapping may hold copies of its own */
		if (!(st->map[i].flags & MAP_SHARED))
			continue;
		for (off = 0; off < st->map[i].len && off < (64 << 20); off += pagesz) {
			unsigned long long pa = phys_of(st->map[i].addr + off);

			if (pa) {
				say("# fuzz: after %s: mapping %p+%zu (off %#llx) still reaches %#llx",
				    why, st->map[i].addr, st->map[i].len, st->map[i].off, pa);
				stale++;
				break;
			}
		}
	}
	return stale;
}

void dev_close_all(struct devstate *st)
{
	int i;

	for (i = 0; i < st->nmap; i++)
		munmap(st->map[i].addr, st->map[i].len);
	for (i = 0; i < st->nfd; i++)
		close(st->fd[i]);
	st->nmap = st->nfd = 0;
}

/*
 * A device node's sequence (seq.c): open it, map it, use the mappings and
 * the descriptor, then close and unmap (the descriptor first, and the
 * mappings touched after it, half of the time), and all of it again: what
 * the driver keeps for an open or a mapping must be gone, and made anew.
 */
void dev_chain(struct iface *ifc, struct devstate *st)
{
	int round, k, fd;

	for (round = 0; round < 2 && !stop_worker; round++) {
		dev_close_all(st);
		fd = get_fd(ifc, st);
		if (fd < 0)
			return;
		for (k = rnd(3); k >= 0; k--)
			do_mmap(ifc, fd, st);
		for (k = 3 + rnd(8); k > 0 && st->nfd; k--)
			dev_call(ifc, st);
		if (chance(50)) {
			for (k = 0; k < st->nfd; k++) {
				call_begin("close(%s fd=%d) with %d mappings", ifc->name, st->fd[k], st->nmap);
				call_end(close(st->fd[k]));
			}
			st->nfd = 0;
			for (k = 0; k < st->nmap; k++)
				touch(ifc, &st->map[k], chance(30));
		}
		dev_close_all(st);
	}
}
