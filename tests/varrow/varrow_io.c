/*
 * varrow_io: the user side of varrowctl's character devices, for the
 * guest tests.
 *
 *   varrow_io poll DEV              "1" when DEV polls readable now, else "0"
 *   varrow_io ioctl CMD [ARG...]    a 'z' command on /dev/cpld: a command
 *                                   whose word has a direction takes its
 *                                   record as hex bytes (missing ones 0)
 *                                   and prints it after the call; any
 *                                   other takes ARG as the value and
 *                                   prints the result
 *   varrow_io rec CMD N [BYTE...]   CMD with a pointer to an N-byte record
 *                                   (hex bytes, missing ones 0), for the
 *                                   commands that copy a record their word
 *                                   does not declare; prints the record
 *   varrow_io badptr CMD            CMD with a pointer to an unmapped page
 *   varrow_io nocap CMD             CMD after giving up root
 *   varrow_io edge CMD N            CMD with an N-byte record ending at an
 *                                   unmapped page; then with N+1 bytes of
 *                                   room short by one ("0" or "E<errno>")
 *   varrow_io mmap DEV LEN [OFF]    map LEN bytes at page offset OFF, print
 *                                   the first register of the mapping
 *   varrow_io mapw DEV LEN OFF HOW AT VALUE
 *                                   map as mmap, read and write, HOW
 *                                   "shared", "private" or "private-ro";
 *                                   store VALUE at byte AT (not read-only)
 *                                   and print that word
 *   varrow_io vnode DEV IRQFILE     own a virtual node: poll, raise the MSI
 *                                   through IRQFILE, poll twice
 *   varrow_io twice DEV             open DEV twice, close the first, open
 *                                   again; prints the three results
 *   varrow_io open DEV              open DEV; "ok" or "E<errno>"
 *   varrow_io during CMD CMD2...    CMD in a child; while it sleeps in the
 *                                   kernel, each CMD2 here; prints their
 *                                   records or results and "inside" or
 *                                   "after" (the child's place by then)
 *
 * Failures print "E<errno>" and exit with status 1.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "rp_dev_io.h"

static void result(int ret)
{
	print_result(ret);
	printf("\n");
}

/* @size bytes at @buf from the hex words, call, print the record. */
static int call_rec(unsigned long cmd, unsigned int size, int nb, char **bytes)
{
	unsigned char buf[512] = { 0 };
	unsigned int i;
	int fd, ret;

	if (size > sizeof(buf))
		return 2;
	for (i = 0; i < (unsigned int)nb && i < size; i++)
		buf[i] = strtoul(bytes[i], NULL, 16);
	fd = open("/dev/cpld", O_RDWR);
	if (fd < 0)
		return fail();
	ret = ioctl(fd, cmd, buf);
	if (ret < 0)
		return fail();
	for (i = 0; i < size; i++)
		printf("%s%02x", i ? " " : "", buf[i]);
	printf("\n");
	return 0;
}

static int do_ioctl(int argc, char **argv)
{
	unsigned long cmd = strtoul(argv[2], NULL, 0);
	unsigned long arg;
	int fd;

	if (_IOC_DIR(cmd) != _IOC_NONE)
		return call_rec(cmd, _IOC_SIZE(cmd), argc - 3, argv + 3);
	arg = argc > 3 ? strtoul(argv[3], NULL, 0) : 0;
	fd = open("/dev/cpld", O_RDWR);
	if (fd < 0)
		return fail();
	result(ioctl(fd, cmd, arg));
	return 0;
}

static int do_edge(char **argv)
{
	unsigned long cmd = strtoul(argv[2], NULL, 0);
	unsigned int size = strtoul(argv[3], NULL, 0);
	long pg = sysconf(_SC_PAGESIZE);
	unsigned char *p;
	int fd = open("/dev/cpld", O_RDWR);

	if (fd < 0)
		return fail();
	p = edge_pages(pg);
	if (!p)
		return 1;
	print_result(ioctl(fd, cmd, p + pg - size) < 0 ? -1 : 0);
	printf(" ");
	result(ioctl(fd, cmd, p + pg - size + 1));
	return 0;
}

static int do_nocap(char **argv)
{
	unsigned long cmd = strtoul(argv[2], NULL, 0);
	unsigned char buf[512] = { 0 };
	int fd = open_cpld_dropped();

	if (fd < 0)
		return fail();
	result(ioctl(fd, cmd, buf));
	return 0;
}

static int do_open(const char *dev)
{
	int fd = open(dev, O_RDWR);

	if (fd < 0)
		return fail();
	printf("ok\n");
	close(fd);
	return 0;
}

int main(int argc, char **argv)
{
	if (argc < 3)
		return 2;
	if (!strcmp(argv[1], "poll"))
		return do_poll(argv[2]);
	if (!strcmp(argv[1], "ioctl"))
		return do_ioctl(argc, argv);
	if (!strcmp(argv[1], "rec") && argc > 3)
		return call_rec(strtoul(argv[2], NULL, 0),
				strtoul(argv[3], NULL, 0), argc - 4, argv + 4);
	if (!strcmp(argv[1], "edge") && argc > 3)
		return do_edge(argv);
	if (!strcmp(argv[1], "badptr"))
		return do_badptr(argv);
	if (!strcmp(argv[1], "nocap"))
		return do_nocap(argv);
	if (!strcmp(argv[1], "open"))
		return do_open(argv[2]);
	if (!strcmp(argv[1], "mmap") && argc > 3)
		return do_mmap(argc, argv);
	if (!strcmp(argv[1], "mapw") && argc > 7)
		return do_mapstore(argv);
	if (!strcmp(argv[1], "vnode") && argc > 3)
		return do_vnode(argv);
	if (!strcmp(argv[1], "twice"))
		return do_twice(argv);
	if (!strcmp(argv[1], "during") && argc > 3)
		return do_during(argc, argv);
	return 2;
}
