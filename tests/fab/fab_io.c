// SPDX-License-Identifier: GPL-2.0
/*
 * Device-file side of the fab tests: prints one line per call, the result
 * or E<errno>.
 *
 *   fab_io i2c DEV MSG...     one I2C_RDWR transfer; MSG is wAA:HEX (write
 *                             bytes to AA), rAA:N (read N bytes), with W/R
 *                             for the 10-bit address flag, or wAA:xN (N
 *                             bytes i & 0xff); prints the bytes read
 *   fab_io uio DEV OFF        mmap map 0, print the 32-bit word at OFF
 *   fab_io i2cn DEV MSG...    as i2c, then a line "sleeps N": the times
 *                             the transfer gave up the CPU (voluntary
 *                             context switches of this process)
 *   fab_io uiomap DEV PGOFF LEN [private]  mmap LEN bytes at page offset
 *                             PGOFF (shared, or private): OK or E<errno>
 *   fab_io rd FILE OFF LEN    pread: the 32-bit words read ("0x%08x ..."),
 *                             EOF for none, or E<errno>
 *   fab_io wr FILE OFF WORD...  pwrite the 32-bit words: "OK N" (bytes
 *                             taken) or E<errno>
 *   fab_io uioread DEV        open, print "open", block in read(); print
 *                             the event count it returns
 *   fab_io uiopoll DEV MS     open, print "open", poll() for an event up
 *                             to MS ms: "ready N" (the count read after
 *                             it) or "timeout"
 *   fab_io spi DEV XFER...    one SPI_IOC_MESSAGE on a spidev device; XFER
 *                             is tHEX (send bytes), xN (send N bytes
 *                             i & 0xff), rN (receive N bytes); prints OK
 *                             and the bytes received, or E<errno>
 *   fab_io spiread DEV N      one read() of N bytes on a spidev device (a
 *                             message of one receive transfer): OK and
 *                             the bytes, or E<errno>
 *   fab_io wdt DEV CMD...     open the watchdog, then per CMD: i (info),
 *                             b (boot status), s (status), tN (set timeout), pN (set
 *                             pretimeout), l (time left), k (keepalive),
 *                             T/P (get timeout/pretimeout)
 *   fab_io write FILE TEXT    write TEXT in one call
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c.h>
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <linux/watchdog.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

static int fail(void)
{
	printf("E%d\n", errno);
	return 0;
}

static int hexval(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

static int do_i2c(const char *dev, int argc, char **argv)
{
	struct i2c_msg msgs[8];
	struct i2c_rdwr_ioctl_data data = { msgs, 0 };
	int fd, i, j;

	if (argc > 8)
		return 2;
	for (i = 0; i < argc; i++) {
		char *a = argv[i], *colon = strchr(a, ':');
		struct i2c_msg *m = &msgs[i];

		if (!colon)
			return 2;
		memset(m, 0, sizeof(*m));
		m->addr = strtoul(a + 1, NULL, 16);
		if (a[0] == 'W' || a[0] == 'R')
			m->flags |= I2C_M_TEN;
		if (a[0] == 'r' || a[0] == 'R') {
			m->flags |= I2C_M_RD;
			m->len = atoi(colon + 1);
			m->buf = calloc(m->len + 1, 1);
		} else if (colon[1] == 'x') {
			m->len = atoi(colon + 2);
			m->buf = calloc(m->len + 1, 1);
			for (j = 0; j < m->len; j++)
				m->buf[j] = j;
		} else {
			const char *h = colon + 1;

			m->len = strlen(h) / 2;
			m->buf = calloc(m->len + 1, 1);
			for (j = 0; j < m->len; j++)
				m->buf[j] = hexval(h[2 * j]) << 4 | hexval(h[2 * j + 1]);
		}
	}
	data.nmsgs = argc;
	fd = open(dev, O_RDWR);
	if (fd < 0)
		return fail();
	if (ioctl(fd, I2C_RDWR, &data) < 0)
		return fail();
	printf("OK");
	for (i = 0; i < argc; i++)
		if (msgs[i].flags & I2C_M_RD) {
			printf(" ");
			for (j = 0; j < msgs[i].len; j++)
				printf("%02x", msgs[i].buf[j]);
		}
	printf("\n");
	return 0;
}

static int do_uio(const char *dev, const char *offs)
{
	unsigned long off = strtoul(offs, NULL, 0);
	volatile uint32_t *p;
	int fd = open(dev, O_RDWR);

	if (fd < 0)
		return fail();
	p = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (p == MAP_FAILED)
		return fail();
	printf("0x%08x\n", p[off / 4]);
	return 0;
}

static long sleeps(void)
{
	struct rusage ru;

	getrusage(RUSAGE_SELF, &ru);
	return ru.ru_nvcsw;
}

static int do_i2cn(const char *dev, int argc, char **argv)
{
	long before = sleeps(), after;
	int ret = do_i2c(dev, argc, argv);

	after = sleeps();
	printf("sleeps %ld\n", after - before);
	return ret;
}

static int do_uiomap(const char *dev, const char *pgoffs, const char *lens, int flags)
{
	long pg = sysconf(_SC_PAGESIZE);
	int fd = open(dev, O_RDWR);
	void *p;

	if (fd < 0)
		return fail();
	p = mmap(NULL, strtoul(lens, NULL, 0), PROT_READ | PROT_WRITE, flags,
		 fd, strtoul(pgoffs, NULL, 0) * pg);
	if (p == MAP_FAILED)
		return fail();
	printf("OK\n");
	return 0;
}

static int do_rd(const char *file, const char *offs, const char *lens)
{
	size_t len = strtoul(lens, NULL, 0), i;
	uint8_t *buf = calloc(len + 4, 1);
	int fd = open(file, O_RDONLY);
	ssize_t n;

	if (fd < 0 || !buf)
		return fail();
	n = pread(fd, buf, len, strtol(offs, NULL, 0));
	if (n < 0)
		return fail();
	if (n == 0)
		printf("EOF");
	for (i = 0; i + 4 <= (size_t)n; i += 4) {
		uint32_t w;

		memcpy(&w, buf + i, 4);
		printf("%s0x%08x", i ? " " : "", w);
	}
	printf("\n");
	return 0;
}

static int do_wr(const char *file, const char *offs, int argc, char **argv)
{
	uint32_t w[64];
	int fd = open(file, O_WRONLY), i;
	ssize_t n;

	if (argc > 64)
		return 2;
	if (fd < 0)
		return fail();
	for (i = 0; i < argc; i++)
		w[i] = strtoul(argv[i], NULL, 0);
	n = pwrite(fd, w, 4 * argc, strtol(offs, NULL, 0));
	if (n < 0)
		return fail();
	printf("OK %zd\n", n);
	return 0;
}

static int do_uioread(const char *dev)
{
	uint32_t n;
	int fd = open(dev, O_RDONLY);

	if (fd < 0)
		return fail();
	printf("open\n");
	fflush(stdout);
	if (read(fd, &n, sizeof(n)) != sizeof(n))
		return fail();
	printf("event %u\n", n);
	return 0;
}

static int do_uiopoll(const char *dev, const char *ms)
{
	struct pollfd pfd = { .events = POLLIN };
	uint32_t n;
	int r;

	pfd.fd = open(dev, O_RDONLY);
	if (pfd.fd < 0)
		return fail();
	printf("open\n");
	fflush(stdout);
	r = poll(&pfd, 1, atoi(ms));
	if (r < 0)
		return fail();
	if (r == 0) {
		printf("timeout\n");
		return 0;
	}
	if (read(pfd.fd, &n, sizeof(n)) != sizeof(n))
		return fail();
	printf("ready %u\n", n);
	return 0;
}

static int do_spi(const char *dev, int argc, char **argv)
{
	struct spi_ioc_transfer x[16];
	int fd, i, j, n;

	if (argc > 16)
		return 2;
	memset(x, 0, sizeof(x));
	for (i = 0; i < argc; i++) {
		const char *a = argv[i];
		uint8_t *b;

		switch (a[0]) {
		case 't':
			n = strlen(a + 1) / 2;
			b = calloc(n + 1, 1);
			for (j = 0; j < n; j++)
				b[j] = hexval(a[1 + 2 * j]) << 4 | hexval(a[2 + 2 * j]);
			x[i].tx_buf = (uintptr_t)b;
			break;
		case 'x':
			n = atoi(a + 1);
			b = calloc(n + 1, 1);
			for (j = 0; j < n; j++)
				b[j] = j;
			x[i].tx_buf = (uintptr_t)b;
			break;
		case 'r':
			n = atoi(a + 1);
			x[i].rx_buf = (uintptr_t)calloc(n + 1, 1);
			break;
		default:
			return 2;
		}
		x[i].len = n;
	}
	fd = open(dev, O_RDWR);
	if (fd < 0)
		return fail();
	if (ioctl(fd, SPI_IOC_MESSAGE(argc), x) < 0)
		return fail();
	printf("OK");
	for (i = 0; i < argc; i++)
		if (x[i].rx_buf) {
			const uint8_t *r = (const uint8_t *)(uintptr_t)x[i].rx_buf;

			printf(" ");
			for (j = 0; j < (int)x[i].len; j++)
				printf("%02x", r[j]);
		}
	printf("\n");
	return 0;
}

static int do_spiread(const char *dev, const char *lens)
{
	size_t len = strtoul(lens, NULL, 0);
	uint8_t *buf = calloc(len + 1, 1);
	int fd = open(dev, O_RDONLY);
	ssize_t n, i;

	if (fd < 0 || !buf)
		return fail();
	n = read(fd, buf, len);
	if (n < 0)
		return fail();
	printf("OK ");
	for (i = 0; i < n; i++)
		printf("%02x", buf[i]);
	printf("\n");
	return 0;
}

static int do_wdt(const char *dev, int argc, char **argv)
{
	struct watchdog_info info;
	int fd = open(dev, O_RDWR), i, v;

	if (fd < 0)
		return fail();
	for (i = 0; i < argc; i++) {
		const char *a = argv[i];
		int r = 0;

		v = atoi(a + 1);
		switch (a[0]) {
		case 'i':
			r = ioctl(fd, WDIOC_GETSUPPORT, &info);
			if (!r)
				printf("%s 0x%x %u\n", info.identity, info.options,
				       info.firmware_version);
			break;
		case 's':
			r = ioctl(fd, WDIOC_GETSTATUS, &v);
			if (!r)
				printf("status 0x%x\n", v);
			break;
		case 'b':
			r = ioctl(fd, WDIOC_GETBOOTSTATUS, &v);
			if (!r)
				printf("boot 0x%x\n", v);
			break;
		case 't':
			r = ioctl(fd, WDIOC_SETTIMEOUT, &v);
			break;
		case 'p':
			r = ioctl(fd, WDIOC_SETPRETIMEOUT, &v);
			break;
		case 'T':
			r = ioctl(fd, WDIOC_GETTIMEOUT, &v);
			if (!r)
				printf("timeout %d\n", v);
			break;
		case 'P':
			r = ioctl(fd, WDIOC_GETPRETIMEOUT, &v);
			if (!r)
				printf("pretimeout %d\n", v);
			break;
		case 'l':
			r = ioctl(fd, WDIOC_GETTIMELEFT, &v);
			if (!r)
				printf("left %d\n", v);
			break;
		case 'k':
			r = ioctl(fd, WDIOC_KEEPALIVE, 0);
			break;
		default:
			return 2;
		}
		if (r < 0)
			printf("%c E%d\n", a[0], errno);
	}
	close(fd);
	return 0;
}

static int do_write(const char *file, const char *text)
{
	int fd = open(file, O_WRONLY);

	if (fd < 0 || write(fd, text, strlen(text)) < 0)
		return fail();
	printf("OK\n");
	return 0;
}

int main(int argc, char **argv)
{
	if (argc < 3)
		return 2;
	if (!strcmp(argv[1], "write") && argc == 4)
		return do_write(argv[2], argv[3]);
	if (!strcmp(argv[1], "i2c"))
		return do_i2c(argv[2], argc - 3, argv + 3);
	if (!strcmp(argv[1], "uio") && argc == 4)
		return do_uio(argv[2], argv[3]);
	if (!strcmp(argv[1], "i2cn"))
		return do_i2cn(argv[2], argc - 3, argv + 3);
	if (!strcmp(argv[1], "uiomap") && argc == 5)
		return do_uiomap(argv[2], argv[3], argv[4], MAP_SHARED);
	if (!strcmp(argv[1], "uiomap") && argc == 6 && !strcmp(argv[5], "private"))
		return do_uiomap(argv[2], argv[3], argv[4], MAP_PRIVATE);
	if (!strcmp(argv[1], "rd") && argc == 5)
		return do_rd(argv[2], argv[3], argv[4]);
	if (!strcmp(argv[1], "wr") && argc >= 5)
		return do_wr(argv[2], argv[3], argc - 4, argv + 4);
	if (!strcmp(argv[1], "uioread") && argc == 3)
		return do_uioread(argv[2]);
	if (!strcmp(argv[1], "uiopoll") && argc == 4)
		return do_uiopoll(argv[2], argv[3]);
	if (!strcmp(argv[1], "spi"))
		return do_spi(argv[2], argc - 3, argv + 3);
	if (!strcmp(argv[1], "spiread") && argc == 4)
		return do_spiread(argv[2], argv[3]);
	if (!strcmp(argv[1], "wdt"))
		return do_wdt(argv[2], argc - 3, argv + 3);
	return 2;
}
