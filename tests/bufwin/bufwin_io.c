/*
 * bufwin_io: the user side of /dev/bufwin, for the guest tests.
 *
 *   bufwin_io bars SLOT POS [REENUM [legacy]]
 *                                 BAR query (BAR1/BAR2 go in as 0x1111/0x2222):
 *                                 prints "BAR0 BAR1 BAR2" in hex
 *   bufwin_io setsec SLOT DEVID [PORT:POS ...]
 *                                 describe a secondary switch (unused pairs
 *                                 are port 0xff)
 *   bufwin_io clrsec SLOT | gen1 SLOT
 *   bufwin_io raw CMD             any command with a zeroed 64-byte record
 *   bufwin_io map PGOFF LEN [OFF...]
 *                                 map LEN bytes (MAP_SHARED) at page offset
 *                                 PGOFF; print the u64 at each OFF (in a
 *                                 child, "SIGBUS" when it has no page)
 *   bufwin_io poke PGOFF LEN OFF HEXBYTES
 *                                 write bytes through such a mapping
 *   bufwin_io nocap open | nocap mmap PGOFF
 *                                 give up every capability (staying uid 0),
 *                                 then open, or open first and then map
 *
 * Results: "0" or values; failures print "E<errno>" and exit with status 1.
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "chr_mmap_ioctl.h"

#define DEV "/dev/bufwin"

static int fail(void)
{
	printf("E%d\n", errno);
	exit(1);
}

static int open_dev(void)
{
	int fd = open(DEV, O_RDWR);

	if (fd < 0)
		fail();
	return fd;
}

static void drop_caps(void)
{
	struct __user_cap_header_struct h = { _LINUX_CAPABILITY_VERSION_3, 0 };
	struct __user_cap_data_struct d[2] = { 0 };

	if (syscall(SYS_capset, &h, d))
		fail();
}

static void *map(int fd, unsigned long pgoff, size_t len)
{
	void *p = mmap(NULL, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
		       (off_t)pgoff * 4096);

	if (p == MAP_FAILED)
		fail();
	return p;
}

static void peek(const volatile uint8_t *p, size_t off)
{
	pid_t pid;
	int st;

	fflush(stdout);
	pid = fork();
	if (pid == 0) {
		printf("%llx\n", (unsigned long long)*(const volatile uint64_t *)(p + off));
		fflush(stdout);
		_exit(0);
	}
	waitpid(pid, &st, 0);
	if (WIFSIGNALED(st))
		printf("%s\n", WTERMSIG(st) == SIGBUS ? "SIGBUS" : "SIGNAL");
}

int main(int argc, char **argv)
{
	const char *cmd = argc > 1 ? argv[1] : "";
	int fd, i;

	if (!strcmp(cmd, "bars") && argc >= 4) {
		struct chr_mmap_bar_info b = { 0 };
		unsigned long c = CHR_MMAP_IOC_GET_BARS;

		b.slot = strtoul(argv[2], NULL, 0);
		b.pos = strtoul(argv[3], NULL, 0);
		b.reenum = argc > 4 ? strtoul(argv[4], NULL, 0) : 0;
		b.bar1 = 0x1111;
		b.bar2 = 0x2222;
		if (argc > 5 && !strcmp(argv[5], "legacy"))
			c = CHR_MMAP_IOC_LEGACY_GET_BARS;
		fd = open_dev();
		if (ioctl(fd, c, &b))
			fail();
		printf("%llx %llx %llx\n", (unsigned long long)b.bar0,
		       (unsigned long long)b.bar1, (unsigned long long)b.bar2);
		return 0;
	}
	if (!strcmp(cmd, "setsec") && argc >= 4) {
		struct sec_pcie_slot s;

		memset(&s, 0, sizeof(s));
		for (i = 0; i < SEC_PCIE_PAIRS; i++)
			s.pair[i].port = 0xff;
		s.slot = strtoul(argv[2], NULL, 0);
		s.dev_id = strtoul(argv[3], NULL, 0);
		for (i = 4; i < argc && i - 4 < SEC_PCIE_PAIRS; i++) {
			char *colon;

			s.pair[i - 4].port = strtoul(argv[i], &colon, 0);
			s.pair[i - 4].pos = strtoul(colon + 1, NULL, 0);
		}
		fd = open_dev();
		if (ioctl(fd, CHR_MMAP_IOC_SET_SEC_SWITCH, &s))
			fail();
		printf("0\n");
		return 0;
	}
	if ((!strcmp(cmd, "clrsec") || !strcmp(cmd, "gen1")) && argc == 3) {
		uint8_t slot = strtoul(argv[2], NULL, 0);

		fd = open_dev();
		if (ioctl(fd, cmd[0] == 'c' ? CHR_MMAP_IOC_CLR_SEC_SWITCH :
			  CHR_MMAP_IOC_SET_GEN1, &slot))
			fail();
		printf("0\n");
		return 0;
	}
	if (!strcmp(cmd, "raw") && argc == 3) {
		uint8_t rec[64] = { 0 };

		fd = open_dev();
		if (ioctl(fd, strtoul(argv[2], NULL, 0), rec))
			fail();
		printf("0\n");
		return 0;
	}
	if (!strcmp(cmd, "map") && argc >= 4) {
		size_t len = strtoull(argv[3], NULL, 0);
		uint8_t *p;

		fd = open_dev();
		p = map(fd, strtoul(argv[2], NULL, 0), len);
		if (argc == 4)
			printf("0\n");
		for (i = 4; i < argc; i++)
			peek(p, strtoull(argv[i], NULL, 0));
		return 0;
	}
	if (!strcmp(cmd, "poke") && argc == 6) {
		size_t len = strtoull(argv[3], NULL, 0), off = strtoull(argv[4], NULL, 0);
		const char *hex = argv[5];
		uint8_t *p;

		fd = open_dev();
		p = map(fd, strtoul(argv[2], NULL, 0), len);
		for (i = 0; hex[2 * i] && hex[2 * i + 1]; i++)
			sscanf(hex + 2 * i, "%2hhx", &p[off + i]);
		printf("0\n");
		return 0;
	}
	if (!strcmp(cmd, "nocap") && argc >= 3) {
		if (!strcmp(argv[2], "open")) {
			drop_caps();
			fd = open_dev();
		} else {
			fd = open_dev();
			drop_caps();
			map(fd, argc > 3 ? strtoul(argv[3], NULL, 0) : 15, 4096);
		}
		printf("0\n");
		return 0;
	}
	fprintf(stderr, "usage: see the comment at the top of bufwin_io.c\n");
	return 2;
}
