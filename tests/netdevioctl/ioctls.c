// SPDX-License-Identifier: GPL-2.0
/*
 * The platform's device ioctls (opaque index and words, VRF id, IPv4
 * address flush), built as a 64-bit and a 32-bit program: the same cases
 * must pass through the native and the compat ioctl path.
 *
 *   ioctls DEV           run the cases on DEV (a fresh device of a fresh
 *                        namespace without VRF id, no IPv4 address)
 *   ioctls setopq DEV N  set DEV's opaque index to N
 */
#include <errno.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#define SIOCSIFOPQINDEX_	0x8939
#define SIOCGIFOPQINDEX_	0x893a
#define SIOCSIFOPQATTR1_	0x893b
#define SIOCSIFOPQATTR2_	0x893c
#define SIOCGIFVRFID_		0x893d
#define SIOCSIFOPQATTR3_	0x893f
#define SIOCFLUSHIFADDR_	0x892a
#define PR_TAVREL_RESTRICT_	108

static const char *dev;
static int ntest, nfail;

static void tap(int okv, const char *fmt, ...)
{
	va_list ap;

	printf("%sok %d - [%d-bit] ", okv ? "" : "not ", ++ntest, (int)sizeof(long) * 8);
	va_start(ap, fmt);
	vprintf(fmt, ap);
	va_end(ap);
	printf("\n");
	fflush(stdout);
	if (!okv)
		nfail++;
}

/* ioctl CMD on an AF socket for NAME with VALUE; 0 or -errno; *out: value back */
static int req(int af, unsigned long cmd, const char *name, int value, int *out,
	       char *name_back)
{
	struct ifreq ifr;
	int s, r;

	s = socket(af, SOCK_DGRAM, 0);
	if (s < 0)
		return -1000;
	memset(&ifr, 0, sizeof(ifr));
	snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", name);
	ifr.ifr_ifindex = value;
	r = ioctl(s, cmd, &ifr) ? -errno : 0;
	if (out)
		*out = ifr.ifr_ifindex;
	if (name_back)
		memcpy(name_back, ifr.ifr_name, IFNAMSIZ);
	close(s);
	return r;
}

/* CMD on an IPv4 socket with a request pointer that reads nothing */
static int bad_request(unsigned long cmd)
{
	int s = socket(AF_INET, SOCK_DGRAM, 0), r;

	r = ioctl(s, cmd, (void *)8) ? -errno : 0;
	close(s);
	return r;
}

static int cmd4(unsigned long cmd, const char *name, int value, int *out)
{
	return req(AF_INET, cmd, name, value, out, NULL);
}

static const struct { unsigned long cmd; const char *name; } cmds[] = {
	{ SIOCSIFOPQINDEX_, "SIOCSIFOPQINDEX" },
	{ SIOCGIFOPQINDEX_, "SIOCGIFOPQINDEX" },
	{ SIOCSIFOPQATTR1_, "SIOCSIFOPQATTR1" },
	{ SIOCSIFOPQATTR2_, "SIOCSIFOPQATTR2" },
	{ SIOCGIFVRFID_, "SIOCGIFVRFID" },
	{ SIOCSIFOPQATTR3_, "SIOCSIFOPQATTR3" },
	{ SIOCFLUSHIFADDR_, "SIOCFLUSHIFADDR" },
};

/* the device's /proc/net/dev row, from behind the name */
static int devrow(char *row, size_t len)
{
	char line[512], want[32];
	FILE *f = fopen("/proc/net/dev", "r");
	int found = 0;

	snprintf(want, sizeof(want), "%s:", dev);
	while (f && fgets(line, sizeof(line), f)) {
		char *p = line;

		while (*p == ' ')
			p++;
		if (!strncmp(p, want, strlen(want))) {
			snprintf(row, len, "%s", p + strlen(want));
			row[strcspn(row, "\n")] = 0;
			found = 1;
		}
	}
	if (f)
		fclose(f);
	return found;
}

static int words(char *s, const char *seps)
{
	int n = 0;

	for (char *p = strtok(s, seps); p; p = strtok(NULL, seps))
		n++;
	return n;
}

/* The header's names and each row's fields agree in number; else the
 * first row that does not in WHY
 */
static int devfile_fields(char *why, size_t len)
{
	char line[512], copy[512];
	FILE *f = fopen("/proc/net/dev", "r");
	int names = -1, n, ln = 0, good = 1;

	snprintf(why, len, "no file");
	while (f && fgets(line, sizeof(line), f)) {
		snprintf(copy, sizeof(copy), "%s", line);
		if (++ln == 1)
			continue;
		if (ln == 2) {
			names = words(copy, " |\n");
			snprintf(why, len, "%d names", names);
			continue;
		}
		n = words(copy, " :\n");
		if (n != names) {
			line[strcspn(line, "\n")] = 0;
			snprintf(why, len, "%d names, %d fields in '%s'", names, n, line);
			good = 0;
			break;
		}
	}
	if (f)
		fclose(f);
	return good && names > 0;
}

static int ends_with(const char *s, const char *tail)
{
	size_t a = strlen(s), b = strlen(tail);

	return a >= b && !strcmp(s + a - b, tail);
}

/* IPv4 addresses whose label starts with the device's name */
static int naddrs(void)
{
	struct ifreq rq[32];
	struct ifconf ifc = { .ifc_len = sizeof(rq), .ifc_req = rq };
	int s = socket(AF_INET, SOCK_DGRAM, 0), n = 0;
	unsigned int i;
	size_t l = strlen(dev);

	if (ioctl(s, SIOCGIFCONF, &ifc) == 0)
		for (i = 0; i < ifc.ifc_len / sizeof(rq[0]); i++)
			if (!strncmp(rq[i].ifr_name, dev, l) &&
			    (rq[i].ifr_name[l] == 0 || rq[i].ifr_name[l] == ':'))
				n++;
	close(s);
	return n;
}

static int add_addr(const char *label, const char *addr)
{
	struct ifreq ifr;
	struct sockaddr_in *sin = (struct sockaddr_in *)&ifr.ifr_addr;
	int s = socket(AF_INET, SOCK_DGRAM, 0), r;

	memset(&ifr, 0, sizeof(ifr));
	snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", label);
	sin->sin_family = AF_INET;
	inet_pton(AF_INET, addr, &sin->sin_addr);
	r = ioctl(s, SIOCSIFADDR, &ifr) ? -errno : 0;
	close(s);
	return r;
}

/* run FN in a child; its exit status is the number of failed checks */
static void in_child(void (*fn)(void), const char *what)
{
	int st;
	pid_t p = fork();

	if (p == 0) {
		fn();
		exit(nfail);
	}
	waitpid(p, &st, 0);
	/* the child printed its own lines; account for them here */
	if (!WIFEXITED(st))
		tap(0, "%s: child died", what);
	else
		nfail += WEXITSTATUS(st);
}

static void restricted(void)
{
	unsigned int i;
	if (prctl(PR_TAVREL_RESTRICT_, 0, 0, 0, 0)) {
		tap(0, "restricting the task: %s", strerror(errno));
		return;
	}
	for (i = 0; i < sizeof(cmds) / sizeof(cmds[0]); i++) {
		tap(cmd4(cmds[i].cmd, dev, 1, NULL) == -EPERM,
		    "restriction bit 4: %s is refused with EPERM", cmds[i].name);
		tap(cmd4(cmds[i].cmd, "nosuchdev9", 1, NULL) == -EPERM,
		    "restriction bit 4: %s on a missing device is EPERM too", cmds[i].name);
		tap(bad_request(cmds[i].cmd) == -EPERM,
		    "restriction bit 4: %s with a request it cannot read is EPERM, not EFAULT",
		    cmds[i].name);
	}
}

static void no_cap(void)
{
	struct __user_cap_header_struct h = { .version = _LINUX_CAPABILITY_VERSION_3 };
	struct __user_cap_data_struct d[2];
	unsigned int i;

	memset(d, 0, sizeof(d));
	if (syscall(SYS_capset, &h, d)) {
		tap(0, "dropping capabilities: %s", strerror(errno));
		return;
	}
	for (i = 0; i < sizeof(cmds) / sizeof(cmds[0]); i++)
		tap(cmd4(cmds[i].cmd, dev, 1, NULL) == -EPERM,
		    "without CAP_NET_ADMIN: %s is refused with EPERM", cmds[i].name);
}

int main(int argc, char **argv)
{
	char row[512], tail[64], back[IFNAMSIZ], alias[IFNAMSIZ + 4];
	int v, i;

	if (argc == 4 && !strcmp(argv[1], "setopq")) {
		dev = argv[2];
		return cmd4(SIOCSIFOPQINDEX_, dev, atoi(argv[3]), NULL) ? 1 : 0;
	}
	if (argc != 2) {
		fprintf(stderr, "usage: ioctls DEV | ioctls setopq DEV N\n");
		return 2;
	}
	dev = argv[1];
	printf("TAP version 13\n");

	/* table: set command, value; read back through the get command or the row */
	tap(cmd4(SIOCGIFOPQINDEX_, dev, 99, &v) == 0 && v == 0,
	    "a device never given an index reads 0");
	tap(cmd4(SIOCSIFOPQINDEX_, dev, 77, &v) == 0 && v == 77,
	    "SIOCSIFOPQINDEX 77 succeeds and returns the request unchanged");
	tap(cmd4(SIOCGIFOPQINDEX_, dev, 0, &v) == 0 && v == 77, "SIOCGIFOPQINDEX reads 77");
	tap(cmd4(SIOCSIFOPQINDEX_, dev, -2, NULL) == 0 && cmd4(SIOCGIFOPQINDEX_, dev, 0, &v) == 0 &&
	    (unsigned int)v == 0xfffffffeu, "the index is a full 32-bit word");
	cmd4(SIOCSIFOPQINDEX_, dev, 77, NULL);
	snprintf(alias, sizeof(alias), "%s:3", dev);
	tap(req(AF_INET, SIOCGIFOPQINDEX_, alias, 0, &v, back) == 0 && v == 77 && !strcmp(back, alias),
	    "an alias name reaches the device and comes back whole");
	tap(cmd4(SIOCSIFOPQATTR1_, dev, 5, NULL) == 0 && cmd4(SIOCSIFOPQATTR2_, dev, 4000000000u, NULL) == 0 &&
	    cmd4(SIOCSIFOPQATTR3_, dev, 1, NULL) == 0, "the three opaque words are set");
	snprintf(tail, sizeof(tail), "%10u %3u %8u %8u", 0, 4294967295u, 5, 4000000000u);
	tap(devrow(row, sizeof(row)) && ends_with(row, tail),
	    "/proc/net/dev: compressed, VRF id -1 unsigned, opqattr1, opqattr2 ('%s')", row);
	tap(devfile_fields(row, sizeof(row)),
	    "/proc/net/dev: every row has as many fields as the header names (%s)", row);
	cmd4(SIOCSIFOPQATTR3_, dev, 0, NULL);
	tap(cmd4(SIOCGIFVRFID_, dev, 0, &v) == 0 && v == -1, "SIOCGIFVRFID of a namespace without id: -1");

	for (i = 0; i < 6; i++)
		tap(cmd4(cmds[i].cmd, "nosuchdev9", 1, NULL) == -ENODEV,
		    "%s on a missing device: ENODEV", cmds[i].name);
	tap(cmd4(0x893e, dev, 1, NULL) == -ENOTTY, "0x893e is no command: ENOTTY");
	tap(req(AF_INET6, SIOCGIFOPQINDEX_, dev, 0, &v, NULL) == 0 && v == 77,
	    "the device commands work on IPv6 sockets too");

	/* flush: by label */
	snprintf(alias, sizeof(alias), "%s:5", dev);
	tap(add_addr(alias, "10.5.0.1") == 0 && naddrs() == 1, "an address with label %s", alias);
	tap(cmd4(SIOCFLUSHIFADDR_, dev, 0, NULL) == -EADDRNOTAVAIL && naddrs() == 1,
	    "flush by the device's name when only %s exists: EADDRNOTAVAIL, nothing deleted", alias);
	tap(add_addr(dev, "10.6.0.1") == 0 && naddrs() == 2, "a second address, labelled %s", dev);
	tap(req(AF_INET6, SIOCFLUSHIFADDR_, alias, 0, NULL, NULL) == -ENOTTY && naddrs() == 2,
	    "flush on an IPv6 socket: ENOTTY");
	tap(cmd4(SIOCFLUSHIFADDR_, "nosuchdev9", 0, NULL) == -ENODEV, "flush of a missing device: ENODEV");
	tap(cmd4(SIOCFLUSHIFADDR_, alias, 0, NULL) == 0 && naddrs() == 0,
	    "flush by %s deletes every IPv4 address of the device", alias);
	tap(cmd4(SIOCFLUSHIFADDR_, dev, 0, NULL) == -EADDRNOTAVAIL, "flush with no address left: EADDRNOTAVAIL");

	fflush(stdout);
	in_child(restricted, "restricted");
	in_child(no_cap, "no capability");
	tap(cmd4(SIOCGIFOPQINDEX_, dev, 0, &v) == 0 && v == 77,
	    "refused commands changed nothing");
	printf("1..%d\n", ntest);
	return nfail ? 1 : 0;
}
