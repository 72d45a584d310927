// SPDX-License-Identifier: GPL-2.0
/*
 * blkwrite DEV SECTOR FILE [CHUNK]: write FILE to the block device DEV from
 * 512-byte sector SECTOR on, with O_DIRECT, in writes of CHUNK bytes
 * (default: one write), so that the driver sees exactly these blocks.
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	struct stat st;
	size_t len, chunk, done;
	off_t pos;
	void *buf;
	int in, out;

	if (argc < 4) {
		fprintf(stderr, "usage: blkwrite DEV SECTOR FILE [CHUNK]\n");
		return 2;
	}
	in = open(argv[3], O_RDONLY);
	out = open(argv[1], O_WRONLY | O_DIRECT);
	if (in < 0 || out < 0 || fstat(in, &st)) {
		perror("open");
		return 1;
	}
	len = st.st_size;
	chunk = argc > 4 ? strtoul(argv[4], NULL, 0) : len;
	if (!len || len % 512 || !chunk || chunk % 512) {
		fprintf(stderr, "sizes must be multiples of 512\n");
		return 2;
	}
	if (posix_memalign(&buf, 4096, len) || read(in, buf, len) != (ssize_t)len) {
		perror("read");
		return 1;
	}
	pos = strtoll(argv[2], NULL, 0) * 512;
	for (done = 0; done < len; done += chunk) {
		size_t n = len - done < chunk ? len - done : chunk;

		if (pwrite(out, (char *)buf + done, n, pos + done) != (ssize_t)n) {
			perror("pwrite");
			return 1;
		}
	}
	return 0;
}
