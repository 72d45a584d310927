/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Helpers of the user-level interrupt tests: the line that the ulldsrc
 * stand-in owns, firing it through the simulated board, and the files.
 */
#ifndef UIRQ_H
#define UIRQ_H

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#define ULLD_NEW_INSTANCE	0x2901
#define ULLD_SET_BUFSIZE	0x2902
#define ULLD_DISABLE		0x2903

#define SRC	"/sys/kernel/debug/ulldsrc/"
#define FIRE	"/sys/kernel/debug/simboard/devices/u0/irq"

/* Write a text to a control file: 0 or -errno. */
static inline int put(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY);
	int r = 0;

	if (fd < 0)
		return -errno;
	if (write(fd, text, strlen(text)) < 0)
		r = -errno;
	close(fd);
	return r;
}

static inline int get(const char *path, char *buf, size_t len)
{
	int fd = open(path, O_RDONLY);
	ssize_t n;

	buf[0] = 0;
	if (fd < 0)
		return -errno;
	n = read(fd, buf, len - 1);
	close(fd);
	if (n < 0)
		return -errno;
	buf[n] = 0;
	return 0;
}

static inline int line(void)
{
	char buf[32];

	return get(SRC "line", buf, sizeof(buf)) ? -1 : atoi(buf);
}

/* Raise the device's MSI; returns once the kernel handled it. */
static inline int fire(void)
{
	return put(FIRE, "0");
}

static inline void irq_path(char *p, size_t len, const char *file)
{
	snprintf(p, len, "/proc/irq/%d/%s", line(), file);
}

static inline int open_irq(const char *file, int flags)
{
	char p[96];
	int fd;

	irq_path(p, sizeof(p), file);
	fd = open(p, flags);
	return fd < 0 ? -errno : fd;
}

static inline void instance_name(char *name, size_t len, int instance)
{
	snprintf(name, len, "irq_sharedInter_%d_%d", line(), instance);
}

/* The wait read: 0, or -errno. */
static inline int wait_read(int fd)
{
	return read(fd, NULL, 0) < 0 ? -errno : 0;
}

static inline int xioctl(int fd, unsigned long cmd, unsigned long arg)
{
	return ioctl(fd, cmd, arg) < 0 ? -errno : 0;
}

/* 1 when poll reports the file readable within ms milliseconds. */
static inline int readable(int fd, int ms)
{
	struct pollfd p = { .fd = fd, .events = POLLIN };

	return poll(&p, 1, ms) == 1 && (p.revents & POLLIN);
}

/* How often the line's handlers ran, from /proc/interrupts. */
static inline long taken(void)
{
	FILE *f = fopen("/proc/interrupts", "r");
	char l[512], *s, *e;
	long sum = -1;
	int n = line();

	if (!f)
		return -1;
	while (fgets(l, sizeof(l), f)) {
		if (strtol(l, &s, 10) != n || *s != ':' || s == l)
			continue;
		sum = 0;
		for (s++;; s = e) {
			long v = strtol(s, &e, 10);

			if (e == s)
				break;
			sum += v;
		}
		break;
	}
	fclose(f);
	return sum;
}

#endif
