/* Helpers of the network hook tests: namespaces, the VRF id, loopback,
 * capabilities and the stand-in modules' debugfs files. */
#ifndef PLATNET_H
#define PLATNET_H

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <linux/capability.h>

/* Socket addresses from text */
static inline struct sockaddr_in sin4(const char *a, int port)
{
	struct sockaddr_in s = { .sin_family = AF_INET, .sin_port = htons(port) };

	inet_pton(AF_INET, a, &s.sin_addr);
	return s;
}

static inline struct sockaddr_in6 sin6(const char *a, int port)
{
	struct sockaddr_in6 s = { .sin6_family = AF_INET6, .sin6_port = htons(port) };

	inet_pton(AF_INET6, a, &s.sin6_addr);
	return s;
}

/* Write TEXT to PATH in one write; 0 or the errno of the write */
static inline int pn_write(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY), err = 0;

	if (fd < 0)
		return errno;
	if (write(fd, text, strlen(text)) < 0)
		err = errno;
	close(fd);
	return err;
}

/* First line of PATH that starts with PREFIX, the rest in OUT */
static inline int pn_line(const char *path, const char *prefix, char *out,
			  size_t len)
{
	char line[256];
	FILE *f = fopen(path, "r");
	int found = 0;

	if (!f)
		return 0;
	while (fgets(line, sizeof(line), f)) {
		if (!strncmp(line, prefix, strlen(prefix))) {
			snprintf(out, len, "%s", line + strlen(prefix));
			found = 1;
			break;
		}
	}
	fclose(f);
	return found;
}

/* Value after the word KEY in the line of PATH that starts with PREFIX */
static inline long long pn_field(const char *path, const char *prefix,
				 const char *key)
{
	char rest[256], *p;

	if (!pn_line(path, prefix, rest, sizeof(rest)))
		return -1000000;
	for (p = strtok(rest, " \n"); p; p = strtok(NULL, " \n"))
		if (!strcmp(p, key)) {
			p = strtok(NULL, " \n");
			return p ? strtoll(p, NULL, 0) : -1000000;
		}
	return -1000000;
}

static inline int pn_set_up(const char *ifname)
{
	struct ifreq ifr = {};
	int s = socket(AF_INET, SOCK_DGRAM, 0), ret;

	strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
	ret = ioctl(s, SIOCGIFFLAGS, &ifr);
	if (!ret) {
		ifr.ifr_flags |= IFF_UP;
		ret = ioctl(s, SIOCSIFFLAGS, &ifr);
	}
	close(s);
	return ret;
}

/* A new network namespace for the calling process, loopback up */
/* Set the MTU of device IFNAME; 0 or -1 */
static inline int pn_set_mtu(const char *ifname, int mtu)
{
	struct ifreq ifr = {};
	int s = socket(AF_INET, SOCK_DGRAM, 0), ret;

	strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
	ifr.ifr_mtu = mtu;
	ret = ioctl(s, SIOCSIFMTU, &ifr);
	close(s);
	return ret;
}

static inline int pn_netns(void)
{
	if (unshare(CLONE_NEWNET))
		return -1;
	return pn_set_up("lo");
}

static inline int pn_vrfid(int id)
{
	char buf[16];

	snprintf(buf, sizeof(buf), "%d", id);
	return pn_write("/proc/sys/net/core/vrfid", buf);
}

static inline int pn_sh(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static inline int pn_sh(const char *fmt, ...)
{
	char cmd[512];
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(cmd, sizeof(cmd), fmt, ap);
	va_end(ap);
	return system(cmd);
}

/* Drop the capabilities in MASK (bits of CAP_*) from the calling thread */
static inline int pn_drop_caps(unsigned long long mask)
{
	struct __user_cap_header_struct h = { _LINUX_CAPABILITY_VERSION_3, 0 };
	struct __user_cap_data_struct d[2];

	if (syscall(SYS_capget, &h, d))
		return -1;
	for (int i = 0; i < 2; i++) {
		__u32 m = (__u32)(mask >> (32 * i));

		d[i].effective &= ~m;
		d[i].permitted &= ~m;
		d[i].inheritable &= ~m;
	}
	return syscall(SYS_capset, &h, d);
}

#define PN_CAP(c) (1ULL << (c))

#endif
