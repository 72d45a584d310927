// SPDX-License-Identifier: GPL-2.0
/*
 * Block-device calls for the lcburn tests.
 *   vcd_io geo DEV             HDIO_GETGEO: "heads sectors cylinders start"
 *   vcd_io size DEV            BLKGETSIZE64 and BLKSSZGET: "BYTES LOGICAL"
 *   vcd_io pwrite DEV OFF LEN BYTE
 *                              write LEN bytes of BYTE at OFF with O_DIRECT;
 *                              prints "ok N" or "E<errno>"
 *   vcd_io pread DEV OFF LEN   read with O_DIRECT; "ok N SUM" (sum of bytes)
 *                              or "E<errno>"
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <linux/fs.h>
#include <linux/hdreg.h>

int main(int argc, char **argv)
{
	int fd;

	if (argc < 3) {
		fprintf(stderr, "usage: vcd_io geo|size|pwrite|pread DEV ...\n");
		return 2;
	}
	fd = open(argv[2], O_RDWR | (argc > 4 ? O_DIRECT : 0));
	if (fd < 0) {
		printf("E%d\n", errno);
		return 0;
	}
	if (!strcmp(argv[1], "geo")) {
		struct hd_geometry g;

		if (ioctl(fd, HDIO_GETGEO, &g) < 0)
			printf("E%d\n", errno);
		else
			printf("%u %u %u %lu\n", g.heads, g.sectors, g.cylinders,
			       g.start);
	} else if (!strcmp(argv[1], "size")) {
		unsigned long long bytes;
		int ssz;

		if (ioctl(fd, BLKGETSIZE64, &bytes) < 0 ||
		    ioctl(fd, BLKSSZGET, &ssz) < 0)
			printf("E%d\n", errno);
		else
			printf("%llu %d\n", bytes, ssz);
	} else if (argc >= 5) {
		off_t off = strtoll(argv[3], NULL, 0);
		size_t len = strtoul(argv[4], NULL, 0);
		unsigned char *buf;
		ssize_t n;

		if (posix_memalign((void **)&buf, 4096, len ? len : 1))
			return 1;
		if (!strcmp(argv[1], "pwrite") && argc >= 6) {
			memset(buf, strtoul(argv[5], NULL, 0), len);
			n = pwrite(fd, buf, len, off);
			if (n < 0)
				printf("E%d\n", errno);
			else
				printf("ok %zd\n", n);
		} else {
			unsigned long sum = 0;
			ssize_t i;

			n = pread(fd, buf, len, off);
			if (n < 0) {
				printf("E%d\n", errno);
			} else {
				for (i = 0; i < n; i++)
					sum += buf[i];
				printf("ok %zd %lu\n", n, sum);
			}
		}
		free(buf);
	}
	close(fd);
	return 0;
}
