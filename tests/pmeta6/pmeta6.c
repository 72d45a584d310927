// SPDX-License-Identifier: GPL-2.0
/*
 * Platform packet metadata on IPv6 sockets (the options, the send and
 * receive control messages, over loopback which keeps a send's block), and
 * the first MSS of TCP connections of both families, on loopback, whose MTU
 * would give a far larger one (and still does to the MSS the SYN offers).
 */
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/tcp.h>
#include "kselftest_harness.h"
#include "platnet.h"
#include "frames.h"

static int set6(int s, const struct blk *k, int len)
{
	return setsockopt(s, IPPROTO_IPV6, IPV6_PMETA, k, len) ? errno : 0;
}

TEST(ipv6_sticky_block)
{
	static const struct { int len, tail, mtu, err; } cases[] = {
		{ 24, 0, 0, 0 }, { 30, 6, 0, 0 }, { 88, 64, 1280, 0 },
		{ 40, 6, 9000, 0 }, { 24, 0, 1500, 0 },
		{ 24, 0, 1279, EINVAL }, { 24, 0, 9001, EINVAL },
		{ 24, 0, 512, EINVAL }, { 30, 7, 0, EINVAL }, { 89, 0, 0, EINVAL },
		{ 23, 0, 0, EINVAL }, { 88, 65, 0, EINVAL },
	};
	int s = socket(AF_INET6, SOCK_DGRAM, 0);
	struct blk k, got, last;
	socklen_t l;

	ASSERT_LE(0, s);
	/* nothing set yet: an empty header */
	l = sizeof(got);
	ASSERT_EQ(0, getsockopt(s, IPPROTO_IPV6, IPV6_PMETA, &got, &l));
	EXPECT_EQ(HDR, l);
	memset(&last, 0, sizeof(last));
	for (unsigned int i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		k = mkblk(i * 16, cases[i].mtu, cases[i].tail);
		EXPECT_EQ(cases[i].err, set6(s, &k, cases[i].len)) TH_LOG("case %u", i);
		if (!cases[i].err)
			last = k;
		/* a refused block changes nothing */
		memset(&got, 0, sizeof(got));
		l = sizeof(got);
		EXPECT_EQ(0, getsockopt(s, IPPROTO_IPV6, IPV6_PMETA, &got, &l));
		EXPECT_EQ(HDR + last.b[TAILB], l) TH_LOG("case %u", i);
		EXPECT_EQ(0, memcmp(&got, &last, HDR + last.b[TAILB])) TH_LOG("case %u", i);
	}
	/* a buffer shorter than the block */
	k = mkblk(1, 0, 6);
	ASSERT_EQ(0, set6(s, &k, 30));
	l = 29;
	EXPECT_EQ(-1, getsockopt(s, IPPROTO_IPV6, IPV6_PMETA, &got, &l));
	EXPECT_EQ(EINVAL, errno);
}

TEST(ipv6_rx2_option)
{
	int s = socket(AF_INET6, SOCK_DGRAM, 0), v, one = 1, zero = 0;
	socklen_t l = sizeof(v);
	char c = 1;

	ASSERT_LE(0, s);
	ASSERT_EQ(0, getsockopt(s, IPPROTO_IPV6, IPV6_PMETA_RX2, &v, &l));
	EXPECT_EQ(0, v);
	ASSERT_EQ(0, setsockopt(s, IPPROTO_IPV6, IPV6_RECVPKTINFO, &one, sizeof(one)));
	ASSERT_EQ(0, setsockopt(s, IPPROTO_IPV6, IPV6_PMETA_RX2, &one, sizeof(one)));
	l = sizeof(v);
	ASSERT_EQ(0, getsockopt(s, IPPROTO_IPV6, IPV6_PMETA_RX2, &v, &l));
	EXPECT_EQ(1, v);
	EXPECT_EQ(-1, setsockopt(s, IPPROTO_IPV6, IPV6_PMETA_RX2, &c, 1));
	EXPECT_EQ(EINVAL, errno);
	ASSERT_EQ(0, setsockopt(s, IPPROTO_IPV6, IPV6_PMETA_RX2, &zero, sizeof(zero)));
	l = sizeof(v);
	ASSERT_EQ(0, getsockopt(s, IPPROTO_IPV6, IPV6_PMETA_RX2, &v, &l));
	EXPECT_EQ(0, v);
	/* the other receive options stay */
	l = sizeof(v);
	ASSERT_EQ(0, getsockopt(s, IPPROTO_IPV6, IPV6_RECVPKTINFO, &v, &l));
	EXPECT_EQ(1, v);
}

/* Send MSG to [::1]:PORT with an IPV6_PMETA control message of LEN bytes
 * (0: none); the errno of the send or 0 */
static int send6(int port, const char *msg, const struct blk *k, int len)
{
	struct sockaddr_in6 d = sin6("::1", port);
	int s = socket(AF_INET6, SOCK_DGRAM, 0), err = 0;

	if (pn_sendmsg(s, &d, sizeof(d), msg, strlen(msg), IPPROTO_IPV6, IPV6_PMETA,
		       k, len) < 0)
		err = errno;
	close(s);
	return err;
}

/* Receive one datagram; its IPV6_PMETA message's length in *clen (-1: none) */
static int rcv6(int s, char *msg, int *clen, struct blk *data)
{
	memset(msg, 0, 64);
	return pn_recv_cmsg(s, msg, 63, IPPROTO_IPV6, IPV6_PMETA, clen, data, BLK);
}

/* A send's block arrives with the datagram once the receiver asked for it */
TEST(ipv6_round_trip)
{
	struct sockaddr_in6 a = sin6("::1", 7201);
	struct blk k = mkblk(0x20, 0, 6), got, bad;
	char msg[64];
	int s, clen;

	/* bytes 16 and 17 are the received packet's instance bytes: 0 */
	k.b[16] = k.b[17] = 0;
	ASSERT_EQ(0, pn_netns());
	s = socket(AF_INET6, SOCK_DGRAM, 0);
	ASSERT_EQ(0, bind(s, (void *)&a, sizeof(a)));
	/* not asked for: no message */
	ASSERT_EQ(0, send6(7201, "one", &k, 30));
	ASSERT_EQ(3, rcv6(s, msg, &clen, &got));
	EXPECT_STREQ("one", msg);
	EXPECT_EQ(-1, clen);
	/* IPV6_PMETA set: the packet's block */
	ASSERT_EQ(0, set6(s, &(struct blk){ { 0 } }, 24));
	ASSERT_EQ(0, send6(7201, "two", &k, 30));
	ASSERT_EQ(3, rcv6(s, msg, &clen, &got));
	EXPECT_STREQ("two", msg);
	ASSERT_EQ(30, clen);
	EXPECT_EQ(0, memcmp(&got, &k, 30));
	/* a send without a block: none */
	ASSERT_EQ(0, send6(7201, "three", NULL, 0));
	ASSERT_EQ(5, rcv6(s, msg, &clen, &got));
	EXPECT_EQ(-1, clen);
	/* bad blocks fail the send */
	bad = mkblk(1, 0, 7);
	EXPECT_EQ(EINVAL, send6(7201, "x", &bad, 30));
	bad = mkblk(1, 0, 70);
	EXPECT_EQ(EINVAL, send6(7201, "x", &bad, 88));
	EXPECT_EQ(EINVAL, send6(7201, "x", &k, 23));
	/* a refused IPV6_PMETA leaves the message on */
	EXPECT_EQ(EINVAL, set6(s, &bad, 30));
	ASSERT_EQ(0, send6(7201, "four", &k, 30));
	ASSERT_EQ(4, rcv6(s, msg, &clen, &got));
	EXPECT_EQ(30, clen);
}

/*
 * A connect on loopback (in a namespace of its own) from a socket set up by
 * SETUP: the MSS the connected socket sends with, read before its first
 * send, in *MSS, and the MSS option of its SYN in *OFFER (-1 when none was
 * seen).  0 when the connection was made.
 */
static int conn_mss(int af, void (*setup)(int s, int arg), int arg, int *mss, int *offer)
{
	struct sockaddr_ll ll = { .sll_family = AF_PACKET, .sll_protocol = htons(ETH_P_ALL) };
	struct sockaddr_in a4 = sin4("127.0.0.1", 9);
	struct sockaddr_in6 a6 = sin6("::1", 9);
	void *a = af == AF_INET ? (void *)&a4 : (void *)&a6;
	socklen_t al = af == AF_INET ? sizeof(a4) : sizeof(a6), ml = sizeof(*mss);
	unsigned char buf[2048];
	int p, l, s, n, rc = -1;

	*mss = *offer = -1;
	/* without timestamps the MSS is the MTU less the IP and TCP headers */
	if (pn_netns() || pn_write("/proc/sys/net/ipv4/tcp_timestamps", "0"))
		return -1;
	ll.sll_ifindex = if_nametoindex("lo");
	p = socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_ALL));
	l = socket(af, SOCK_STREAM, 0);
	s = socket(af, SOCK_STREAM, 0);
	if (p < 0 || bind(p, (void *)&ll, sizeof(ll)) || l < 0 || bind(l, a, al) ||
	    listen(l, 1) || s < 0)
		goto out;
	if (setup)
		setup(s, arg);
	if (connect(s, a, al) || getsockopt(s, IPPROTO_TCP, TCP_MAXSEG, mss, &ml))
		goto out;
	rc = 0;
	while ((n = recv(p, buf, sizeof(buf), MSG_DONTWAIT)) > 0) {
		const unsigned char *t = tcp_of(buf, n);

		if (t && tcp_dport(t) == 9 && (t[13] & (TH_SYN | TH_ACK)) == TH_SYN) {
			*offer = tcp_mss_opt(t);
			break;
		}
	}
out:
	close(s);
	close(l);
	close(p);
	return rc;
}

static void set_blk4(int s, int mtu)
{
	struct blk k = mkblk(1, mtu, 0);

	setsockopt(s, IPPROTO_IP, IP_PMETA, &k, 24);
}

static void set_blk6(int s, int mtu)
{
	struct blk k = mkblk(1, mtu, 0);

	setsockopt(s, IPPROTO_IPV6, IPV6_PMETA, &k, 24);
}

static void set_mtu_only(int s, int mtu)
{
	setsockopt(s, IPPROTO_IP, IP_PMETA_MTU, &mtu, sizeof(mtu));
}

struct mss_case {
	const char *name;
	int af;
	void (*setup)(int s, int arg);
	int arg;
	int want;
};

static const struct mss_case mss_cases[] = {
	{ "IPv4, no metadata: 1400", AF_INET, NULL, 0, 1360 },
	{ "IPv4, block MTU 9000", AF_INET, set_blk4, 9000, 8960 },
	{ "IPv4, block MTU 9001: 1400", AF_INET, set_blk4, 9001, 1360 },
	{ "IPv4, block MTU 600", AF_INET, set_blk4, 600, 560 },
	{ "IPv4, block MTU 511: 1400", AF_INET, set_blk4, 511, 1360 },
	{ "IPv4, block MTU 0: 1400", AF_INET, set_blk4, 0, 1360 },
	{ "IPv4, IP_PMETA_MTU 9000 alone: 1400", AF_INET, set_mtu_only, 9000, 1360 },
	{ "IPv6, no metadata: 1400", AF_INET6, NULL, 0, 1340 },
	{ "IPv6, block MTU 9000", AF_INET6, set_blk6, 9000, 8940 },
	{ "IPv6, block MTU 1280", AF_INET6, set_blk6, 1280, 1220 },
	{ "IPv6, IPv4 block MTU 9001: 1400", AF_INET6, set_blk4, 9001, 1340 },
};

TEST(active_open_mss)
{
	for (unsigned int i = 0; i < sizeof(mss_cases) / sizeof(mss_cases[0]); i++) {
		const struct mss_case *c = &mss_cases[i];

		int mss, offer;

		ASSERT_EQ(0, conn_mss(c->af, c->setup, c->arg, &mss, &offer)) TH_LOG("%s", c->name);
		EXPECT_EQ(c->want, mss) TH_LOG("%s", c->name);
		/* the SYN offers what the loopback route lets this host receive */
		EXPECT_LT(60000, offer) TH_LOG("%s", c->name);
	}
}

TEST_HARNESS_MAIN
