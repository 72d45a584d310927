// SPDX-License-Identifier: GPL-2.0
/*
 * Platform packet metadata on IPv4 sockets: the options, the send control
 * message, the receive control messages, and the instance-aware UDP lookup.
 * A datagram sent over loopback keeps the block its send gave it, so it
 * arrives as a received packet with that metadata: bytes 16 and 17 (the
 * MTU of a send) are the instance bytes of the received packet.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include "kselftest_harness.h"
#include "platnet.h"

#ifndef IP_INST_MASK
#define IP_INST_MASK 100
#endif
#define IP_PMETA_MTU 101
#define IP_PMETA_HDR1 103
#define IP_PMETA 104
#define IP_PMETA_RX2 105

#define HDR 24
#define TAIL_LEN 23

struct blk {
	unsigned char b[88];
};

static struct blk mkblk(unsigned int hdr1, unsigned int route, int inst0,
			int inst1, int tail)
{
	struct blk k;

	memset(&k, 0, sizeof(k));
	for (int i = 0; i < 8; i++)
		k.b[i] = 0xa0 + i;
	memcpy(&k.b[8], &hdr1, 4);
	memcpy(&k.b[12], &route, 4);
	k.b[16] = inst0;
	k.b[17] = inst1;
	k.b[20] = 0xe0;
	k.b[TAIL_LEN] = tail;
	for (int i = 0; i < 64; i++)
		k.b[HDR + i] = 0x40 + i;
	return k;
}

static int udp_bound(int port, unsigned long long mask)
{
	struct sockaddr_in a = sin4("127.0.0.1", port);
	int s = socket(AF_INET, SOCK_DGRAM, 0), one = 1;

	setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
	if (mask)
		setsockopt(s, IPPROTO_IP, IP_INST_MASK, &mask, 8);
	if (bind(s, (void *)&a, sizeof(a)))
		return -1;
	return s;
}

/* Send MSG to 127.0.0.1:PORT with a metadata control message of LEN bytes
 * (0: none); the errno of the send or 0 */
/* Send N bytes of BUF on S to 127.0.0.1:PORT with a metadata control
 * message of LEN bytes (0: none); the errno of the send or 0 */
static int send_on(int s, int port, const void *buf, size_t n,
		   const struct blk *k, int len)
{
	struct sockaddr_in d = sin4("127.0.0.1", port);

	return pn_sendmsg(s, &d, sizeof(d), buf, n, IPPROTO_IP, IP_PMETA, k, len) < 0 ?
	       errno : 0;
}

static int send_meta(int port, const char *msg, const struct blk *k, int len)
{
	int s = socket(AF_INET, SOCK_DGRAM, 0), err;

	err = send_on(s, port, msg, strlen(msg), k, len);
	close(s);
	return err;
}

struct rcvd {
	char msg[64];
	int n;			/* control messages */
	int type[4], len[4];
	unsigned char data[4][128];
};

/* Receive one datagram (bounded wait); msg "" when none came */
static struct rcvd rcv(int s)
{
	struct rcvd r = {};
	char cbuf[1024];
	struct iovec iov = { r.msg, sizeof(r.msg) - 1 };
	struct msghdr mh = { .msg_iov = &iov, .msg_iovlen = 1,
			     .msg_control = cbuf, .msg_controllen = sizeof(cbuf) };
	struct pollfd p = { .fd = s, .events = POLLIN };
	struct cmsghdr *c;

	if (poll(&p, 1, 5000) != 1 || recvmsg(s, &mh, MSG_DONTWAIT) < 0)
		return r;
	for (c = CMSG_FIRSTHDR(&mh); c && r.n < 4; c = CMSG_NXTHDR(&mh, c)) {
		if (c->cmsg_level != IPPROTO_IP)
			continue;
		r.type[r.n] = c->cmsg_type;
		r.len[r.n] = c->cmsg_len - CMSG_LEN(0);
		memcpy(r.data[r.n], CMSG_DATA(c), r.len[r.n] < 128 ? r.len[r.n] : 128);
		r.n++;
	}
	return r;
}

static int set_blk(int s, const struct blk *k, int len)
{
	return setsockopt(s, IPPROTO_IP, IP_PMETA, k, len) ? errno : 0;
}

static int intopt(int s, int opt, int val)
{
	return setsockopt(s, IPPROTO_IP, opt, &val, sizeof(val)) ? errno : 0;
}

TEST(sticky_block)
{
	static const struct { int len, tail, err; } cases[] = {
		{ 24, 0, 0 }, { 30, 6, 0 }, { 88, 64, 0 }, { 40, 6, 0 },
		{ 30, 7, EINVAL }, { 89, 0, EINVAL }, { 23, 0, EINVAL }, { 88, 65, EINVAL },
	};
	int s = socket(AF_INET, SOCK_DGRAM, 0);
	struct blk k, got;
	socklen_t l;

	for (unsigned int i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		k = mkblk(i, 0, 0, 0, cases[i].tail);
		EXPECT_EQ(cases[i].err, set_blk(s, &k, cases[i].len)) TH_LOG("case %u", i);
		if (cases[i].err)
			continue;
		memset(&got, 0, sizeof(got));
		l = sizeof(got);
		EXPECT_EQ(0, getsockopt(s, IPPROTO_IP, IP_PMETA, &got, &l));
		EXPECT_EQ(HDR + cases[i].tail, l) TH_LOG("case %u", i);
		EXPECT_EQ(0, memcmp(&got, &k, HDR + cases[i].tail)) TH_LOG("case %u", i);
	}
	/* a buffer shorter than the block */
	k = mkblk(1, 0, 0, 0, 6);
	ASSERT_EQ(0, set_blk(s, &k, 30));
	l = 29;
	EXPECT_EQ(-1, getsockopt(s, IPPROTO_IP, IP_PMETA, &got, &l));
	EXPECT_EQ(EINVAL, errno);
}

TEST(int_options)
{
	int s = socket(AF_INET, SOCK_DGRAM, 0), v, one = 1;
	socklen_t l = sizeof(v);
	struct blk k = mkblk(0, 0, 0, 0, 0), got;

	EXPECT_EQ(ENOPROTOOPT, intopt(s, 102, 1));
	EXPECT_EQ(-1, getsockopt(s, IPPROTO_IP, IP_PMETA_MTU, &v, &l));
	EXPECT_EQ(ENOPROTOOPT, errno);
	l = sizeof(v);
	EXPECT_EQ(-1, getsockopt(s, IPPROTO_IP, IP_PMETA_HDR1, &v, &l));
	EXPECT_EQ(ENOPROTOOPT, errno);
	/* the sticky MTU takes only 512..9000 */
	k.b[16] = 0x34; k.b[17] = 0x12;	/* 0x1234 */
	ASSERT_EQ(0, set_blk(s, &k, 24));
	EXPECT_EQ(0, intopt(s, IP_PMETA_MTU, 100));
	l = sizeof(got);
	ASSERT_EQ(0, getsockopt(s, IPPROTO_IP, IP_PMETA, &got, &l));
	EXPECT_EQ(0x34, got.b[16]);
	EXPECT_EQ(0x12, got.b[17]);
	EXPECT_EQ(0, intopt(s, IP_PMETA_MTU, 1500));
	l = sizeof(got);
	ASSERT_EQ(0, getsockopt(s, IPPROTO_IP, IP_PMETA, &got, &l));
	EXPECT_EQ(1500 & 0xff, got.b[16]);
	EXPECT_EQ(1500 >> 8, got.b[17]);
	/* IP_PMETA_RX2 alone goes on and off */
	ASSERT_EQ(0, setsockopt(s, IPPROTO_IP, IP_PKTINFO, &one, sizeof(one)));
	EXPECT_EQ(0, intopt(s, IP_PMETA_RX2, 1));
	l = sizeof(v);
	EXPECT_EQ(0, getsockopt(s, IPPROTO_IP, IP_PMETA_RX2, &v, &l));
	EXPECT_EQ(1, v);
	EXPECT_EQ(0, intopt(s, IP_PMETA_RX2, 0));
	l = sizeof(v);
	EXPECT_EQ(0, getsockopt(s, IPPROTO_IP, IP_PMETA_RX2, &v, &l));
	EXPECT_EQ(0, v);
	l = sizeof(v);
	EXPECT_EQ(0, getsockopt(s, IPPROTO_IP, IP_PKTINFO, &v, &l));
	EXPECT_EQ(1, v);
}

/* IP_PMETA_MTU on a connected TCP socket moves its MSS, even below range */
TEST(mtu_moves_mss)
{
	/* no link has these MTUs: refused, MSS and sticky MTU unchanged */
	static const int bad[] = { 0, -1, 67, 65536, 0x7fffffff };
	struct sockaddr_in a = sin4("127.0.0.1", 0);
	struct blk k = mkblk(0, 0, 0, 0, 0), got;
	socklen_t l = sizeof(a);
	int ls, c, mss = 0, before;
	unsigned int i;

	ASSERT_EQ(0, pn_netns());
	ls = socket(AF_INET, SOCK_STREAM, 0);
	ASSERT_EQ(0, bind(ls, (void *)&a, sizeof(a)));
	ASSERT_EQ(0, listen(ls, 1));
	ASSERT_EQ(0, getsockname(ls, (void *)&a, &l));
	c = socket(AF_INET, SOCK_STREAM, 0);
	ASSERT_EQ(0, connect(c, (void *)&a, sizeof(a)));
	l = sizeof(mss);
	ASSERT_EQ(0, getsockopt(c, IPPROTO_TCP, TCP_MAXSEG, &mss, &l));
	EXPECT_LT(1000, mss);
	k.b[16] = 1400 & 0xff;
	k.b[17] = 1400 >> 8;
	ASSERT_EQ(0, set_blk(c, &k, 24));
	l = sizeof(before);
	ASSERT_EQ(0, getsockopt(c, IPPROTO_TCP, TCP_MAXSEG, &before, &l));
	for (i = 0; i < sizeof(bad) / sizeof(bad[0]); i++) {
		EXPECT_EQ(EINVAL, intopt(c, IP_PMETA_MTU, bad[i])) TH_LOG("MTU %d", bad[i]);
		l = sizeof(mss);
		ASSERT_EQ(0, getsockopt(c, IPPROTO_TCP, TCP_MAXSEG, &mss, &l));
		EXPECT_EQ(before, mss) TH_LOG("MSS after MTU %d", bad[i]);
		l = sizeof(got);
		ASSERT_EQ(0, getsockopt(c, IPPROTO_IP, IP_PMETA, &got, &l));
		EXPECT_EQ(1400, got.b[16] | got.b[17] << 8) TH_LOG("sticky MTU after %d", bad[i]);
	}
	EXPECT_EQ(0, intopt(c, IP_PMETA_MTU, 100));
	l = sizeof(mss);
	ASSERT_EQ(0, getsockopt(c, IPPROTO_TCP, TCP_MAXSEG, &mss, &l));
	EXPECT_GE(60, mss);
	EXPECT_LE(36, mss);
}

/* Metadata given to a send arrives with the packet, in the messages asked for */
TEST(round_trip)
{
	struct blk k = mkblk(0x11223344, 0, 0, 0, 6), bad;
	struct rcvd r;
	unsigned int hdr1;
	int s;

	ASSERT_EQ(0, pn_netns());
	s = udp_bound(7001, 0);
	ASSERT_LE(0, s);
	/* receive messages 103 and 104 */
	ASSERT_EQ(0, intopt(s, IP_PMETA_HDR1, 1));
	ASSERT_EQ(0, set_blk(s, &k, 30));
	ASSERT_EQ(0, send_meta(7001, "one", &k, 30));
	r = rcv(s);
	ASSERT_STREQ("one", r.msg);
	ASSERT_EQ(2, r.n);
	EXPECT_EQ(IP_PMETA_HDR1, r.type[0]);
	EXPECT_EQ(4, r.len[0]);
	memcpy(&hdr1, r.data[0], 4);
	EXPECT_EQ(0x11223344, hdr1);
	EXPECT_EQ(IP_PMETA, r.type[1]);
	EXPECT_EQ(30, r.len[1]);
	EXPECT_EQ(0, memcmp(r.data[1], &k, 30));
	/* without metadata: only the header word, which reads 0 */
	ASSERT_EQ(0, send_meta(7001, "two", NULL, 0));
	r = rcv(s);
	ASSERT_STREQ("two", r.msg);
	ASSERT_EQ(1, r.n);
	EXPECT_EQ(IP_PMETA_HDR1, r.type[0]);
	memcpy(&hdr1, r.data[0], 4);
	EXPECT_EQ(0, hdr1);
	/* bad blocks fail the send */
	bad = mkblk(1, 0, 0, 0, 70);
	EXPECT_EQ(EINVAL, send_meta(7001, "x", &bad, 88));
	bad = mkblk(1, 0, 0, 0, 7);
	EXPECT_EQ(EINVAL, send_meta(7001, "x", &bad, 30));
	EXPECT_EQ(EINVAL, send_meta(7001, "x", &k, 23));
	/* a failed IP_PMETA turns message 104 off; 103 goes off with 0 */
	EXPECT_EQ(EINVAL, set_blk(s, &bad, 30));
	ASSERT_EQ(0, intopt(s, IP_PMETA_HDR1, 0));
	ASSERT_EQ(0, send_meta(7001, "three", &k, 30));
	r = rcv(s);
	ASSERT_STREQ("three", r.msg);
	EXPECT_EQ(0, r.n);
}

/* Which of the sockets on one port a datagram of an instance reaches */
struct lookup_case {
	const char *name;
	unsigned long long mask[2];	/* mask of socket 0 and 1; ~0: no socket 1 */
	int shut;			/* socket 0 shut for reading */
	int inst0, inst1;
	int want;			/* socket that receives; -1 none */
};

static const struct lookup_case lookup_cases[] = {
	{ "mask 0 serves every instance", { 0, ~0ULL }, 0, 7, 0, 0 },
	{ "mask 5, instance 1", { 0x5, ~0ULL }, 0, 1, 0, 0 },
	{ "mask 5, instance 3", { 0x5, ~0ULL }, 0, 3, 0, 0 },
	{ "mask 5, instance 0", { 0x5, ~0ULL }, 0, 0, 0, -1 },
	{ "mask 5, instance 2", { 0x5, ~0ULL }, 0, 2, 0, -1 },
	{ "mask 5, instance 4", { 0x5, ~0ULL }, 0, 4, 0, -1 },
	{ "mask 5, instance 200 (no bonus)", { 0x5, ~0ULL }, 0, 200, 0, 0 },
	{ "second byte set: no socket", { 0, ~0ULL }, 0, 0, 1, -1 },
	{ "mask 0 and mask 2, instance 2", { 0, 0x2 }, 0, 2, 0, 1 },
	{ "mask 0 and mask 2, instance 1", { 0, 0x2 }, 0, 1, 0, 0 },
	{ "mask 2 and mask 0, instance 2", { 0x2, 0 }, 0, 2, 0, 0 },
	{ "shut for reading", { 0, 0 }, 1, 0, 0, 1 },
};

TEST(instance_lookup)
{
	ASSERT_EQ(0, pn_netns());
	for (unsigned int i = 0; i < sizeof(lookup_cases) / sizeof(lookup_cases[0]); i++) {
		const struct lookup_case *c = &lookup_cases[i];
		int port = 7100 + i, s[2] = { -1, -1 };
		struct blk k = mkblk(0, 0, c->inst0, c->inst1, 0);
		struct rcvd r;

		s[0] = udp_bound(port, c->mask[0]);
		if (c->mask[1] != ~0ULL)
			s[1] = udp_bound(port, c->mask[1]);
		ASSERT_LE(0, s[0]);
		if (c->shut)
			shutdown(s[0], SHUT_RD);
		ASSERT_EQ(0, send_meta(port, "inst", &k, 24));
		if (c->want >= 0) {
			r = rcv(s[c->want]);
			EXPECT_STREQ("inst", r.msg) TH_LOG("%s", c->name);
		}
		if (c->want < 0) {
			/* nobody took it: a plain datagram still arrives first */
			unsigned long long zero = 0;

			setsockopt(s[0], IPPROTO_IP, IP_INST_MASK, &zero, 8);
			ASSERT_EQ(0, send_meta(port, "plain", NULL, 0));
			r = rcv(s[0]);
			EXPECT_STREQ("plain", r.msg) TH_LOG("%s", c->name);
		}
		close(s[0]);
		if (s[1] >= 0)
			close(s[1]);
	}
}

/*
 * A TCP segment from 127.0.0.1:179 to 127.0.0.1:PORT, sent through the raw
 * TCP socket R with the metadata block K (the kernel builds the IP header).
 * Port 179 is never answered with a reset, so the listener's SYN-ACK to it
 * leaves the handshake alone.
 */
static int tcp_seg(int r, int port, uint32_t seq, uint32_t ack, uint8_t flags,
		   const struct blk *k)
{
	unsigned char t[20] = {};
	/* pseudo header: 127.0.0.1 twice, protocol 6, length 20 */
	uint32_t sum = 0x7f00 + 0x0001 + 0x7f00 + 0x0001 + 6 + 20;

	t[0] = 179 >> 8; t[1] = 179 & 0xff;
	t[2] = port >> 8; t[3] = port & 0xff;
	seq = htonl(seq); ack = htonl(ack);
	memcpy(&t[4], &seq, 4);
	memcpy(&t[8], &ack, 4);
	t[12] = 5 << 4;
	t[13] = flags;
	t[14] = 0xff; t[15] = 0xff;
	for (int i = 0; i < 20; i += 2)
		sum += t[i] << 8 | t[i + 1];
	while (sum >> 16)
		sum = (sum & 0xffff) + (sum >> 16);
	t[16] = ~sum >> 8; t[17] = ~sum & 0xff;
	return send_on(r, port, t, sizeof(t), k, HDR);
}

/* The sequence number of the SYN-ACK from PORT to 179 seen on R, or 0 */
static uint32_t synack_seq(int r, int port)
{
	unsigned char b[256];
	struct pollfd p = { .fd = r, .events = POLLIN };
	uint32_t seq;

	while (poll(&p, 1, 5000) == 1) {
		ssize_t n = recv(r, b, sizeof(b), MSG_DONTWAIT);
		int ihl;

		if (n < 20)
			continue;
		ihl = (b[0] & 0xf) * 4;
		if (n < ihl + 20 || (b[ihl] << 8 | b[ihl + 1]) != port ||
		    (b[ihl + 2] << 8 | b[ihl + 3]) != 179 || (b[ihl + 13] & 0x12) != 0x12)
			continue;
		memcpy(&seq, &b[ihl + 4], 4);
		return ntohl(seq);
	}
	return 0;
}

/*
 * A listener with an instance mask serves only SYNs of its instances: a
 * plain loopback connect (instance 0) is refused, a handshake whose
 * segments carry instance 5 is accepted, and the accepted connection has
 * the listener's mask.
 */
TEST(accepted_inherits_mask)
{
	struct sockaddr_in a = sin4("127.0.0.1", 0);
	unsigned long long mask = 0x30, got = 0;
	struct blk k = mkblk(0, 0, 5, 0, 0);
	struct pollfd p;
	socklen_t l = sizeof(a);
	int ls, c, r, s, port;
	uint32_t isn;

	ASSERT_EQ(0, pn_netns());
	ls = socket(AF_INET, SOCK_STREAM, 0);
	ASSERT_EQ(0, setsockopt(ls, IPPROTO_IP, IP_INST_MASK, &mask, 8));
	ASSERT_EQ(0, bind(ls, (void *)&a, sizeof(a)));
	ASSERT_EQ(0, listen(ls, 4));
	ASSERT_EQ(0, getsockname(ls, (void *)&a, &l));
	port = ntohs(a.sin_port);

	c = socket(AF_INET, SOCK_STREAM, 0);
	EXPECT_EQ(-1, connect(c, (void *)&a, sizeof(a)));
	EXPECT_EQ(ECONNREFUSED, errno);
	close(c);

	r = socket(AF_INET, SOCK_RAW, IPPROTO_TCP);
	ASSERT_LE(0, r);
	ASSERT_EQ(0, tcp_seg(r, port, 1000, 0, 0x02, &k));
	isn = synack_seq(r, port);
	ASSERT_NE(0, isn);
	ASSERT_EQ(0, tcp_seg(r, port, 1001, isn + 1, 0x10, &k));
	p = (struct pollfd){ .fd = ls, .events = POLLIN };
	ASSERT_EQ(1, poll(&p, 1, 5000));
	s = accept(ls, NULL, NULL);
	ASSERT_LE(0, s);
	l = sizeof(got);
	EXPECT_EQ(0, getsockopt(s, IPPROTO_IP, IP_INST_MASK, &got, &l));
	EXPECT_EQ(mask, got);
	close(s);
	close(r);
	close(ls);
}

TEST_HARNESS_MAIN
