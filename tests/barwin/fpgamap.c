// SPDX-License-Identifier: GPL-2.0
/*
 * Maps FPGA registers through /dev/tavrel/fpgaiomem for the barwin tests.
 *
 *   fpgamap map ADDR LEN [exec]  map LEN bytes at physical ADDR (PROT_EXEC
 *                                too with "exec"); prints "ok" or the errno
 *                                name; after "ok" tries to make the mapping
 *                                executable and prints "mprotect ok" or
 *                                "mprotect ERRNO"
 *   fpgamap private ADDR LEN     a private (copy-on-write) mapping: prints
 *                                "ok" (never touched) or the errno name
 *   fpgamap rdonly ADDR OFF      open the device read-only, map one page
 *                                shared and read-only, print the word at OFF
 *   fpgamap poke ADDR OFF VAL    write the 32-bit VAL at ADDR + OFF
 *   fpgamap peek ADDR OFF        print the 32-bit word at ADDR + OFF
 *   fpgamap hold ADDR LEN [fork] map and keep the mapping (with "fork", a
 *                                child keeps a copy until this process
 *                                ends); print "ready", then for each line
 *                                "r OFF" on standard input print the word
 *                                or "SIGBUS"; end at end of input
 */
#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#define DEV "/dev/tavrel/fpgaiomem"

static sigjmp_buf bus_jmp;

static void on_sigbus(int sig)
{
	siglongjmp(bus_jmp, 1);
}

static const char *errname(int e)
{
	switch (e) {
	case EPERM: return "EPERM";
	case EIO: return "EIO";
	case EACCES: return "EACCES";
	case EINVAL: return "EINVAL";
	case ENODEV: return "ENODEV";
	default: return strerror(e);
	}
}

static void *map_as(unsigned long long addr, size_t len, int prot, int flags, int mode)
{
	int fd = open(DEV, mode);
	void *p;

	if (fd < 0) {
		printf("open %s\n", errname(errno));
		exit(1);
	}
	p = mmap(NULL, len, prot, flags, fd, (off_t)addr);
	close(fd);
	return p;
}

static void *map(unsigned long long addr, size_t len, int prot)
{
	return map_as(addr, len, prot, MAP_SHARED, O_RDWR);
}

static int cmd_map(unsigned long long addr, size_t len, int exec)
{
	int prot = PROT_READ | PROT_WRITE | (exec ? PROT_EXEC : 0);
	void *p = map(addr, len, prot);

	if (p == MAP_FAILED) {
		printf("%s\n", errname(errno));
		return 0;
	}
	printf("ok\n");
	if (mprotect(p, len, PROT_READ | PROT_EXEC))
		printf("mprotect %s\n", errname(errno));
	else
		printf("mprotect ok\n");
	munmap(p, len);
	return 0;
}

static int cmd_hold(unsigned long long addr, size_t len, int do_fork)
{
	volatile uint32_t *p = map(addr, len, PROT_READ | PROT_WRITE);
	int keep[2];
	pid_t child = -1;
	char line[64];

	if (p == MAP_FAILED) {
		printf("%s\n", errname(errno));
		return 1;
	}
	if (do_fork) {
		if (pipe(keep))
			return 1;
		child = fork();
		if (child == 0) {
			char c;

			close(keep[1]);
			while (read(keep[0], &c, 1) > 0)
				;
			_exit(0);
		}
		close(keep[0]);
	}
	signal(SIGBUS, on_sigbus);
	printf("ready\n");
	fflush(stdout);
	while (fgets(line, sizeof(line), stdin)) {
		unsigned long off;

		if (sscanf(line, "r %li", &off) != 1)
			continue;
		if (sigsetjmp(bus_jmp, 1))
			printf("SIGBUS\n");
		else
			printf("0x%08x\n", p[off / 4]);
		fflush(stdout);
	}
	if (do_fork) {
		close(keep[1]);
		waitpid(child, NULL, 0);
	}
	munmap((void *)p, len);
	return 0;
}

int main(int argc, char **argv)
{
	unsigned long long addr;
	volatile uint32_t *p;

	if (argc < 4) {
		fprintf(stderr, "usage: see the source\n");
		return 2;
	}
	addr = strtoull(argv[2], NULL, 0);
	if (!strcmp(argv[1], "map"))
		return cmd_map(addr, strtoul(argv[3], NULL, 0),
			       argc > 4 && !strcmp(argv[4], "exec"));
	if (!strcmp(argv[1], "private")) {
		/* success is reported, never touched: the test wants the refusal */
		p = map_as(addr, strtoul(argv[3], NULL, 0), PROT_READ | PROT_WRITE,
			   MAP_PRIVATE, O_RDWR);
		printf("%s\n", p == MAP_FAILED ? errname(errno) : "ok");
		return 0;
	}
	if (!strcmp(argv[1], "rdonly")) {
		p = map_as(addr, 4096, PROT_READ, MAP_SHARED, O_RDONLY);
		if (p == MAP_FAILED)
			printf("%s\n", errname(errno));
		else
			printf("0x%08x\n", p[strtoul(argv[3], NULL, 0) / 4]);
		return 0;
	}
	if (!strcmp(argv[1], "hold"))
		return cmd_hold(addr, strtoul(argv[3], NULL, 0),
				argc > 4 && !strcmp(argv[4], "fork"));
	p = map(addr, 4096, PROT_READ | PROT_WRITE);
	if (p == MAP_FAILED) {
		printf("%s\n", errname(errno));
		return 1;
	}
	if (!strcmp(argv[1], "poke") && argc > 4)
		p[strtoul(argv[3], NULL, 0) / 4] = strtoul(argv[4], NULL, 0);
	else if (!strcmp(argv[1], "peek"))
		printf("0x%08x\n", p[strtoul(argv[3], NULL, 0) / 4]);
	else
		return 2;
	return 0;
}
