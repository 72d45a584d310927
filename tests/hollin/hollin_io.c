/*
 * hollin_io: the user side of hollinctl's character devices, for the
 * guest tests.
 *
 *   hollin_io poll DEV              "1" when DEV polls readable now, else "0"
 *   hollin_io ioctl CMD [ARG...]    a 'z' command on /dev/cpld: a command
 *                                   with data takes its record as hex bytes
 *                                   (missing ones 0) and prints it after the
 *                                   call; a command without data takes ARG
 *                                   as the value, as does any command whose
 *                                   ARG is "=VALUE"; it prints the result
 *                                   (a command whose word encodes size 0
 *                                   but that has a direction takes 8 bytes)
 *   hollin_io edge CMD              issue CMD with its record placed at the
 *                                   very end of a readable/writable page
 *                                   followed by an unmapped one, then one
 *                                   byte further; prints both results
 *                                   ("0" or "E<errno>")
 *   hollin_io badptr CMD            issue CMD with a pointer to an unmapped
 *                                   page; prints "0" or "E<errno>"
 *   hollin_io nocap CMD [ARG]       open /dev/cpld as root, give up root,
 *                                   issue CMD; prints "0" or "E<errno>"
 *   hollin_io mmap DEV LEN [OFF]    map LEN bytes at page offset OFF, print
 *                                   the first register of the mapping
 *   hollin_io mapw DEV LEN OFF HOW AT VALUE
 *                                   map as mmap, read and write, HOW
 *                                   "shared", "private" or "private-ro";
 *                                   store VALUE at byte AT (not read-only)
 *                                   and print that word
 *   hollin_io vnode DEV IRQFILE     own a virtual node: poll, raise the MSI
 *                                   through IRQFILE, poll twice; prints the
 *                                   three results
 *   hollin_io twice DEV             open DEV twice, close the first, open
 *                                   again; prints the three results
 *
 * Failures print "E<errno>" and exit with status 1.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "rp_dev_io.h"

static int do_ioctl(int argc, char **argv)
{
	unsigned long cmd = strtoul(argv[2], NULL, 0);
	unsigned int size = _IOC_SIZE(cmd), dir = _IOC_DIR(cmd), i;

	if (dir != _IOC_NONE && !size)
		size = 8;
	unsigned char buf[256] = { 0 };
	unsigned long arg;
	int fd, ret;

	fd = open("/dev/cpld", O_RDWR);
	if (fd < 0)
		return fail();
	if (dir == _IOC_NONE || (argc > 3 && argv[3][0] == '=')) {
		arg = argc > 3 ? strtoul(argv[3] + (argv[3][0] == '='), NULL, 0) : 0;
		dir = _IOC_NONE;
	} else {
		if (size > sizeof(buf))
			return 2;
		for (i = 0; i + 3 < (unsigned int)argc && i < size; i++)
			buf[i] = strtoul(argv[i + 3], NULL, 16);
		arg = (unsigned long)buf;
	}
	ret = ioctl(fd, cmd, arg);
	if (ret < 0)
		return fail();
	if (dir != _IOC_NONE) {
		for (i = 0; i < size; i++)
			printf("%s%02x", i ? " " : "", buf[i]);
		printf("\n");
	} else {
		printf("%d\n", ret);
	}
	return 0;
}

/* Two pages, the second unmapped: the record ends exactly at the hole. */
static int do_edge(char **argv)
{
	unsigned long cmd = strtoul(argv[2], NULL, 0);
	unsigned int size = _IOC_SIZE(cmd);
	long pg = sysconf(_SC_PAGESIZE);
	unsigned char *p;
	int fd = open("/dev/cpld", O_RDWR);

	if (fd < 0)
		return fail();
	p = edge_pages(pg);
	if (!p)
		return 1;
	/* operation 1 where the record has one: a valid request */
	if (size >= 4)
		p[pg - size] = 1;
	print_result(ioctl(fd, cmd, p + pg - size));
	printf(" ");
	if (size >= 4) {
		memmove(p + pg - size + 1, p + pg - size, size - 1);
		p[pg - size + 1] = 1;
	}
	print_result(ioctl(fd, cmd, p + pg - size + 1));
	printf("\n");
	return 0;
}

static int do_nocap(int argc, char **argv)
{
	unsigned long cmd = strtoul(argv[2], NULL, 0);
	unsigned long arg = argc > 3 ? strtoul(argv[3], NULL, 0) : 0;
	unsigned char buf[256] = { 0 };
	int fd = open_cpld_dropped();

	if (fd < 0)
		return fail();
	if (_IOC_DIR(cmd) != _IOC_NONE)
		arg = (unsigned long)buf;
	print_result(ioctl(fd, cmd, arg));
	printf("\n");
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
	if (!strcmp(argv[1], "edge"))
		return do_edge(argv);
	if (!strcmp(argv[1], "badptr"))
		return do_badptr(argv);
	if (!strcmp(argv[1], "nocap"))
		return do_nocap(argc, argv);
	if (!strcmp(argv[1], "mmap") && argc > 3)
		return do_mmap(argc, argv);
	if (!strcmp(argv[1], "mapw") && argc > 7)
		return do_mapstore(argv);
	if (!strcmp(argv[1], "vnode") && argc > 3)
		return do_vnode(argv);
	if (!strcmp(argv[1], "twice"))
		return do_twice(argv);
	return 2;
}
