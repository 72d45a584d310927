/*
 * The device-file operations that the route-processor boards' test tools
 * share: poll readiness, mapping a register window, owning a virtual node,
 * the single-open rule, and ioctls on /dev/cpld with a bad pointer, at the
 * edge of a mapping or without root.  Failures print "E<errno>" and return 1.
 */
#ifndef RP_DEV_IO_H
#define RP_DEV_IO_H

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

static int fail(void)
{
	printf("E%d\n", errno);
	return 1;
}

static int readable(int fd)
{
	struct pollfd p = { .fd = fd, .events = POLLIN };

	if (poll(&p, 1, 0) < 0)
		return -1;
	return !!(p.revents & POLLIN);
}

static int do_poll(const char *dev)
{
	int fd = open(dev, O_RDONLY);

	if (fd < 0)
		return fail();
	printf("%d\n", readable(fd));
	return 0;
}

static int do_mmap(int argc, char **argv)
{
	unsigned long long len = strtoull(argv[3], NULL, 0);
	unsigned long off = argc > 4 ? strtoul(argv[4], NULL, 0) : 0;
	volatile uint32_t *map;
	int fd = open(argv[2], O_RDWR);

	if (fd < 0)
		return fail();
	map = mmap(NULL, len, PROT_READ, MAP_SHARED, fd, off);
	if (map == MAP_FAILED)
		return fail();
	printf("0x%08x\n", map[0]);
	munmap((void *)map, len);
	return 0;
}

/*
 * mapw DEV LEN OFF HOW AT VALUE: map LEN bytes of DEV at offset OFF read
 * and write, shared or private as HOW says ("shared", "private"; and
 * "private-ro", read only, where nothing is stored), store VALUE in the
 * word at byte AT of the mapping and print what that word reads then.
 */
static int do_mapstore(char **argv)
{
	unsigned long long len = strtoull(argv[3], NULL, 0);
	unsigned long off = strtoul(argv[4], NULL, 0);
	unsigned long at = strtoul(argv[6], NULL, 0);
	uint32_t val = strtoul(argv[7], NULL, 0);
	int prot = PROT_READ | PROT_WRITE, flags = MAP_SHARED;
	volatile uint32_t *map;
	int fd = open(argv[2], O_RDWR);

	if (!strcmp(argv[5], "private")) {
		flags = MAP_PRIVATE;
	} else if (!strcmp(argv[5], "private-ro")) {
		flags = MAP_PRIVATE;
		prot = PROT_READ;
	} else if (strcmp(argv[5], "shared")) {
		return 2;
	}
	if (fd < 0)
		return fail();
	map = mmap(NULL, len, prot, flags, fd, off);
	if (map == MAP_FAILED)
		return fail();
	if (prot & PROT_WRITE)
		map[at / 4] = val;
	printf("0x%08x\n", map[at / 4]);
	munmap((void *)map, len);
	return 0;
}

static int do_vnode(char **argv)
{
	int fd = open(argv[2], O_RDONLY), irq, a, b, c;

	if (fd < 0)
		return fail();
	a = readable(fd);
	irq = open(argv[3], O_WRONLY);
	if (irq < 0 || write(irq, "0", 1) != 1)
		return fail();
	close(irq);
	b = readable(fd);
	c = readable(fd);
	printf("%d %d %d\n", a, b, c);
	return 0;
}

static int do_twice(char **argv)
{
	int a = open(argv[2], O_RDONLY), b, c, eb;

	if (a < 0)
		return fail();
	b = open(argv[2], O_RDONLY);
	eb = errno;
	close(a);
	c = open(argv[2], O_RDONLY);
	if (c < 0)
		return fail();
	if (b >= 0)
		printf("ok ok ok\n");
	else
		printf("ok E%d ok\n", eb);
	return 0;
}

/* An ioctl's outcome: "E<errno>" or its return value, without a newline. */
static inline void print_result(int ret)
{
	if (ret < 0)
		printf("E%d", errno);
	else
		printf("%d", ret);
}

/*
 * Two writable pages of which the second is unmapped, so a record placed at
 * the end of the first ends exactly at the hole; NULL after printing the
 * error.
 */
static inline unsigned char *edge_pages(long pg)
{
	unsigned char *p = mmap(NULL, 2 * pg, PROT_READ | PROT_WRITE,
				MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

	if (p == MAP_FAILED) {
		fail();
		return NULL;
	}
	munmap(p + pg, pg);
	return p;
}

/* badptr CMD: CMD on /dev/cpld with a pointer to an unmapped page. */
static inline int do_badptr(char **argv)
{
	unsigned long cmd = strtoul(argv[2], NULL, 0);
	long pg = sysconf(_SC_PAGESIZE);
	void *p;
	int fd = open("/dev/cpld", O_RDWR);

	if (fd < 0)
		return fail();
	p = mmap(NULL, pg, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (p == MAP_FAILED)
		return fail();
	munmap(p, pg);
	print_result(ioctl(fd, cmd, p));
	printf("\n");
	return 0;
}

/* /dev/cpld opened as root, then root given up (uid and gid nobody). */
static inline int open_cpld_dropped(void)
{
	int fd = open("/dev/cpld", O_RDWR);

	if (fd < 0)
		return -1;
	if (setgid(65534) || setuid(65534)) {
		close(fd);
		return -1;
	}
	return fd;
}

/* Whether process @pid sleeps in the kernel's msleep() now. */
static inline int in_msleep(pid_t pid)
{
	char path[64], w[64];
	int fd, n;

	snprintf(path, sizeof(path), "/proc/%d/wchan", (int)pid);
	fd = open(path, O_RDONLY);
	if (fd < 0)
		return 0;
	n = read(fd, w, sizeof(w) - 1);
	close(fd);
	w[n > 0 ? n : 0] = 0;
	return !strcmp(w, "msleep");
}

/*
 * during CMD CMD2...: CMD (a command without a record, argument 0) runs in
 * a child process; once the child sleeps inside it (in msleep), each CMD2
 * runs here, one with the read direction into a buffer of its size.
 * Prints each CMD2's record or result, then "inside" while the child still
 * sleeps in CMD, "after" once it has left it; then waits for the child.
 */
static inline int do_during(int argc, char **argv)
{
	unsigned long cmd = strtoul(argv[2], NULL, 0);
	int fd = open("/dev/cpld", O_RDWR), i, status;
	pid_t pid;

	if (fd < 0)
		return fail();
	pid = fork();
	if (pid < 0)
		return fail();
	if (!pid)
		_exit(ioctl(fd, cmd, 0) < 0);
	/* the child reaches its sleep: not a measure, only a wait for it */
	for (i = 0; !in_msleep(pid); i++) {
		if (i == 6000 || waitpid(pid, &status, WNOHANG) == pid) {
			printf("never-asleep\n");
			return 1;
		}
		usleep(5000);
	}
	for (i = 3; i < argc; i++) {
		unsigned long c = strtoul(argv[i], NULL, 0);
		unsigned char buf[256] = { 0 };
		unsigned int k, size = _IOC_SIZE(c);
		int ret;

		if (_IOC_DIR(c) == _IOC_NONE || size > sizeof(buf)) {
			print_result(ioctl(fd, c, 0));
		} else {
			ret = ioctl(fd, c, buf);
			if (ret < 0)
				print_result(ret);
			for (k = 0; ret >= 0 && k < size; k++)
				printf("%s%02x", k ? " " : "", buf[k]);
		}
		printf(" ");
	}
	printf("%s\n", in_msleep(pid) ? "inside" : "after");
	waitpid(pid, &status, 0);
	return 0;
}

#endif
