// SPDX-License-Identifier: GPL-2.0
/*
 * sysw: write a text to a file in one write() and say what came of it,
 * so that a test can tell the errors of sysfs/procfs/debugfs stores apart.
 *
 *   sysw FILE TEXT     prints "ok" (all of TEXT taken), "short N" or the
 *                      error's name ("EINVAL", "EIO", ...); exit 0 on "ok"
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	ssize_t n;
	size_t len;
	int fd;

	if (argc != 3) {
		fprintf(stderr, "usage: sysw FILE TEXT\n");
		return 2;
	}
	fd = open(argv[1], O_WRONLY);
	if (fd < 0) {
		printf("%s\n", strerrorname_np(errno));
		return 1;
	}
	len = strlen(argv[2]);
	n = write(fd, argv[2], len);
	if (n < 0) {
		printf("%s\n", strerrorname_np(errno));
		return 1;
	}
	close(fd);
	if ((size_t)n != len) {
		printf("short %zd\n", n);
		return 1;
	}
	printf("ok\n");
	return 0;
}
