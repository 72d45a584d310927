// SPDX-License-Identifier: GPL-2.0
/*
 * The control ioctls of /dev/kxr_psocN against the PSoC model of the
 * simulated I2C adapter.  Prints TAP.
 *
 *   psoc_ioctl root DEV ADDR     every command as the superuser
 *   psoc_ioctl unpriv DEV        every command after dropping to nobody
 *   psoc_ioctl gone DEV DELFILE ADDR
 *                                open, remove the client, every command
 *   psoc_ioctl noread FILE       FILE cannot be read by nobody
 *
 * The same source is built as a 32-bit program (psoc_ioctl.32), which
 * reaches the driver's compatibility entry.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#define SIM "/sys/kernel/debug/simi2c/regs"

static const struct { uint32_t word; const char *name; } cmds[] = {
	{ 0x80015000, "OPERATION get" },	{ 0x40015000, "OPERATION set" },
	{ 0x80015001, "FAN_CONFIG_1_2 get" },	{ 0x40015002, "FAN_CONFIG_1_2 set" },
	{ 0x80025003, "FAN_COMMAND_1 get" },	{ 0x40025004, "FAN_COMMAND_1 set" },
	{ 0x80025005, "RD_TEMP_1" },		{ 0x80015006, "STATUS_FANS_1_2 get" },
	{ 0x40015007, "STATUS_FANS_1_2 set" },	{ 0x80025008, "READ_FAN_SPEED_1" },
	{ 0x80205009, "MFR_ID" },		{ 0x8020500A, "STATUS_MFR_SPECIFIC" },
	{ 0x4020500B, "CLEAR_FAULTS" },		{ 0x8002500C, "BL_STATUS" },
	{ 0x4001500D, "BL_ENTER" },		{ 0x8020500E, "BL_READ" },
	{ 0x4020500F, "BL_WRITE" },		{ 0x40015010, "RESET_SELF" },
	{ 0x80205011, "BL_READ2" },		{ 0x40205012, "BL_WRITE2" },
	{ 0x40015013, "RESET_SELF2" },
};
#define NCMDS (sizeof(cmds) / sizeof(cmds[0]))

static int tap_n, failed;
static unsigned int addr;
static const char *bits = sizeof(long) == 4 ? "32-bit" : "64-bit";

static void tap(int good, const char *fmt, ...)
{
	va_list ap;

	printf("%sok %d - %s ", good ? "" : "not ", ++tap_n, bits);
	va_start(ap, fmt);
	vprintf(fmt, ap);
	va_end(ap);
	putchar('\n');
	if (!good)
		failed = 1;
}

static void simreg(const char *fmt, ...)
{
	char line[256];
	int n, fd = open(SIM, O_WRONLY);
	va_list ap;

	n = snprintf(line, sizeof(line), "0x%x ", addr);
	va_start(ap, fmt);
	n += vsnprintf(line + n, sizeof(line) - n, fmt, ap);
	va_end(ap);
	if (fd < 0 || write(fd, line, n) != n) {
		fprintf(stderr, "simreg %s: %s\n", line, strerror(errno));
		exit(1);
	}
	close(fd);
}

/* the model's view after selecting @what ("last", "0x01", ...) */
static const char *simshow(const char *what)
{
	static char buf[1024];
	int fd, n;

	simreg("%s", what);
	fd = open(SIM, O_RDONLY);
	n = fd < 0 ? -1 : read(fd, buf, sizeof(buf) - 1);
	if (fd >= 0)
		close(fd);
	buf[n > 0 ? n - 1 : 0] = 0;	/* without the line feed */
	return buf;
}

static long ioc(int fd, uint32_t word, void *arg)
{
	long r = ioctl(fd, word, arg);

	return r < 0 ? -errno : r;
}

static int all_bytes(const uint8_t *p, size_t n, uint8_t v)
{
	while (n--)
		if (*p++ != v)
			return 0;
	return 1;
}

static void run_root(int fd)
{
	uint8_t b[300];
	uint32_t w32;
	long r;

	/* register reads: preset, read, value and bytes copied */
	static const struct {
		uint32_t word; const char *preset; long want; int ncopy; const char *bytes;
	} reads[] = {
		{ 0x80015000, "0x01 80", 0x80, 1, "\x80" },
		{ 0x80015001, "0x3a 91", 0x91, 1, "\x91" },
		{ 0x80025003, "0x3b 34 12", 0x1234, 2, "\x34\x12" },
		{ 0x80025005, "0x8d 19 80", 0x8019, 2, "\x19\x80" },
		{ 0x80015006, "0x81 0c", 0x0c, 1, "\x0c" },
		{ 0x80025008, "0x90 a0 0f", 0x0fa0, 2, "\xa0\x0f" },
		{ 0x80205009, "0x99 03 41 42 43", 3, 32, "ABC" },
		{ 0x8020500A, "0x80 07", 7, 1, "\x07" },
	};
	static const struct {
		uint32_t word; uint8_t val; const char *reg; const char *want;
	} writes[] = {
		{ 0x40015000, 0x5a, "0x01", "5a" },
		{ 0x40015002, 0x33, "0x3a", "33" },
		{ 0x40015007, 0xf0, "0x81", "f0" },
	};
	unsigned int i;

	for (i = 0; i < sizeof(reads) / sizeof(reads[0]); i++) {
		simreg("%s", reads[i].preset);
		memset(b, 0x55, sizeof(b));
		r = ioc(fd, reads[i].word, b);
		tap(r == reads[i].want &&
		    !memcmp(b, reads[i].bytes, strlen(reads[i].bytes)) &&
		    all_bytes(b + strlen(reads[i].bytes), reads[i].ncopy - strlen(reads[i].bytes), 0) &&
		    all_bytes(b + reads[i].ncopy, 8, 0x55),
		    "read %08x returns %lx (got %lx) and copies %d bytes",
		    reads[i].word, reads[i].want, r, reads[i].ncopy);
	}
	for (i = 0; i < sizeof(writes) / sizeof(writes[0]); i++) {
		b[0] = writes[i].val;
		r = ioc(fd, writes[i].word, b);
		tap(r == 0 && !strcmp(simshow(writes[i].reg), writes[i].want),
		    "write %08x sets register %s to %s (ret %ld)", writes[i].word,
		    writes[i].reg, writes[i].want, r);
	}
	w32 = 0x00001234;
	r = ioc(fd, 0x40025004, &w32);
	tap(r == 0 && !strcmp(simshow("last"), "3: 3b 34 12"),
	    "FAN_COMMAND_1 set writes the word 0x1234 low byte first");

	memset(b, 0x77, sizeof(b));
	r = ioc(fd, 0x4020500B, b);
	tap(r == 0 && !strcmp(simshow("last"), "1: 03"), "CLEAR_FAULTS sends the byte 03");

	/* boot loader: closed until entered */
	b[0] = 3; b[1] = 0x11; b[2] = 0x22; b[3] = 0x33;
	r = ioc(fd, 0x4020500F, b);
	tap(r == -ENXIO, "BL_WRITE outside the boot loader: the controller refuses (%ld)", r);
	memset(b, 0x55, 4);
	r = ioc(fd, 0x8002500C, b);
	tap(r == 0 && b[0] == 0 && b[1] == 0, "BL_STATUS before enter is 0 (%ld)", r);
	b[0] = 0x99;
	r = ioc(fd, 0x4001500D, b);
	tap(r == 0 && !strcmp(simshow("last"), "1: fb"), "BL_ENTER sends the byte fb");
	memset(b, 0x55, 4);
	r = ioc(fd, 0x8002500C, b);
	tap(r == 1 && b[0] == 1 && b[1] == 0 && b[2] == 0x55,
	    "BL_STATUS after enter: 1, two bytes (1, 0)");
	memset(b, 0, sizeof(b));
	b[0] = 3; b[1] = 0x11; b[2] = 0x22; b[3] = 0x33;
	r = ioc(fd, 0x4020500F, b);
	tap(r == 5 && !strcmp(simshow("last"), "5: fc 03 11 22 33"),
	    "BL_WRITE 3,11,22,33 sends fc 03 11 22 33 and returns 5 (%ld)", r);
	memset(b, 0x55, sizeof(b));
	b[0] = 40;
	r = ioc(fd, 0x8020500E, b);
	tap(r == 3 && b[0] == 0x11 && b[1] == 0x22 && b[2] == 0x33 &&
	    all_bytes(b + 3, 37, 0) && b[40] == 0x55,
	    "BL_READ N=40 on a 3-byte answer writes 40 bytes, returns 3 (%ld)", r);
	memset(b, 0x55, sizeof(b));
	b[0] = 0;
	r = ioc(fd, 0x8020500E, b);
	tap(r == 3 && b[0] == 0 && b[1] == 0x55, "BL_READ N=0 writes nothing, returns 3");
	memset(b, 0, sizeof(b));
	b[0] = 3; b[1] = 0x11; b[2] = 0x22;
	r = ioc(fd, 0x40205012, b);
	tap(r == 4 && !strcmp(simshow("last"), "4: fc 02 11 22"),
	    "BL_WRITE2 3,11,22 sends fc 02 11 22 and returns 4 (%ld)", r);
	memset(b, 0x55, sizeof(b));
	r = ioc(fd, 0x80205011, b);
	tap(r == 2 && b[0] == 0x11 && b[1] == 0x22 && b[2] == 0x55,
	    "BL_READ2 copies exactly the 2-byte block (%ld)", r);
	memset(b, 0xa5, sizeof(b));
	b[0] = 200;
	r = ioc(fd, 0x4020500F, b);
	tap(r == 202 && !strncmp(simshow("last"), "202: fc c8 a5", 13),
	    "BL_WRITE of 200 bytes sends 202 bytes (%ld)", r);
	memset(b, 0xa5, sizeof(b));
	b[0] = 1;
	r = ioc(fd, 0x40205012, b);
	tap(r == 2 && !strcmp(simshow("last"), "2: fc 00"),
	    "BL_WRITE2 with count 1 sends fc 00 (%ld)", r);
	b[0] = 0;
	r = ioc(fd, 0x40015010, b);
	tap(r == 0 && !strcmp(simshow("last"), "1: ee"), "RESET_SELF sends ee, returns 0");
	memset(b, 0x55, 4);
	r = ioc(fd, 0x8002500C, b);
	tap(r == 0 && b[0] == 0, "the reset left the boot loader");
	b[0] = 0;
	r = ioc(fd, 0x40015013, b);
	tap(r == 1 && !strcmp(simshow("last"), "1: ee"), "RESET_SELF2 sends ee, returns 1 (%ld)", r);

	/* refusals */
	r = ioc(fd, 0x80015002, b);
	tap(r == -ENOTTY, "a read with number 2 is no command (%ld)", r);
	r = ioc(fd, 0x80015014, b);
	tap(r == -ENOTTY, "number 20 is refused (%ld)", r);
	r = ioc(fd, 0x80015100, b);
	tap(r == -ENOTTY, "type Q is refused (%ld)", r);
	simreg("0x01 80");
	r = ioc(fd, 0x80015000, NULL);
	tap(r == -EFAULT, "a read to an unmapped address fails with EFAULT (%ld)", r);
	simreg("0x3a 11");
	simshow("0x3a");
	r = ioc(fd, 0x40015002, NULL);
	tap(r == -EFAULT && !strcmp(simshow("0x3a"), "11"),
	    "a write from an unmapped address sends nothing (%ld)", r);
	{
		int f = open("/sys/kernel/debug/simi2c/fail", O_WRONLY);
		char line[32];
		int n = snprintf(line, sizeof(line), "0x%x 1", addr);

		if (f < 0 || write(f, line, n) != n)
			tap(0, "fail file");
		if (f >= 0)
			close(f);
	}
	r = ioc(fd, 0x80015000, b);
	tap(r == -ENXIO, "a bus error comes back unchanged, not retried (%ld)", r);
}

int main(int argc, char **argv)
{
	unsigned int i;
	uint8_t b[300];
	int fd;
	long r;

	if (argc < 3) {
		fprintf(stderr, "usage: %s root|unpriv|gone DEV [DELFILE] [ADDR]\n", argv[0]);
		return 2;
	}
	if (!strcmp(argv[1], "noread")) {
		if (setgid(65534) || setuid(65534))
			return 1;
		fd = open(argv[2], O_RDONLY);
		tap(fd < 0 && errno == EACCES, "nobody cannot open %s for reading", argv[2]);
		printf("1..%d\n", tap_n);
		return failed;
	}
	fd = open(argv[2], O_RDWR);
	if (fd < 0) {
		perror(argv[2]);
		return 1;
	}
	if (!strcmp(argv[1], "root") && argc == 4) {
		addr = strtoul(argv[3], NULL, 0);
		run_root(fd);
	} else if (!strcmp(argv[1], "unpriv")) {
		if (setgid(65534) || setuid(65534)) {
			perror("setuid");
			return 1;
		}
		for (i = 0; i < NCMDS; i++) {
			memset(b, 0, sizeof(b));
			r = ioc(fd, cmds[i].word, b);
			tap(r == -EPERM, "unprivileged %s: EPERM (%ld)", cmds[i].name, r);
		}
	} else if (!strcmp(argv[1], "gone") && argc == 5) {
		int d = open(argv[3], O_WRONLY);

		if (d < 0 || write(d, argv[4], strlen(argv[4])) < 0) {
			perror(argv[3]);
			return 1;
		}
		close(d);
		for (i = 0; i < NCMDS; i++) {
			memset(b, 0, sizeof(b));
			r = ioc(fd, cmds[i].word, b);
			tap(r == -EBADF, "client gone, %s: EBADF (%ld)", cmds[i].name, r);
		}
		r = ioc(fd, 0x80015100, b);
		tap(r == -EBADF, "client gone: EBADF before the type is looked at (%ld)", r);
	} else {
		fprintf(stderr, "bad arguments\n");
		return 2;
	}
	close(fd);
	printf("1..%d\n", tap_n);
	return failed;
}
