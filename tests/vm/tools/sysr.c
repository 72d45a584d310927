// SPDX-License-Identifier: GPL-2.0
/*
 * sysr: read a file in one read() and say what came of it, so that a test
 * can tell a failed sysfs/procfs/debugfs show from an empty one (busybox
 * cat retries a failed read and may show a later, successful one).
 *
 *   sysr FILE     prints what the read returned (up to 4096 bytes, as it
 *                 is) or the error's name ("ENXIO", "EIO", ...); exit 0
 *                 when the read succeeded
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	char buf[4096];
	ssize_t n;
	int fd;

	if (argc != 2) {
		fprintf(stderr, "usage: sysr FILE\n");
		return 2;
	}
	fd = open(argv[1], O_RDONLY);
	if (fd < 0) {
		printf("%s\n", strerrorname_np(errno));
		return 1;
	}
	n = read(fd, buf, sizeof(buf));
	if (n < 0) {
		printf("%s\n", strerrorname_np(errno));
		return 1;
	}
	fwrite(buf, 1, n, stdout);
	return 0;
}
