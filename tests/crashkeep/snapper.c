// SPDX-License-Identifier: GPL-2.0
/*
 * snapper DIR: a crash whose core takes two file segments from a tarnvol
 * mount after the dying process has been released.
 *
 * A writer process maps DIR/snap and DIR/plain shared and fills them with
 * BEFORE words.  The victim maps both privately, reads them and dies of
 * SIGSEGV.  As soon as the victim's parent has reaped it (the collector has
 * closed the core pipe), the writer overwrites both files with AFTER words
 * through its shared mappings.  Prints, as shell assignments, the victim's
 * pid, where it had mapped both files, their length, and the two words.
 *
 * snapper info FILE: prints the snapshot counters of a tarnvol file.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include "crasher.h"
#include "tarnvol_ioctl.h"

#define PAGES		4
#define LEN		(PAGES * 4096UL)
#define BEFORE		0x4245464f52452e2eULL	/* "..EROFEB" */
#define AFTER		0x41465445522e2e2eULL	/* "...RETFA" */

static void die(const char *what)
{
	fprintf(stderr, "snapper: %s: %s\n", what, strerror(errno));
	exit(1);
}

static uint64_t *map(const char *path, int shared)
{
	int fd = open(path, shared ? O_RDWR : O_RDONLY);
	void *p;

	if (fd < 0)
		die(path);
	p = mmap(NULL, LEN, shared ? PROT_READ | PROT_WRITE : PROT_READ,
		 shared ? MAP_SHARED : MAP_PRIVATE, fd, 0);
	if (p == MAP_FAILED)
		die("mmap");
	close(fd);
	return p;
}

static void fill(uint64_t *p, uint64_t word)
{
	size_t i;

	for (i = 0; i < LEN / 8; i++)
		p[i] = word;
}

static void make_file(const char *path)
{
	int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);

	if (fd < 0 || ftruncate(fd, LEN))
		die(path);
	close(fd);
}

static int info(const char *path)
{
	struct rcow_snapshot_info i;
	int fd = open(path, O_RDONLY);

	if (fd < 0 || ioctl(fd, RCOW_IOC_GET_SNAPSHOT_INFO, &i))
		die(path);
	printf("active=%llu total=%llu\n", (unsigned long long)i.active_snapshots,
	       (unsigned long long)i.total_snapshots);
	return 0;
}

int main(int argc, char **argv)
{
	char snap[256], plain[256], c;
	int ready[2], go[2], st;
	pid_t writer, victim;

	if (argc == 3 && !strcmp(argv[1], "info"))
		return info(argv[2]);
	if (argc != 2) {
		fprintf(stderr, "usage: snapper DIR | snapper info FILE\n");
		return 2;
	}
	snprintf(snap, sizeof(snap), "%s/snap", argv[1]);
	snprintf(plain, sizeof(plain), "%s/plain", argv[1]);
	make_file(snap);
	make_file(plain);
	if (pipe(ready) || pipe(go))
		die("pipe");

	writer = fork();
	if (writer < 0)
		die("fork");
	if (writer == 0) {
		uint64_t *s = map(snap, 1), *p = map(plain, 1);

		fill(s, BEFORE);
		fill(p, BEFORE);
		if (write(ready[1], "r", 1) != 1 || read(go[0], &c, 1) != 1)
			_exit(1);
		fill(s, AFTER);
		fill(p, AFTER);
		_exit(0);
	}
	if (read(ready[0], &c, 1) != 1)
		die("writer");

	victim = fork();
	if (victim < 0)
		die("fork");
	if (victim == 0) {
		const uint64_t *s = map(snap, 0), *p = map(plain, 0);
		size_t i;

		for (i = 0; i < LEN / 8; i++)
			if (s[i] != BEFORE || p[i] != BEFORE)
				_exit(1);
		printf("victim=%d snap=%#lx plain=%#lx len=%#lx before=%#llx after=%#llx\n",
		       getpid(), (unsigned long)s, (unsigned long)p, LEN, BEFORE, AFTER);
		crash("segv");
	}
	if (waitpid(victim, &st, 0) != victim)
		die("waitpid");
	if (!WIFSIGNALED(st) || WTERMSIG(st) != SIGSEGV) {
		fprintf(stderr, "snapper: victim ended with status %#x\n", st);
		return 1;
	}
	/* The victim is gone: from here on the collector works on its own */
	if (write(go[1], "g", 1) != 1 || waitpid(writer, &st, 0) != writer || st)
		die("writer");
	printf("written=1\n");
	return 0;
}
