// SPDX-License-Identifier: GPL-2.0
/*
 * The IAF hook table: installing and removing tables, the kernel's own
 * table at bind time, and each hook consulted where the stack calls it,
 * its answer changing the stack's decision.  Every test runs in a network
 * namespace of its own with the stand-in table module (iafhook) loaded.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/wait.h>
#include "kselftest_harness.h"
#include "platnet.h"

#define CTL "/sys/kernel/debug/iafhook/ctl"
#define STATUS "/sys/kernel/debug/iafhook/status"

#ifndef IP_TRANSPARENT
#define IP_TRANSPARENT 19
#endif
#ifndef IP_FREEBIND
#define IP_FREEBIND 15
#endif
#ifndef IPV6_TRANSPARENT
#define IPV6_TRANSPARENT 75
#endif
#ifndef IPV6_FREEBIND
#define IPV6_FREEBIND 78
#endif

static int ctl(const char *cmd)
{
	return pn_write(CTL, cmd);
}

static long long hook(const char *name, const char *field)
{
	char prefix[64];

	snprintf(prefix, sizeof(prefix), "%s ", name);
	return pn_field(STATUS, prefix, field);
}

/* errno of a bind (0 on success) */
static int try_bind(int s, const void *sa, socklen_t len)
{
	return bind(s, sa, len) ? errno : 0;
}

static int sendto4(int s, const char *a, int port, const char *msg)
{
	struct sockaddr_in d = sin4(a, port);

	return sendto(s, msg, strlen(msg), 0, (void *)&d, sizeof(d)) < 0 ? errno : 0;
}

static int intopt(int s, int level, int opt)
{
	int v = -1;
	socklen_t l = sizeof(v);

	if (getsockopt(s, level, opt, &v, &l))
		return -1;
	return v;
}

/* A UDP receiver on 0.0.0.0:PORT (or [::]:PORT) */
static int receiver(int family, int port)
{
	int s = socket(family, SOCK_DGRAM, 0);

	if (family == AF_INET) {
		struct sockaddr_in a = sin4("0.0.0.0", port);

		bind(s, (void *)&a, sizeof(a));
	} else {
		struct sockaddr_in6 a = sin6("::", port);

		bind(s, (void *)&a, sizeof(a));
	}
	return s;
}

/* The next datagram on S (bounded wait), as a string; "" when none */
static const char *next_msg(int s)
{
	static char buf[256];
	struct pollfd p = { .fd = s, .events = POLLIN };
	ssize_t n;

	buf[0] = '\0';
	if (poll(&p, 1, 5000) != 1)
		return buf;
	n = recv(s, buf, sizeof(buf) - 1, MSG_DONTWAIT);
	buf[n > 0 ? n : 0] = '\0';
	return buf;
}

/* ---- installing and removing ---- */

TEST(install_rules)
{
	pid_t pid;
	int st;

	ASSERT_EQ(0, ctl("reset"));
	/* a task without CAP_SYS_ADMIN can neither install nor remove */
	pid = fork();
	if (!pid) {
		if (pn_drop_caps(PN_CAP(CAP_SYS_ADMIN)))
			_exit(10);
		if (ctl("install a") != EPERM)
			_exit(11);
		_exit(0);
	}
	ASSERT_EQ(pid, waitpid(pid, &st, 0));
	EXPECT_EQ(0, WEXITSTATUS(st));
	EXPECT_EQ(EINVAL, ctl("install null"));
	EXPECT_EQ(EPERM, ctl("remove a"));	/* never installed */
	ASSERT_EQ(0, ctl("install a"));
	EXPECT_EQ(EPERM, ctl("install b"));	/* a stays in force */
	EXPECT_EQ(EPERM, ctl("remove b"));
	pid = fork();
	if (!pid) {
		if (pn_drop_caps(PN_CAP(CAP_SYS_ADMIN)))
			_exit(10);
		_exit(ctl("remove a") == EPERM ? 0 : 11);
	}
	ASSERT_EQ(pid, waitpid(pid, &st, 0));
	EXPECT_EQ(0, WEXITSTATUS(st));
	EXPECT_EQ(0, ctl("remove a"));
	EXPECT_EQ(EPERM, ctl("remove a"));
	EXPECT_EQ(0, ctl("install b"));
	EXPECT_EQ(0, ctl("remove b"));
}

/* ---- bind: the kernel's table and installed ones ---- */

struct bind_case {
	const char *name;
	const char *table;	/* NULL: the kernel's own */
	int vrfid;
	unsigned long long drop;	/* capabilities the binder lacks */
	int err4, err6;		/* bind of a non-local address */
	int transparent, freebind;
};

static const struct bind_case bind_cases[] = {
	{ "kernel table, vrf 16", NULL, 16, 0, 0, 0, 1, 0 },
	{ "kernel table, vrf 0", NULL, 0, 0, EADDRNOTAVAIL, EADDRNOTAVAIL, 0, 0 },
	{ "kernel table, no vrf id", NULL, -1, 0, EADDRNOTAVAIL, EADDRNOTAVAIL, 0, 0 },
	/* no capability for IP_TRANSPARENT: the address alone, not any-source sending */
	{ "kernel table, vrf 16, unprivileged", NULL, 16,
	  PN_CAP(CAP_NET_RAW) | PN_CAP(CAP_NET_ADMIN), 0, 0, 0, 1 },
	{ "table without source hooks, vrf 16", "partial", 16, 0, 0, 0, 1, 0 },
	{ "table without source hooks, vrf 0", "partial", 0, 0,
	  EADDRNOTAVAIL, EADDRNOTAVAIL, 0, 0 },
	/* table a's saddr_bind answers false by default */
	{ "table answering false, vrf 16", "a", 16, 0,
	  EADDRNOTAVAIL, EADDRNOTAVAIL, 0, 0 },
};

static int bind_child(const struct bind_case *c)
{
	struct sockaddr_in a4 = sin4("10.99.0.1", 0);
	struct sockaddr_in6 a6 = sin6("2001:db8::99", 0);
	int s4, s6;

	if (pn_netns() || (c->vrfid >= 0 && pn_vrfid(c->vrfid)))
		return 10;
	if (c->drop && pn_drop_caps(c->drop))
		return 11;
	s4 = socket(AF_INET, SOCK_DGRAM, 0);
	s6 = socket(AF_INET6, SOCK_DGRAM, 0);
	if (try_bind(s4, &a4, sizeof(a4)) != c->err4)
		return 12;
	if (try_bind(s6, &a6, sizeof(a6)) != c->err6)
		return 13;
	if (intopt(s4, IPPROTO_IP, IP_TRANSPARENT) != c->transparent ||
	    intopt(s6, IPPROTO_IP, IP_TRANSPARENT) != c->transparent)
		return 14;
	if (intopt(s4, IPPROTO_IP, IP_FREEBIND) != c->freebind)
		return 15;
	return 0;
}

TEST(bind_table)
{
	if (access("/proc/sys/net/core/vrfid", F_OK))
		SKIP(return, "no namespace VRF ids");
	for (unsigned int i = 0; i < sizeof(bind_cases) / sizeof(bind_cases[0]); i++) {
		const struct bind_case *c = &bind_cases[i];
		char cmd[64];
		pid_t pid;
		int st;

		ASSERT_EQ(0, ctl("reset"));
		if (c->table) {
			snprintf(cmd, sizeof(cmd), "install %s", c->table);
			ASSERT_EQ(0, ctl(cmd));
		}
		pid = fork();
		if (!pid)
			_exit(bind_child(c));
		ASSERT_EQ(pid, waitpid(pid, &st, 0));
		if (c->table) {
			snprintf(cmd, sizeof(cmd), "remove %s", c->table);
			EXPECT_EQ(0, ctl(cmd));
		}
		EXPECT_EQ(0, WEXITSTATUS(st)) TH_LOG("%s: step %d", c->name, WEXITSTATUS(st));
	}
}

/* An installed saddr_bind answering true for one address lets it bind */
TEST(bind_hook_answers)
{
	struct sockaddr_in a = sin4("10.99.0.2", 0), b = sin4("10.99.0.3", 0);
	int s1, s2;

	/* a namespace whose VRF id is not 16 */
	ASSERT_EQ(0, pn_netns());
	ASSERT_EQ(0, ctl("reset"));
	ASSERT_EQ(0, ctl("set saddr_bind 1 10.99.0.2"));
	ASSERT_EQ(0, ctl("install a"));
	s1 = socket(AF_INET, SOCK_DGRAM, 0);
	s2 = socket(AF_INET, SOCK_DGRAM, 0);
	EXPECT_EQ(0, try_bind(s1, &a, sizeof(a)));
	EXPECT_EQ(1, intopt(s1, IPPROTO_IP, IP_TRANSPARENT));
	EXPECT_EQ(EADDRNOTAVAIL, try_bind(s2, &b, sizeof(b)));
	EXPECT_EQ(0, intopt(s2, IPPROTO_IP, IP_TRANSPARENT));
	EXPECT_EQ(2, hook("saddr_bind", "calls"));
	EXPECT_EQ(1, hook("saddr_bind", "hits"));
	EXPECT_EQ(0, ctl("remove a"));
	/* the flag stays on the socket after the table goes */
	EXPECT_EQ(1, intopt(s1, IPPROTO_IP, IP_TRANSPARENT));
}

/*
 * Binds that fail leave the socket as it was, and the table is asked only
 * about addresses the bind has checked: a table answering yes to every
 * address, in a namespace whose VRF id is 16.
 */
struct bind_fail_case {
	const char *name;
	int family, type;
	int len;		/* address length given; 0: the full one */
	int wrong_family;	/* the address names another family */
	int in_use;		/* the port is taken already */
	int err;
	int asked;		/* saddr_bind calls */
};

static const struct bind_fail_case bind_fail_cases[] = {
	{ "IPv4 short address", AF_INET, SOCK_DGRAM, 4, 0, 0, EINVAL, 0 },
	{ "IPv4 address of another family", AF_INET, SOCK_DGRAM, 0, 1, 0, EAFNOSUPPORT, 0 },
	{ "IPv4 port in use", AF_INET, SOCK_DGRAM, 0, 0, 1, EADDRINUSE, 1 },
	{ "IPv4 TCP port in use", AF_INET, SOCK_STREAM, 0, 0, 1, EADDRINUSE, 1 },
	{ "IPv6 short address", AF_INET6, SOCK_DGRAM, 8, 0, 0, EINVAL, 0 },
	{ "IPv6 address of another family", AF_INET6, SOCK_DGRAM, 0, 1, 0, EAFNOSUPPORT, 0 },
	{ "IPv6 port in use", AF_INET6, SOCK_DGRAM, 0, 0, 1, EADDRINUSE, 1 },
	{ "raw IPv4 short address", AF_INET, SOCK_RAW, 4, 0, 0, EINVAL, 0 },
	{ "raw IPv6 short address", AF_INET6, SOCK_RAW, 8, 0, 0, EINVAL, 0 },
};

static int bind_fail_child(const struct bind_fail_case *c)
{
	struct sockaddr_in a4 = sin4("10.99.0.7", 7007);
	struct sockaddr_in6 a6 = sin6("2001:db8::77", 7007);
	void *a = c->family == AF_INET ? (void *)&a4 : (void *)&a6;
	socklen_t len = c->family == AF_INET ? sizeof(a4) : sizeof(a6);
	int proto = c->type == SOCK_RAW ? IPPROTO_UDP : 0, s, taken;
	long long calls;

	if (pn_netns() || pn_vrfid(16))
		return 10;
	if (c->in_use) {
		taken = socket(c->family, c->type, proto);
		if (try_bind(taken, a, len))
			return 11;
	}
	if (c->wrong_family)
		a4.sin_family = a6.sin6_family = c->family == AF_INET ? AF_INET6 : AF_INET;
	s = socket(c->family, c->type, proto);
	calls = hook("saddr_bind", "calls");
	if (try_bind(s, a, c->len ? (socklen_t)c->len : len) != c->err)
		return 13;
	/* read through the family's own options: a raw IPv6 socket has no
	 * IPv4 level
	 */
	if (c->family == AF_INET ?
	    intopt(s, IPPROTO_IP, IP_TRANSPARENT) != 0 || intopt(s, IPPROTO_IP, IP_FREEBIND) != 0 :
	    intopt(s, IPPROTO_IPV6, IPV6_TRANSPARENT) != 0 ||
	    intopt(s, IPPROTO_IPV6, IPV6_FREEBIND) != 0)
		return 14;
	if (hook("saddr_bind", "calls") - calls != c->asked)
		return 15;
	return 0;
}

TEST(bind_failures)
{
	ASSERT_EQ(0, ctl("reset"));
	ASSERT_EQ(0, ctl("set saddr_bind 1"));
	ASSERT_EQ(0, ctl("install a"));
	for (unsigned int i = 0; i < sizeof(bind_fail_cases) / sizeof(bind_fail_cases[0]); i++) {
		const struct bind_fail_case *c = &bind_fail_cases[i];
		pid_t pid;
		int st;

		pid = fork();
		if (!pid)
			_exit(bind_fail_child(c));
		ASSERT_EQ(pid, waitpid(pid, &st, 0));
		EXPECT_EQ(0, WEXITSTATUS(st)) TH_LOG("%s: step %d", c->name, WEXITSTATUS(st));
	}
	EXPECT_EQ(0, ctl("remove a"));
}

/* ---- IPv4 route lookups ---- */

TEST(rt_update_path)
{
	static const struct { int result; int err; } cases[] = {
		{ 1, ENETUNREACH }, { 0, 0 }, { 3, 0 }, { 2, 0 },
	};
	struct sockaddr_in d = sin4("127.0.0.2", 7);
	char cmd[64];

	ASSERT_EQ(0, pn_netns());
	for (unsigned int i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		int u = socket(AF_INET, SOCK_DGRAM, 0), t = socket(AF_INET, SOCK_STREAM, 0);
		int err;

		ASSERT_EQ(0, ctl("reset"));
		snprintf(cmd, sizeof(cmd), "set rt_update_path %d 127.0.0.2", cases[i].result);
		ASSERT_EQ(0, ctl(cmd));
		ASSERT_EQ(0, ctl("install a"));
		EXPECT_EQ(cases[i].err, sendto4(u, "127.0.0.2", 9, "x")) TH_LOG("result %d", cases[i].result);
		/* another destination is not refused */
		EXPECT_EQ(0, sendto4(u, "127.0.0.5", 9, "x"));
		err = connect(t, (void *)&d, sizeof(d)) ? errno : 0;
		/* nothing listens: a route that is kept gives a refused connection */
		EXPECT_EQ(cases[i].err ? cases[i].err : ECONNREFUSED, err) TH_LOG("result %d", cases[i].result);
		EXPECT_LE(2, hook("rt_update_path", "hits"));
		EXPECT_EQ(0, ctl("remove a"));
		/* removal restores the kernel's answer */
		EXPECT_EQ(0, sendto4(u, "127.0.0.2", 9, "x"));
		close(u);
		close(t);
	}
}

TEST(update_flow4_tag)
{
	int u;

	ASSERT_EQ(0, pn_netns());
	u = socket(AF_INET, SOCK_DGRAM, 0);
	/* tag left 0: called by the send and again by the output lookup */
	ASSERT_EQ(0, ctl("reset"));
	ASSERT_EQ(0, ctl("set update_flow4 0 127.0.0.9"));
	ASSERT_EQ(0, ctl("install a"));
	EXPECT_EQ(0, sendto4(u, "127.0.0.9", 9, "x"));
	EXPECT_EQ(2, hook("update_flow4", "hits"));
	EXPECT_EQ(1, hook("update_flow4", "ctl"));
	EXPECT_EQ(0, ctl("remove a"));
	/* tag set by the send's call: the lookup does not call again */
	ASSERT_EQ(0, ctl("reset"));
	ASSERT_EQ(0, ctl("set update_flow4 7 127.0.0.9"));
	ASSERT_EQ(0, ctl("install a"));
	EXPECT_EQ(0, sendto4(u, "127.0.0.9", 9, "x"));
	EXPECT_EQ(1, hook("update_flow4", "hits"));
	EXPECT_EQ(1, hook("update_flow4", "ctl"));
	EXPECT_EQ(0, ctl("remove a"));
}

/* A connect without a source address asks update_flow4 before it picks one */
TEST(update_flow4_connect)
{
	struct sockaddr_in d = sin4("127.0.0.9", 9);
	int u;

	ASSERT_EQ(0, pn_netns());
	u = socket(AF_INET, SOCK_DGRAM, 0);
	ASSERT_EQ(0, ctl("reset"));
	ASSERT_EQ(0, ctl("set update_flow4 0 127.0.0.9"));
	ASSERT_EQ(0, ctl("install a"));
	ASSERT_EQ(0, connect(u, (void *)&d, sizeof(d)));
	/* the connect-time call and the final lookup; none with send control */
	EXPECT_EQ(2, hook("update_flow4", "hits"));
	EXPECT_EQ(0, hook("update_flow4", "ctl"));
	EXPECT_EQ(0, ctl("remove a"));
}

/* device_check true: no path selection, so no source filled in */
TEST(device_check)
{
	struct sockaddr_in d = sin4("10.9.0.5", 9), got;
	socklen_t len = sizeof(got);
	char src[32];
	int u;

	ASSERT_EQ(0, pn_netns());
	ASSERT_EQ(0, pn_sh("ip addr add 10.8.0.1/24 dev lo && ip route add 10.9.0.0/24 dev lo"));
	ASSERT_EQ(0, ctl("reset"));
	ASSERT_EQ(0, ctl("install a"));
	u = socket(AF_INET, SOCK_DGRAM, 0);
	ASSERT_EQ(0, connect(u, (void *)&d, sizeof(d)));
	ASSERT_EQ(0, getsockname(u, (void *)&got, &len));
	inet_ntop(AF_INET, &got.sin_addr, src, sizeof(src));
	EXPECT_STRNE("0.0.0.0", src);
	EXPECT_LE(1, hook("device_check", "calls"));
	close(u);
	ASSERT_EQ(0, ctl("set device_check 1 lo"));
	u = socket(AF_INET, SOCK_DGRAM, 0);
	ASSERT_EQ(0, connect(u, (void *)&d, sizeof(d)));
	len = sizeof(got);
	ASSERT_EQ(0, getsockname(u, (void *)&got, &len));
	inet_ntop(AF_INET, &got.sin_addr, src, sizeof(src));
	EXPECT_STREQ("0.0.0.0", src);
	EXPECT_LE(1, hook("device_check", "hits"));
	EXPECT_EQ(0, ctl("remove a"));
	close(u);
}

/* ---- taking packets: local delivery, reassembly, transmit ---- */

struct take_case {
	const char *hook;
	int family;
	const char *dst;
	int fragment;	/* IPv6 datagram sent in fragments */
	int result;
};

static const struct take_case take_cases[] = {
	{ "dev_reroute", AF_INET, "127.0.0.4", 0, 0 },
	{ "dev_reroute", AF_INET, "127.0.0.4", 0, 7 },
	{ "dev_queue_xmit", AF_INET, "127.0.0.4", 0, 0 },
	{ "dev_queue_xmit", AF_INET6, "::1", 0, 0 },
	{ "dev_reroute", AF_INET6, "::1", 1, 0 },
};

/* A datagram to DST (fragmented when asked) */
static int send_to(int family, const char *dst, int port, const char *msg, int fragment)
{
	static char big[4000];
	int s = socket(family, SOCK_DGRAM, 0), err;

	if (family == AF_INET) {
		struct sockaddr_in d = sin4(dst, port);

		err = sendto(s, msg, strlen(msg), 0, (void *)&d, sizeof(d)) < 0 ? errno : 0;
	} else {
		struct sockaddr_in6 d = sin6(dst, port);
		int mtu = 1280;

		if (fragment) {
			setsockopt(s, IPPROTO_IPV6, IPV6_MTU, &mtu, sizeof(mtu));
			memset(big, 'f', sizeof(big) - 1);
			msg = big;
		}
		err = sendto(s, msg, strlen(msg), 0, (void *)&d, sizeof(d)) < 0 ? errno : 0;
	}
	close(s);
	return err;
}

TEST(take_packets)
{
	ASSERT_EQ(0, pn_netns());
	/* the fragmented case: above the loopback's MTU a datagram leaves in fragments */
	ASSERT_EQ(0, pn_set_mtu("lo", 1280));
	for (unsigned int i = 0; i < sizeof(take_cases) / sizeof(take_cases[0]); i++) {
		const struct take_case *c = &take_cases[i];
		const char *other = c->family == AF_INET ? "127.0.0.1" : "::1";
		int r = receiver(c->family, 4000 + i), port = 4000 + i;
		char cmd[96];

		ASSERT_EQ(0, ctl("reset"));
		snprintf(cmd, sizeof(cmd), "set %s %d %s", c->hook, c->result, c->dst);
		ASSERT_EQ(0, ctl(cmd));
		ASSERT_EQ(0, ctl("install a"));
		/* the taken datagram: the send reports success */
		EXPECT_EQ(0, send_to(c->family, c->dst, port, "taken", c->fragment));
		EXPECT_EQ(1, hook(c->hook, "hits")) TH_LOG("case %u", i);
		ASSERT_EQ(0, ctl("reset"));	/* answers back to 2: nothing taken */
		EXPECT_EQ(0, send_to(c->family, other, port, "kept", 0));
		/* the first datagram that arrives is the second one sent */
		EXPECT_STREQ("kept", next_msg(r)) TH_LOG("case %u", i);
		EXPECT_EQ(0, ctl("remove a"));
		close(r);
	}
}

/* IPv6 datagrams that were not fragmented do not pass the reassembly hook */
TEST(reroute_v6_unfragmented)
{
	int r;

	ASSERT_EQ(0, pn_netns());
	r = receiver(AF_INET6, 4100);
	ASSERT_EQ(0, ctl("reset"));
	ASSERT_EQ(0, ctl("set dev_reroute 0 ::1"));
	ASSERT_EQ(0, ctl("install a"));
	EXPECT_EQ(0, send_to(AF_INET6, "::1", 4100, "whole", 0));
	EXPECT_STREQ("whole", next_msg(r));
	EXPECT_EQ(0, hook("dev_reroute", "calls"));
	EXPECT_EQ(0, ctl("remove a"));
}

/* ---- IPv6 route lookups ---- */

static long long snmp6(const char *name)
{
	char prefix[64];
	char rest[64];

	snprintf(prefix, sizeof(prefix), "%s", name);
	if (!pn_line("/proc/net/snmp6", prefix, rest, sizeof(rest)))
		return -1;
	return strtoll(rest, NULL, 10);
}

TEST(rt6_update_path)
{
	struct sockaddr_in6 src = sin6("::1", 0), d = sin6("::1", 9);
	long long before;
	int u, b, ret;

	ASSERT_EQ(0, pn_netns());
	ASSERT_EQ(0, ctl("reset"));
	ASSERT_EQ(0, ctl("set rt6_update_path 1 ::1"));
	ASSERT_EQ(0, ctl("install a"));
	before = snmp6("Ip6OutNoRoutes");
	u = socket(AF_INET6, SOCK_DGRAM, 0);
	ret = sendto(u, "x", 1, 0, (void *)&d, sizeof(d));
	EXPECT_EQ(-1, ret);
	EXPECT_EQ(ENETUNREACH, errno);
	EXPECT_EQ(before + 1, snmp6("Ip6OutNoRoutes"));
	EXPECT_EQ(1, hook("update_flow6", "hits"));
	/* a flow with a source address does not reach the hooks */
	b = socket(AF_INET6, SOCK_DGRAM, 0);
	ASSERT_EQ(0, bind(b, (void *)&src, sizeof(src)));
	EXPECT_EQ(1, sendto(b, "x", 1, 0, (void *)&d, sizeof(d)));
	EXPECT_EQ(1, hook("rt6_update_path", "hits"));
	EXPECT_EQ(0, ctl("remove a"));
	/* removal restores the kernel's answer */
	EXPECT_EQ(1, sendto(u, "x", 1, 0, (void *)&d, sizeof(d)));
}

TEST_HARNESS_MAIN
