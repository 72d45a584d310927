/*
 * pellux_io: the user side of pelluxctl's character devices, for the
 * guest tests.
 *
 *   pellux_io poll DEV              "1" when DEV polls readable now, else "0"
 *   pellux_io ioctl CMD [ARG...]    a 'z' command on /dev/cpld: a command
 *                                   with data takes its record as hex bytes
 *                                   (missing ones 0) and prints it as hex
 *                                   bytes afterwards; a command without
 *                                   data takes ARG as the value, prints 0
 *   pellux_io mmap DEV LEN [OFF]    map LEN bytes at byte offset OFF, print
 *                                   the first register of the mapping
 *   pellux_io mapw DEV LEN OFF HOW AT VALUE
 *                                   map as mmap, read and write, HOW
 *                                   "shared", "private" or "private-ro";
 *                                   store VALUE at byte AT (not read-only)
 *                                   and print that word
 *   pellux_io vnode DEV IRQFILE     own a virtual node: poll, raise the MSI
 *                                   through IRQFILE, poll twice; prints the
 *                                   three results
 *   pellux_io twice DEV             open DEV twice, close the first, open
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
	unsigned char buf[256] = { 0 };
	unsigned long arg;
	int fd, ret;

	fd = open("/dev/cpld", O_RDWR);
	if (fd < 0)
		return fail();
	if (dir == _IOC_NONE) {
		arg = argc > 3 ? strtoul(argv[3], NULL, 0) : 0;
	} else {
		if (size > sizeof(buf))
			return 2;
		/* the bytes given prefill the record, whatever the direction */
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

int main(int argc, char **argv)
{
	if (argc < 3)
		return 2;
	if (!strcmp(argv[1], "poll"))
		return do_poll(argv[2]);
	if (!strcmp(argv[1], "ioctl"))
		return do_ioctl(argc, argv);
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
