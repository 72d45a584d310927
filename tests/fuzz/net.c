// SPDX-License-Identifier: GPL-2.0
/*
 * gfuzz network devices and the kernel's own additions:
 *   net:IF          device ioctls on the interface (ours 0x8939-0x893f,
 *                   0x892a; flags, MTU, address, time stamping, ethtool,
 *                   private ones), frames of any length sent through it
 *   kernel:prctl    the platform prctl options and their neighbours
 *   kernel:sockopt  socket options 100 to 106 of SOL_SOCKET, IP and IPv6
 *                   on every kind of socket, set and get, any length
 *   kernel:cmsg     sends with the metadata control messages, receives
 *                   asking for them
 *   kernel:devioctl the device ioctls on any interface name
 *   kernel:mount:T  mounts of file system T with generated options
 */
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/net_tstamp.h>
#include <linux/sockios.h>
#include <linux/tavrel_prctl.h>

#include "gfuzz.h"

static const unsigned int our_dev_ioctls[] = {
	0x8939, 0x893a, 0x893b, 0x893c, 0x893d, 0x893f, 0x892a,
};
/* ... and the kernel's, which reach a driver's own handlers */
static const unsigned int other_dev_ioctls[] = {
	SIOCGIFFLAGS, SIOCSIFFLAGS, SIOCGIFMTU, SIOCSIFMTU, SIOCGIFHWADDR, SIOCSIFHWADDR,
	SIOCGIFINDEX, SIOCETHTOOL, SIOCSHWTSTAMP, SIOCGHWTSTAMP, SIOCDEVPRIVATE,
	SIOCDEVPRIVATE + 1, SIOCDEVPRIVATE + 15, SIOCGMIIPHY, SIOCGMIIREG, SIOCSMIIREG,
	SIOCGIFTXQLEN, SIOCSIFTXQLEN, SIOCGIFMAP, SIOCSIFMAP, SIOCWANDEV, SIOCBONDINFOQUERY,
};

static const int sock_kinds[][3] = {
	{ AF_INET, SOCK_DGRAM, 0 }, { AF_INET, SOCK_STREAM, 0 }, { AF_INET, SOCK_RAW, IPPROTO_UDP },
	{ AF_INET6, SOCK_DGRAM, 0 }, { AF_INET6, SOCK_STREAM, 0 }, { AF_INET6, SOCK_RAW, IPPROTO_UDP },
	{ AF_PACKET, SOCK_RAW, 0 }, { AF_PACKET, SOCK_DGRAM, 0 }, { AF_UNIX, SOCK_DGRAM, 0 },
	{ AF_INET, SOCK_RAW, IPPROTO_ICMP },
};

static int any_socket(char *desc, size_t dl)
{
	int k = rnd(ARRAY_SIZE(sock_kinds)), fd;

	fd = socket(sock_kinds[k][0], sock_kinds[k][1] | SOCK_CLOEXEC | SOCK_NONBLOCK,
		    sock_kinds[k][2]);
	snprintf(desc, dl, "socket(%d,%d,%d)", sock_kinds[k][0], sock_kinds[k][1], sock_kinds[k][2]);
	return fd;
}

static const char *pick_ifname(const char *own)
{
	static const char *const others[] = { "lo", "", "nonexistent0", "eth0",
					      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" };

	if (own && chance(85))
		return own;
	return others[rnd(ARRAY_SIZE(others))];
}

static void dev_ioctl(const char *iface, const char *own, int ours_only)
{
	struct ifreq *ifr = good_buf(sizeof(*ifr));
	unsigned int cmd;
	const char *name = pick_ifname(own), *kind = "ifreq";
	char sdesc[64];
	void *arg = ifr;
	int fd;

	/* the kernel's own ones only on the interface under test: flags or an
	 * MTU set on another (the loopback) would change the run itself */
	if (ours_only || chance(50) || !own || strcmp(name, own))
		cmd = our_dev_ioctls[rnd(ARRAY_SIZE(our_dev_ioctls))];
	else
		cmd = other_dev_ioctls[rnd(ARRAY_SIZE(other_dev_ioctls))];
	/* deleting the loopback addresses would cut the run's own traffic */
	if (cmd == 0x892a && !strcmp(name, "lo"))
		name = own ? own : "nonexistent0";
	fill_buf(ifr, sizeof(*ifr));
	strncpy(ifr->ifr_name, name, IFNAMSIZ);
	if (chance(95))
		ifr->ifr_name[IFNAMSIZ - 1] = 0;
	switch (cmd) {
	case SIOCSIFFLAGS:
		ifr->ifr_flags = chance(70) ? IFF_UP | IFF_RUNNING : (short)pick_int();
		break;
	case SIOCSIFMTU:
		ifr->ifr_mtu = chance(50) ? 64 + rnd(10000) : (int)pick_int();
		break;
	case SIOCETHTOOL: {
		uint32_t *e = good_buf(512);

		fill_buf(e, 512);
		e[0] = chance(80) ? rnd(0x60) : (uint32_t)pick_int();
		ifr->ifr_data = chance(85) ? (void *)e : pick_ptr(64, 1, &kind);
		break;
	}
	case SIOCSHWTSTAMP:
	case SIOCGHWTSTAMP: {
		struct hwtstamp_config *c = good_buf(sizeof(*c));

		c->flags = chance(80) ? 0 : pick_int();
		c->tx_type = rnd(6);
		c->rx_filter = rnd(20);
		ifr->ifr_data = chance(85) ? (void *)c : pick_ptr(sizeof(*c), 1, &kind);
		break;
	}
	default:
		if (chance(30))
			ifr->ifr_data = pick_ptr(64, 1, &kind);
	}
	if (chance(6))
		arg = pick_ptr(sizeof(*ifr), 1, &kind);
	{
		char op[48];

		snprintf(op, sizeof(op), "ioctl:%#x", cmd);
		if (skipped(iface, op))
			return;
	}
	fd = any_socket(sdesc, sizeof(sdesc));
	if (fd < 0)
		return;
	call_begin("ioctl(%s, %#x, %s name \"%.16s\")", sdesc, cmd, kind, ifr->ifr_name);
	call_end(ioctl(fd, cmd, arg));
	close(fd);
}

static void send_frame(const char *ifname)
{
	struct sockaddr_ll sll = { .sll_family = AF_PACKET };
	size_t len = chance(70) ? 14 + rnd(1500) : pick_len();
	unsigned char *p = good_buf(len > 65536 ? 65536 : len);
	int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);

	if (fd < 0)
		return;
	if (len > 65536)
		len = 65536;
	fill_buf(p, len);
	if (len >= 14 && chance(60)) {
		memset(p, 0xff, 6);
		p[12] = chance(50) ? 0x08 : 0x81;
		p[13] = chance(50) ? 0x00 : rnd(256);
	}
	sll.sll_ifindex = if_nametoindex(ifname);
	sll.sll_protocol = htons(chance(80) ? 0x0800 : rnd(65536));
	sll.sll_halen = 6;
	call_begin("sendto(packet, %s, %zu bytes, %02x%02x)", ifname, len,
		   len > 12 ? p[12] : 0, len > 13 ? p[13] : 0);
	call_end(sendto(fd, p, len, MSG_DONTWAIT, (struct sockaddr *)&sll, sizeof(sll)));
	close(fd);
}

void net_call(struct iface *ifc)
{
	const char *ifname = ifc->name + strlen("net:");

	if (chance(60))
		dev_ioctl(ifc->name, ifname, 0);
	else
		send_frame(ifname);
}

/* ---- the kernel's own ---- */

static void do_prctl(void)
{
	static const int opts[] = {
		PR_TAVREL_EXPORT_USTIME, PR_TAVREL_SET_FAULT_NOTIFY, PR_TAVREL_GET_SYSPAGE_UADDR,
		PR_TAVREL_GET_TZ_STRING, PR_TAVREL_SET_TZ_STRING, PR_TAVREL_GET_LOG_LEVEL,
		PR_TAVREL_SET_LOG_LEVEL, PR_TAVREL_GET_CHASSIS_TYPE, PR_TAVREL_SET_CHASSIS_TYPE,
		16, 19, 100, 109, 110,
	};
	int opt = opts[rnd(ARRAY_SIZE(opts))];
	const char *kind = "int";
	unsigned long arg = chance(60) ? (unsigned long)pick_ptr(200 + rnd(16), 1, &kind) :
			    pick_int();

	if (chance(4)) {
		/* the restriction is for good: in a child of its own */
		pid_t pid;

		call_begin("fork(); prctl(PR_TAVREL_RESTRICT); prctl(%d, %s %#lx)", opt, kind, arg);
		pid = fork();
		if (!pid) {
			prctl(PR_TAVREL_RESTRICT, pick_int(), 0, 0, 0);
			prctl(opt, arg, 0, 0, 0);
			_exit(0);
		}
		if (pid > 0)
			waitpid(pid, NULL, 0);
		call_end(pid);
		return;
	}
	call_begin("prctl(%d, %s %#lx)", opt, kind, arg);
	call_end(prctl(opt, arg, pick_int(), 0, 0));
}

static void do_sockopt(void)
{
	static const struct { int level, name; } opts[] = {
		{ SOL_SOCKET, 100 }, { SOL_SOCKET, 99 }, { SOL_SOCKET, 101 },
		{ SOL_IP, 100 }, { SOL_IP, 101 }, { SOL_IP, 102 }, { SOL_IP, 103 },
		{ SOL_IP, 104 }, { SOL_IP, 105 }, { SOL_IP, 106 },
		{ SOL_IPV6, 100 }, { SOL_IPV6, 106 }, { SOL_IPV6, 101 }, { SOL_IPV6, 105 },
		{ SOL_PACKET, 100 },
	};
	int k = rnd(ARRAY_SIZE(opts)), fd, get = chance(40);
	socklen_t len = chance(60) ? (socklen_t)(int[]){ 0, 1, 2, 4, 8, 24, 88, 96, 100 }[rnd(9)] :
			(socklen_t)pick_len();
	const char *kind;
	void *p = pick_ptr(len, !get, &kind);
	char sdesc[64];

	fd = any_socket(sdesc, sizeof(sdesc));
	if (fd < 0)
		return;
	if (get) {
		socklen_t *lp = (socklen_t *)((char *)good_buf(len + 8));

		*lp = len;
		if (!strcmp(kind, "good"))
			p = (char *)lp + 8;
		if (chance(8))
			lp = pick_ptr(sizeof(*lp), 1, &kind);
		call_begin("getsockopt(%s, %d, %d, %s, %u)", sdesc, opts[k].level, opts[k].name, kind, len);
		call_end(getsockopt(fd, opts[k].level, opts[k].name, p, lp));
	} else {
		call_begin("setsockopt(%s, %d, %d, %s, %u)", sdesc, opts[k].level, opts[k].name, kind, len);
		call_end(setsockopt(fd, opts[k].level, opts[k].name, p, len));
	}
	close(fd);
}

static void do_cmsg(void)
{
	static const struct { int level, type; } cm[] = {
		{ SOL_IP, 101 }, { SOL_IP, 102 }, { SOL_IP, 103 }, { SOL_IP, 104 }, { SOL_IP, 105 },
		{ SOL_IPV6, 100 }, { SOL_IPV6, 106 }, { SOL_SOCKET, 100 },
	};
	int v6 = chance(50), fd, k = rnd(ARRAY_SIZE(cm)), n = 1 + rnd(3), i;
	size_t dlen = chance(70) ? (size_t)(int[]){ 0, 2, 4, 24, 88, 89, 96 }[rnd(7)] : pick_len() % 512;
	size_t space = 0;
	char *ctl = good_buf(2048), data[64];
	struct sockaddr_in sin = { .sin_family = AF_INET, .sin_port = htons(9),
				   .sin_addr.s_addr = htonl(INADDR_LOOPBACK) };
	struct sockaddr_in6 sin6 = { .sin6_family = AF_INET6, .sin6_port = htons(9),
				     .sin6_addr = IN6ADDR_LOOPBACK_INIT };
	struct iovec iov = { data, rnd(sizeof(data)) };
	struct msghdr msg = { .msg_iov = &iov, .msg_iovlen = 1 };
	struct cmsghdr *c;

	fd = socket(v6 ? AF_INET6 : AF_INET, (chance(70) ? SOCK_DGRAM : SOCK_RAW) | SOCK_CLOEXEC |
		    SOCK_NONBLOCK, chance(70) ? 0 : IPPROTO_UDP);
	if (fd < 0)
		return;
	msg.msg_name = v6 ? (void *)&sin6 : (void *)&sin;
	msg.msg_namelen = v6 ? sizeof(sin6) : sizeof(sin);
	memset(ctl, 0, 2048);
	msg.msg_control = ctl;
	msg.msg_controllen = 2048;
	for (c = CMSG_FIRSTHDR(&msg), i = 0; c && i < n && space + CMSG_SPACE(dlen) <= 2048;
	     i++, c = CMSG_NXTHDR(&msg, c)) {
		int kk = i ? rnd(ARRAY_SIZE(cm)) : k;

		c->cmsg_level = cm[kk].level;
		c->cmsg_type = cm[kk].type;
		c->cmsg_len = CMSG_LEN(dlen);
		fill_buf(CMSG_DATA(c), dlen);
		space += CMSG_SPACE(dlen);
	}
	msg.msg_controllen = space;
	if (chance(5) && space)
		((struct cmsghdr *)ctl)->cmsg_len += 8 + rnd(64);	/* past the buffer */
	call_begin("sendmsg(%s, %d cmsgs, first %d/%d len %zu)", v6 ? "inet6" : "inet", n,
		   cm[k].level, cm[k].type, dlen);
	call_end(sendmsg(fd, &msg, MSG_DONTWAIT));
	if (chance(50)) {
		int one = 1;

		setsockopt(fd, v6 ? SOL_IPV6 : SOL_IP, v6 ? 100 : 104, &one, sizeof(one));
		msg.msg_controllen = chance(80) ? 2048 : rnd(64);
		call_begin("recvmsg(%s, ctl %zu)", v6 ? "inet6" : "inet", (size_t)msg.msg_controllen);
		call_end(recvmsg(fd, &msg, MSG_DONTWAIT | (chance(20) ? MSG_ERRQUEUE : 0)));
	}
	close(fd);
}

static void do_mount(const char *fstype)
{
	static const char *const opts[] = {
		"size=", "nr_inodes=", "mode=", "uid=", "gid=", "size=0", "size=1k",
		"size=99999999999999999999", "size=-1", "size=10%", "size=100%", "size=12q",
		"mode=7777", "mode=abc", "nr_blocks=1", "huge=always", "", ",", "=",
	};
	char data[256] = "", dir[] = "/tmp/gfuzz-mnt";
	int i, n = rnd(4);

	for (i = 0; i < n; i++) {
		const char *o = opts[rnd(ARRAY_SIZE(opts))];
		size_t l = strlen(data);

		snprintf(data + l, sizeof(data) - l, "%s%s", i ? "," : "", o);
		if (o[strlen(o) - 1] == '=' && chance(70))
			snprintf(data + strlen(data), sizeof(data) - strlen(data), "%llu",
				 (unsigned long long)pick_int());
	}
	mkdir(dir, 0755);
	call_begin("mount(%s, \"%s\")", fstype, data);
	if (!call_end(mount("none", dir, fstype, chance(20) ? MS_RDONLY : 0, data))) {
		char f[64];
		int fd;

		snprintf(f, sizeof(f), "%s/f", dir);
		fd = open(f, O_CREAT | O_RDWR | O_CLOEXEC, 0644);
		if (fd >= 0) {
			call_begin("write(%s, 64 KiB)", f);
			call_end(write(fd, good_buf(65536), 65536));
			close(fd);
		}
		call_begin("umount(%s)", dir);
		call_end(umount2(dir, chance(20) ? MNT_DETACH : 0));
	}
}

void kernel_call(struct iface *ifc)
{
	const char *what = ifc->name + strlen("kernel:");

	if (!strcmp(what, "prctl"))
		do_prctl();
	else if (!strcmp(what, "sockopt"))
		do_sockopt();
	else if (!strcmp(what, "cmsg"))
		do_cmsg();
	else if (!strcmp(what, "devioctl"))
		dev_ioctl(ifc->name, NULL, 1);
	else if (!strncmp(what, "mount:", 6))
		do_mount(what + 6);
}
