// SPDX-License-Identifier: GPL-2.0
/*
 * hog [THREADS]: a process that the OOM killer must choose (oom_score_adj
 * 1000) and that touches memory until it is killed; THREADS - 1 more
 * threads (default 2 in all) wait beside it.  Exits 1 if it ever stops
 * finding memory without being killed.
 */
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#define CHUNK (4 << 20)

static void *idle(void *arg)
{
	for (;;)
		pause();
	return arg;
}

int main(int argc, char **argv)
{
	int threads = argc > 1 ? atoi(argv[1]) : 2;
	pthread_t t;
	int fd, i;

	fd = open("/proc/self/oom_score_adj", O_WRONLY);
	if (fd < 0 || write(fd, "1000", 4) != 4)
		return 2;
	close(fd);
	for (i = 1; i < threads; i++)
		if (pthread_create(&t, NULL, idle, NULL))
			return 2;
	for (;;) {
		char *p = mmap(NULL, CHUNK, PROT_READ | PROT_WRITE,
			       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

		if (p == MAP_FAILED)
			return 1;
		memset(p, 0x5a, CHUNK);
	}
}
