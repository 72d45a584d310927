// SPDX-License-Identifier: GPL-2.0
/*
 * gfuzz files (sysfs, debugfs, /proc): reads of odd sizes at odd offsets,
 * stores of empty, huge, signed, hex, overflowing and non-numeric text
 * (and of what the file showed, changed a little), stores from a bad
 * buffer, in pieces or past the start, polls, and the odd ioctl or mmap.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "gfuzz.h"

/* what the last read of the current file showed */
static __thread char seen[512];
static __thread char seen_of[NAME_LEN];

static int file_open(struct iface *ifc, int flags)
{
	int fd;

	call_begin("open(%s, %s)", ifc->name, (flags & O_ACCMODE) == O_RDONLY ? "r" :
		   (flags & O_ACCMODE) == O_WRONLY ? "w" : "rw");
	timer_arm(3000);
	fd = call_end(open(ifc->name, flags | O_CLOEXEC));
	timer_disarm();
	return fd;
}

static void file_read(struct iface *ifc)
{
	size_t len = chance(60) ? 4096 : pick_len();
	long long off = chance(70) ? 0 : pick_off();
	const char *kind = "good";
	char *p;
	long r;
	int fd = file_open(ifc, O_RDONLY | O_NONBLOCK);

	if (fd < 0)
		return;
	p = chance(85) ? good_buf(len) : pick_ptr(len, 0, &kind);
	call_begin("pread(%s, %s, %zu, %lld)", ifc->name, kind, len, off);
	timer_arm(3000);
	r = call_end(pread(fd, p, len, off));
	timer_disarm();
	if (r > 0 && !strcmp(kind, "good") && off == 0) {
		size_t n = MIN((size_t)r, sizeof(seen) - 1);

		memcpy(seen, p, n);
		seen[n] = 0;
		snprintf(seen_of, sizeof(seen_of), "%s", ifc->name);
		learn(p, r);
	}
	if (r > 0 && chance(30)) {
		/* and on from there, as cat would */
		call_begin("read(%s, %zu) on", ifc->name, len);
		timer_arm(3000);
		call_end(read(fd, good_buf(len), len));
		timer_disarm();
	}
	call_begin("close(%s)", ifc->name);
	call_end(close(fd));
}

static void file_write(struct iface *ifc)
{
	static __thread char text[8192 + 16];
	const char *kind = "text";
	size_t len;
	long long off = 0;
	int fd, how = rnd(10);
	char *p;

	if (denied(ifc->name, "write") || skipped(ifc->name, "write"))
		return;
	fill_text(text, sizeof(text) - 16, &len, strcmp(seen_of, ifc->name) ? NULL : seen);
	if (chance(40) && len < sizeof(text) - 1)
		text[len++] = '\n';
	text[len] = 0;
	{
		char op[80];

		snprintf(op, sizeof(op), "write:%.60s", text);
		if (skipped(ifc->name, op) || denied(ifc->name, op))
			return;
	}
	fd = file_open(ifc, O_WRONLY | O_NONBLOCK);
	if (fd < 0)
		return;
	p = good_buf(len);
	memcpy(p, text, len);
	if (how == 0) {
		p = pick_ptr(len, 0, &kind);
	} else if (how == 1) {
		off = pick_off();
	}
	call_begin("pwrite(%s, \"%.*s\"%s, %zu, %lld) [%s]", ifc->name, (int)MIN(len, 96u), text,
		   len > 96 ? "..." : "", len, off, kind);
	timer_arm(3000);
	if (how == 2 && len > 1) {
		/* in two pieces */
		if (call_end(write(fd, p, len / 2)) >= 0) {
			call_begin("write(%s, rest %zu)", ifc->name, len - len / 2);
			call_end(write(fd, p + len / 2, len - len / 2));
		}
	} else {
		call_end(pwrite(fd, p, len, off));
	}
	timer_disarm();
	call_begin("close(%s)", ifc->name);
	call_end(close(fd));
}

static void file_other(struct iface *ifc)
{
	int fd = file_open(ifc, chance(50) ? O_RDONLY : O_RDWR);
	struct pollfd pfd;
	const char *kind;
	void *p;

	if (fd < 0)
		return;
	switch (rnd(3)) {
	case 0:
		pfd = (struct pollfd){ .fd = fd, .events = POLLIN | POLLPRI | POLLERR };
		call_begin("poll(%s, 10ms)", ifc->name);
		call_end(poll(&pfd, 1, 10));
		break;
	case 1: {
		unsigned int cmd = chance(50) ? (unsigned int)pick_int() : _IOC(rnd(4), rnd(256), rnd(256), rnd(64));

		p = pick_ptr(64, 1, &kind);
		call_begin("ioctl(%s, %#x, %s)", ifc->name, cmd, kind);
		timer_arm(3000);
		call_end(ioctl(fd, cmd, p));
		timer_disarm();
		break;
	}
	default: {
		size_t len = chance(50) ? 4096 : 8192;
		long long off = chance(50) ? 0 : 4096;

		call_begin("mmap(%s, %zu, off %lld)", ifc->name, len, off);
		p = mmap(NULL, len, PROT_READ, MAP_SHARED, fd, off);
		call_end(p == MAP_FAILED ? -1 : 0);
		if (p != MAP_FAILED) {
			probe_read(p, len);
			iomem_load();
			iomem_check(ifc->name, p, len);
			munmap(p, len);
		}
	}
	}
	call_begin("close(%s)", ifc->name);
	call_end(close(fd));
}

void file_call(struct iface *ifc)
{
	int writable = ifc->mode & 0222, readable = ifc->mode & 0444, r = rnd(100);

	if (writable && (r < 55 || !readable))
		file_write(ifc);
	else if (readable && r < 95)
		file_read(ifc);
	else
		file_other(ifc);
}
