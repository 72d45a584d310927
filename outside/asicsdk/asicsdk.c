// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the user-space ASIC SDK: what it does with the fwdnic
 * driver's interfaces, one step per command.
 *
 *   asicsdk PCIDIR info              open uio, map both maps, print sizes,
 *                                    the DMA address and the first words
 *   asicsdk PCIDIR compat VERSION    write the compatibility version
 *   asicsdk PCIDIR nic SLOT CMD      send an interface command (with its
 *                                    terminating zero byte)
 *   asicsdk PCIDIR wait N MS [ack]   wait for N interrupts with poll() and
 *                                    read(); "ack" unmasks after each
 *   asicsdk PCIDIR opens N           open the uio device N times, report
 *   asicsdk PCIDIR hold FIFO         open and map both maps, touch page 0
 *                                    of each, then wait for a line on FIFO
 *                                    and report what read(), poll() and
 *                                    the maps do
 *   asicsdk PCIDIR mapone N shared|private
 *                                    map one page of map N, write and read
 *                                    back its first byte; report the mmap
 *                                    result and whether the access faulted
 *   asicsdk PCIDIR mapwrite HEX      write HEX at the start of map 1
 *   asicsdk PCIDIR irqctl 0|1        mask (0) or unmask (1) the interrupt
 *
 * PCIDIR is the PCI device's sysfs directory; the uio device is the one
 * below it.  Output: "key=value" lines; exit status 0 unless a step failed.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static const char *pcidir;
static char uioname[256];

static int find_uio(void)
{
	char path[512];
	struct dirent *de;
	DIR *d;

	snprintf(path, sizeof(path), "%s/uio", pcidir);
	d = opendir(path);
	if (!d)
		return -1;
	while ((de = readdir(d)))
		if (!strncmp(de->d_name, "uio", 3)) {
			snprintf(uioname, sizeof(uioname), "%s", de->d_name);
			closedir(d);
			return 0;
		}
	closedir(d);
	return -1;
}

static long read_num(const char *fmt, int map)
{
	char path[512], buf[64] = "";
	FILE *f;

	snprintf(path, sizeof(path), fmt, uioname, map);
	f = fopen(path, "r");
	if (!f)
		return -1;
	if (!fgets(buf, sizeof(buf), f))
		buf[0] = 0;
	fclose(f);
	return strtol(buf, NULL, 0);
}

static int open_uio(void)
{
	char path[300];

	snprintf(path, sizeof(path), "/dev/%s", uioname);
	return open(path, O_RDWR);
}

static int write_file(const char *name, const void *data, size_t len)
{
	char path[512];
	ssize_t n;
	int fd;

	snprintf(path, sizeof(path), "%s/%s", pcidir, name);
	fd = open(path, O_WRONLY);
	if (fd < 0)
		return -errno;
	n = write(fd, data, len);
	n = n < 0 ? -errno : 0;
	close(fd);
	return n;
}

static int read_dma_pa(uint64_t *pa)
{
	char path[512];
	int fd, n;

	snprintf(path, sizeof(path), "%s/quessa_dma_pa", pcidir);
	fd = open(path, O_RDONLY);
	if (fd < 0)
		return -1;
	n = read(fd, pa, 8);
	close(fd);
	return n == 8 ? 0 : -1;
}

static void *map(int fd, int i, long size)
{
	void *p = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
		       (off_t)i * getpagesize());

	return p == MAP_FAILED ? NULL : p;
}

static sigjmp_buf bus_jmp;

static void on_bus(int sig)
{
	siglongjmp(bus_jmp, 1);
}

/* Read one byte; 1 when the access raised SIGBUS. */
static int touch(volatile uint8_t *p, uint8_t *val)
{
	if (sigsetjmp(bus_jmp, 1))
		return 1;
	*val = *p;
	return 0;
}

/* "NAME=0xVALUE" of the byte at @p, or "NAME=sigbus". */
static void report(const char *name, volatile uint8_t *p)
{
	uint8_t v;

	if (touch(p, &v))
		printf("%s=sigbus\n", name);
	else
		printf("%s=%#x\n", name, v);
}

static int cmd_info(void)
{
	long s0 = read_num("/sys/class/uio/%s/maps/map%d/size", 0);
	long s1 = read_num("/sys/class/uio/%s/maps/map%d/size", 1);
	uint64_t pa;
	uint32_t *m0, *m1;
	int fd = open_uio();

	if (fd < 0) {
		printf("open=%d\n", -errno);
		return 1;
	}
	printf("uio=%s\nmap0_size=%#lx\nmap1_size=%#lx\n", uioname, s0, s1);
	m0 = map(fd, 0, s0);
	m1 = map(fd, 1, s1);
	if (!m0 || !m1 || read_dma_pa(&pa)) {
		printf("map=failed\n");
		return 1;
	}
	printf("dma_pa=%#llx\nmap0_word0=%#x\nmap1_word0=%#x\n",
	       (unsigned long long)pa, m0[0], m1[0]);
	munmap(m0, s0);
	munmap(m1, s1);
	close(fd);
	return 0;
}

static int cmd_mapwrite(const char *hex)
{
	long s1 = read_num("/sys/class/uio/%s/maps/map%d/size", 1);
	int fd = open_uio(), i;
	uint8_t *m1;

	if (fd < 0 || !(m1 = map(fd, 1, s1)))
		return 1;
	for (i = 0; hex[2 * i] && hex[2 * i + 1]; i++) {
		unsigned int b;

		sscanf(hex + 2 * i, "%2x", &b);
		m1[i] = b;
	}
	munmap(m1, s1);
	close(fd);
	return 0;
}

static int cmd_wait(int n, int ms, int ack)
{
	/* the user I/O device counts events; one read may cover several */
	long base = read_num("/sys/class/uio/%s/event", 0);
	int fd = open_uio(), got = 0;
	uint32_t count = 0, one = 1;

	if (fd < 0) {
		printf("open=%d\n", -errno);
		return 1;
	}
	while (got < n) {
		struct pollfd p = { .fd = fd, .events = POLLIN };

		if (poll(&p, 1, ms) != 1)
			break;
		if (read(fd, &count, 4) != 4)
			break;
		got = (long)count - base;
		if (ack && write(fd, &one, 4) != 4) {
			printf("ack=%d\n", -errno);
			return 1;
		}
	}
	printf("events=%d\ncount=%u\n", got, count);
	close(fd);
	return got == n ? 0 : 1;
}

static int cmd_opens(int n)
{
	int i, fds[16], ok = 0, err = 0;

	for (i = 0; i < n && i < 16; i++) {
		fds[i] = open_uio();
		if (fds[i] >= 0)
			ok++;
		else
			err = errno;
	}
	printf("opened=%d\nlast_errno=%d\n", ok, err);
	for (i = 0; i < n && i < 16; i++)
		if (fds[i] >= 0)
			close(fds[i]);
	return 0;
}

static int cmd_hold(const char *fifo)
{
	long s1 = read_num("/sys/class/uio/%s/maps/map%d/size", 1);
	struct pollfd p;
	uint32_t count;
	uint8_t *m0, *m1;
	char line[16];
	FILE *f;
	int fd = open_uio();

	signal(SIGBUS, on_bus);
	if (fd < 0 || !(m0 = map(fd, 0, getpagesize())) || !(m1 = map(fd, 1, s1))) {
		printf("open_or_map=failed\n");
		return 1;
	}
	(void)*(volatile uint8_t *)m0;
	m1[0] = 0x5a;
	printf("ready=1\n");
	fflush(stdout);
	f = fopen(fifo, "r");
	if (!f || !fgets(line, sizeof(line), f))
		return 1;
	fclose(f);
	p.fd = fd;
	p.events = POLLIN;
	printf("poll=%d\n", poll(&p, 1, 0));
	printf("revents_err=%d\n", !!(p.revents & (POLLERR | POLLHUP)));
	/* no interrupt may ever come: do not wait for one */
	fcntl(fd, F_SETFL, O_NONBLOCK);
	printf("read=%d\n", read(fd, &count, 4) < 0 ? -errno : 0);
	report("page0", m1);
	report("page5", m1 + 5 * 4096);
	report("bar", m0);
	munmap(m0, getpagesize());
	munmap(m1, s1);
	close(fd);
	printf("closed=1\n");
	return 0;
}

static int cmd_mapone(int i, const char *how)
{
	int fd = open_uio(), flags = strcmp(how, "private") ? MAP_SHARED : MAP_PRIVATE;
	volatile uint8_t *p;
	uint8_t v;

	if (fd < 0) {
		printf("open=%d\n", -errno);
		return 1;
	}
	signal(SIGBUS, on_bus);
	p = mmap(NULL, getpagesize(), PROT_READ | PROT_WRITE, flags, fd,
		 (off_t)i * getpagesize());
	if (p == MAP_FAILED) {
		printf("mmap=%d\n", -errno);
		close(fd);
		return 0;
	}
	printf("mmap=0\n");
	if (sigsetjmp(bus_jmp, 1)) {
		printf("sigbus=1\n");
	} else {
		p[0] = 0xa5;
		v = p[0];
		printf("sigbus=0\nvalue=%#x\n", v);
	}
	munmap((void *)p, getpagesize());
	close(fd);
	return 0;
}

int main(int argc, char **argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: asicsdk PCIDIR COMMAND [ARGS]\n");
		return 2;
	}
	pcidir = argv[1];
	if (find_uio()) {
		printf("uio=none\n");
		return 1;
	}
	if (!strcmp(argv[2], "info"))
		return cmd_info();
	if (!strcmp(argv[2], "compat") && argc == 4)
		return write_file("sdk_kernel_compat_version", argv[3], strlen(argv[3])) ? 1 : 0;
	if (!strcmp(argv[2], "nic") && argc == 5) {
		char file[32];
		int ret;

		snprintf(file, sizeof(file), "quessa_nic%s", argv[3]);
		ret = write_file(file, argv[4], strlen(argv[4]) + 1);
		printf("result=%d\n", ret);
		return ret ? 1 : 0;
	}
	if (!strcmp(argv[2], "wait") && argc >= 5)
		return cmd_wait(atoi(argv[3]), atoi(argv[4]),
				argc > 5 && !strcmp(argv[5], "ack"));
	if (!strcmp(argv[2], "opens") && argc == 4)
		return cmd_opens(atoi(argv[3]));
	if (!strcmp(argv[2], "hold") && argc == 4)
		return cmd_hold(argv[3]);
	if (!strcmp(argv[2], "irqctl") && argc == 4) {
		uint32_t on = atoi(argv[3]);
		int fd = open_uio(), ret;

		if (fd < 0)
			return 1;
		ret = write(fd, &on, 4) == 4 ? 0 : -errno;
		printf("irqctl=%d\n", ret);
		close(fd);
		return ret ? 1 : 0;
	}
	if (!strcmp(argv[2], "mapone") && argc == 5)
		return cmd_mapone(atoi(argv[3]), argv[4]);
	if (!strcmp(argv[2], "mapwrite") && argc == 4)
		return cmd_mapwrite(argv[3]);
	fprintf(stderr, "asicsdk: bad command\n");
	return 2;
}
