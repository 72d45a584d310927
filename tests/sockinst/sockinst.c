// SPDX-License-Identifier: GPL-2.0
/*
 * Socket instance ids: moving a socket into the namespace of a VRF id
 * (SO_VRFID), the IP-level instance mask (IP_INST_MASK), and what accepted
 * connections inherit.  Cases that need namespace VRF ids skip on a kernel
 * without them.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include "kselftest_harness.h"
#include "platnet.h"

#ifndef SO_VRFID
#define SO_VRFID 100
#endif
#ifndef IP_INST_MASK
#define IP_INST_MASK 100
#endif
#define PR_TAVREL_RESTRICT 108

static int have_vrfid(void)
{
	return access("/proc/sys/net/core/vrfid", F_OK) == 0;
}

#define NEED_VRFID() do { if (!have_vrfid()) SKIP(return, "no namespace VRF ids"); } while (0)

static int get_vrfid(int s, int *v)
{
	socklen_t l = sizeof(*v);

	return getsockopt(s, SOL_SOCKET, SO_VRFID, v, &l) ? errno : 0;
}

static int set_vrfid(int s, int v)
{
	return setsockopt(s, SOL_SOCKET, SO_VRFID, &v, sizeof(v)) ? errno : 0;
}

/*
 * A namespace with VRF id ID and the address 10.77.0.1 on its loopback;
 * the caller stays in its own namespace.  Returns an fd holding it.
 */
static int vrf_ns(int id)
{
	int self = open("/proc/self/ns/net", O_RDONLY), ns = -1;

	if (self < 0 || pn_netns())
		return -1;
	if (!pn_vrfid(id) && !pn_sh("ip addr add 10.77.0.1/32 dev lo"))
		ns = open("/proc/self/ns/net", O_RDONLY);
	if (setns(self, CLONE_NEWNET))
		return -1;
	close(self);
	return ns;
}

TEST(vrfid_get)
{
	int s = socket(AF_INET, SOCK_DGRAM, 0), v = 12345;
	socklen_t l = 2;

	NEED_VRFID();
	ASSERT_EQ(0, pn_netns());
	/* a namespace without an id reads -1 */
	EXPECT_EQ(0, get_vrfid(s, &v));
	EXPECT_EQ(0, v);	/* the socket was made in the initial namespace */
	close(s);
	s = socket(AF_INET, SOCK_DGRAM, 0);
	EXPECT_EQ(0, get_vrfid(s, &v));
	EXPECT_EQ(-1, v);
	ASSERT_EQ(0, pn_vrfid(300));
	EXPECT_EQ(0, get_vrfid(s, &v));
	EXPECT_EQ(300, v);
	/* a short buffer limits the copy */
	v = 0;
	EXPECT_EQ(0, getsockopt(s, SOL_SOCKET, SO_VRFID, &v, &l));
	EXPECT_EQ(2, l);
	EXPECT_EQ(300, v);
}

TEST(vrfid_move)
{
	struct sockaddr_in a = sin4("10.77.0.1", 0);
	int ns, s, v = 0;

	NEED_VRFID();
	ns = vrf_ns(77);
	ASSERT_LE(0, ns);
	s = socket(AF_INET, SOCK_DGRAM, 0);
	/* the address is not local here */
	EXPECT_NE(0, bind(socket(AF_INET, SOCK_DGRAM, 0), (void *)&a, sizeof(a)));
	EXPECT_EQ(0, set_vrfid(s, 77));
	EXPECT_EQ(0, get_vrfid(s, &v));
	EXPECT_EQ(77, v);
	/* it is in the other namespace now: its address binds */
	EXPECT_EQ(0, bind(s, (void *)&a, sizeof(a)));
	/* and moving a bound socket is refused */
	EXPECT_EQ(EBUSY, set_vrfid(s, 0));
	close(s);
	close(ns);
}

struct vrfid_err_case {
	const char *name;
	int kind;	/* what the socket is */
	int target;
	int err;
};

enum { K_UDP, K_UDP_BOUND, K_TCP_LISTEN, K_TCP_CONNECTED, K_TCP };

static const struct vrfid_err_case vrfid_errs[] = {
	{ "same id", K_UDP, 0, 0 },
	{ "id no namespace has", K_UDP, 4242, EINVAL },
	{ "bound UDP socket", K_UDP_BOUND, 78, EBUSY },
	{ "listening TCP socket", K_TCP_LISTEN, 78, EBUSY },
	{ "connected TCP socket", K_TCP_CONNECTED, 78, EBUSY },
	{ "closed TCP socket", K_TCP, 78, 0 },
};

static int make_sock(int kind, int *peer)
{
	struct sockaddr_in lo = sin4("127.0.0.1", 0);
	socklen_t l = sizeof(lo);
	int s, t;

	switch (kind) {
	case K_UDP:
		return socket(AF_INET, SOCK_DGRAM, 0);
	case K_UDP_BOUND:
		s = socket(AF_INET, SOCK_DGRAM, 0);
		bind(s, (void *)&lo, sizeof(lo));
		return s;
	case K_TCP_LISTEN:
		s = socket(AF_INET, SOCK_STREAM, 0);
		bind(s, (void *)&lo, sizeof(lo));
		listen(s, 1);
		return s;
	case K_TCP_CONNECTED:
		t = socket(AF_INET, SOCK_STREAM, 0);
		bind(t, (void *)&lo, sizeof(lo));
		listen(t, 1);
		getsockname(t, (void *)&lo, &l);
		s = socket(AF_INET, SOCK_STREAM, 0);
		connect(s, (void *)&lo, sizeof(lo));
		*peer = t;
		return s;
	default:
		return socket(AF_INET, SOCK_STREAM, 0);
	}
}

TEST(vrfid_errors)
{
	int ns;

	NEED_VRFID();
	ns = vrf_ns(78);
	ASSERT_LE(0, ns);
	ASSERT_EQ(0, pn_set_up("lo"));
	for (unsigned int i = 0; i < sizeof(vrfid_errs) / sizeof(vrfid_errs[0]); i++) {
		const struct vrfid_err_case *c = &vrfid_errs[i];
		int peer = -1, s = make_sock(c->kind, &peer), v = -5;

		EXPECT_EQ(c->err, set_vrfid(s, c->target)) TH_LOG("%s", c->name);
		get_vrfid(s, &v);
		/* the namespace stays on every failure */
		EXPECT_EQ(c->err ? 0 : c->target, v) TH_LOG("%s", c->name);
		close(s);
		if (peer >= 0)
			close(peer);
	}
	close(ns);
}

/* Without CAP_NET_ADMIN, or with restriction bit 2: EPERM */
TEST(vrfid_permission)
{
	static const struct { const char *name; int restrict_all; } cases[] = {
		{ "no CAP_NET_ADMIN", 0 }, { "restricted", 1 },
	};

	NEED_VRFID();
	for (unsigned int i = 0; i < 2; i++) {
		pid_t pid = fork();
		int st;

		if (!pid) {
			int s = socket(AF_INET, SOCK_DGRAM, 0), v;

			if (cases[i].restrict_all ? prctl(PR_TAVREL_RESTRICT, 0, 0, 0, 0) :
			    pn_drop_caps(PN_CAP(CAP_NET_ADMIN)))
				_exit(10);
			if (set_vrfid(s, 0) != EPERM)
				_exit(11);
			/* get is refused only to a restricted task */
			if (get_vrfid(s, &v) != (cases[i].restrict_all ? EPERM : 0))
				_exit(12);
			_exit(0);
		}
		ASSERT_EQ(pid, waitpid(pid, &st, 0));
		EXPECT_EQ(0, WEXITSTATUS(st)) TH_LOG("%s: step %d", cases[i].name, WEXITSTATUS(st));
	}
}

/*
 * A task that is administrator only of its own user namespace cannot move
 * a socket into a namespace it has no power over.
 */
TEST(vrfid_target_permission)
{
	pid_t pid;
	int st;

	NEED_VRFID();
	if (access("/proc/self/ns/user", F_OK))
		SKIP(return, "no user namespaces");
	pid = fork();
	if (!pid) {
		int s;

		if (unshare(CLONE_NEWUSER | CLONE_NEWNET))
			_exit(10);
		s = socket(AF_INET, SOCK_DGRAM, 0);
		/* the initial namespace has VRF id 0 */
		_exit(set_vrfid(s, 0) == EPERM ? 0 : 11);
	}
	ASSERT_EQ(pid, waitpid(pid, &st, 0));
	EXPECT_EQ(0, WEXITSTATUS(st));
}

TEST(inst_mask_option)
{
	static const int families[] = { AF_INET, AF_INET6 };

	for (int f = 0; f < 2; f++) {
		int s = socket(families[f], SOCK_DGRAM, 0);
		unsigned long long mask = 0x8000000000000005ULL, got = 0;
		unsigned char buf[16];
		socklen_t l = sizeof(got);
		unsigned int four = 0x5;

		EXPECT_EQ(0, getsockopt(s, IPPROTO_IP, IP_INST_MASK, &got, &l));
		EXPECT_EQ(8, l);
		EXPECT_EQ(0, got);
		/* a 4-byte option or buffer is refused */
		EXPECT_EQ(-1, setsockopt(s, IPPROTO_IP, IP_INST_MASK, &four, 4));
		EXPECT_EQ(EINVAL, errno);
		EXPECT_EQ(0, setsockopt(s, IPPROTO_IP, IP_INST_MASK, &mask, 8));
		l = 4;
		EXPECT_EQ(-1, getsockopt(s, IPPROTO_IP, IP_INST_MASK, &got, &l));
		EXPECT_EQ(EINVAL, errno);
		/* a larger buffer gets 8 bytes */
		memset(buf, 0xee, sizeof(buf));
		l = sizeof(buf);
		EXPECT_EQ(0, getsockopt(s, IPPROTO_IP, IP_INST_MASK, buf, &l));
		EXPECT_EQ(8, l);
		EXPECT_EQ(0, memcmp(buf, &mask, 8));
		EXPECT_EQ(0xee, buf[8]);
		/* a failed set keeps the mask */
		EXPECT_EQ(-1, setsockopt(s, IPPROTO_IP, IP_INST_MASK, (void *)8, 8));
		EXPECT_EQ(EINVAL, errno);
		l = sizeof(got);
		EXPECT_EQ(0, getsockopt(s, IPPROTO_IP, IP_INST_MASK, &got, &l));
		EXPECT_EQ(mask, got);
		close(s);
	}
}

TEST_HARNESS_MAIN
