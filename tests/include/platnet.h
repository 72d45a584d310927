/* Helpers of the network hook tests: namespaces, the VRF id, loopback,
 * capabilities and the stand-in modules' debugfs files. */
#ifndef PLATNET_H
#define PLATNET_H

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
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

/* Stop a TAP-printing program: WHAT failed with errno */
static inline void pn_bail(const char *what)
{
	printf("Bail out! %s: %s\n", what, strerror(errno));
	exit(1);
}

/* Lines printed and failures of pn_tap() */
static inline int *pn_tap_count(void)
{
	static int n[2];

	return n;
}

/* One TAP line "ok N - ..." or "not ok N - ..."; returns OKV */
static inline int pn_tap(int okv, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static inline int pn_tap(int okv, const char *fmt, ...)
{
	int *n = pn_tap_count();
	va_list ap;

	printf("%sok %d - ", okv ? "" : "not ", ++n[0]);
	va_start(ap, fmt);
	vprintf(fmt, ap);
	va_end(ap);
	printf("\n");
	if (!okv)
		n[1]++;
	fflush(stdout);
	return okv;
}

/* The plan line after the last pn_tap(); the program's exit status */
static inline int pn_tap_done(void)
{
	printf("1..%d\n", pn_tap_count()[0]);
	return pn_tap_count()[1] ? 1 : 0;
}

/* The network namespace of process PID, opened; bails out when it cannot */
static inline int pn_ns_open(const char *pid)
{
	char path[64];
	int fd;

	snprintf(path, sizeof(path), "/proc/%s/ns/net", pid);
	fd = open(path, O_RDONLY);
	if (fd < 0)
		pn_bail(path);
	return fd;
}

/* The calling thread moves to the network namespace FD; bails out when it cannot */
static inline void pn_enter(int fd)
{
	if (setns(fd, CLONE_NEWNET))
		pn_bail("setns");
}

/*
 * Counter NAME of group GRP ("Tcp", "Udp", ...) of /proc/net/snmp of the
 * calling thread's namespace: the value under the name in the group's
 * second line; -1 when there is none.
 */
static inline long long pn_snmp(const char *grp, const char *name)
{
	char hdr[1024], val[1024], *hs, *vs, *h, *v;
	size_t gl = strlen(grp);
	FILE *f = fopen("/proc/net/snmp", "r");
	long long ret = -1;

	if (!f)
		return -1;
	while (fgets(hdr, sizeof(hdr), f) && fgets(val, sizeof(val), f)) {
		if (strncmp(hdr, grp, gl) || hdr[gl] != ':')
			continue;
		h = strtok_r(hdr + gl + 1, " \n", &hs);
		v = strtok_r(val + gl + 1, " \n", &vs);
		for (; h && v; h = strtok_r(NULL, " \n", &hs), v = strtok_r(NULL, " \n", &vs))
			if (!strcmp(h, name)) {
				ret = strtoll(v, NULL, 10);
				break;
			}
		break;
	}
	fclose(f);
	return ret;
}

/*
 * One sendmsg() on S of N bytes of BUF to DEST of DLEN bytes (NULL: the
 * connected peer), with one control message LEVEL/TYPE holding the LEN
 * bytes of DATA (LEN 0: none); the result of sendmsg().
 */
static inline ssize_t pn_sendmsg(int s, const void *dest, socklen_t dlen,
				 const void *buf, size_t n, int level, int type,
				 const void *data, size_t len)
{
	union {
		char buf[CMSG_SPACE(256)];
		struct cmsghdr align;
	} ctl;
	struct iovec iov = { (void *)buf, n };
	struct msghdr mh = { .msg_name = (void *)dest, .msg_namelen = dlen,
			     .msg_iov = &iov, .msg_iovlen = 1 };
	struct cmsghdr *c;

	if (len > 256) {
		errno = EINVAL;
		return -1;
	}
	if (len) {
		memset(&ctl, 0, sizeof(ctl));
		mh.msg_control = ctl.buf;
		mh.msg_controllen = CMSG_SPACE(len);
		c = CMSG_FIRSTHDR(&mh);
		c->cmsg_level = level;
		c->cmsg_type = type;
		c->cmsg_len = CMSG_LEN(len);
		memcpy(CMSG_DATA(c), data, len);
	}
	return sendmsg(s, &mh, 0);
}

/*
 * Receive one datagram on S (waiting up to 5 s) into MSG of MLEN bytes
 * (MSG NULL: the payload is dropped); the data length of its control
 * message LEVEL/TYPE in *CLEN (-1: absent) and up to CMAX bytes of that
 * data in CDATA (unless NULL).  The payload length, or -1 when nothing came.
 */
static inline int pn_recv_cmsg(int s, char *msg, size_t mlen, int level,
			       int type, int *clen, void *cdata, size_t cmax)
{
	char drop[128], cbuf[1024];
	struct iovec iov = { msg ? msg : drop, msg ? mlen : sizeof(drop) };
	struct msghdr mh = { .msg_iov = &iov, .msg_iovlen = 1,
			     .msg_control = cbuf, .msg_controllen = sizeof(cbuf) };
	struct pollfd p = { .fd = s, .events = POLLIN };
	struct cmsghdr *c;
	int n;

	*clen = -1;
	if (poll(&p, 1, 5000) != 1)
		return -1;
	n = recvmsg(s, &mh, MSG_DONTWAIT);
	for (c = CMSG_FIRSTHDR(&mh); n >= 0 && c; c = CMSG_NXTHDR(&mh, c))
		if (c->cmsg_level == level && c->cmsg_type == type) {
			*clen = c->cmsg_len - CMSG_LEN(0);
			if (cdata)
				memcpy(cdata, CMSG_DATA(c),
				       (size_t)*clen < cmax ? (size_t)*clen : cmax);
		}
	return n;
}

#endif
