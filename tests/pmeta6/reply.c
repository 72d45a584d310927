// SPDX-License-Identifier: GPL-2.0
/*
 * Metadata through the metadata tap (outside/pmetatap), both families:
 * received IPv6 datagrams hand their blocks to the socket (messages 100 and
 * 106), IPv6 sends carry theirs to the device, and the packets the stack
 * builds by itself carry the request's block: resets answering a SYN to a
 * closed port, SYN-ACKs; the accepted socket takes the SYN's header over
 * its listener's block, and an IPv4 listener's block sets the MSS the
 * accepted socket sends with (the SYN-ACK still offers the route's).
 */
#include <linux/if_ether.h>
#include <net/if_arp.h>
#include <netinet/tcp.h>
#include "kselftest_harness.h"
#include "platnet.h"
#include "frames.h"

#define INJECT "/sys/kernel/debug/pmetatap/inject"
#define SENT "/sys/kernel/debug/pmetatap/sent"

struct tap_rx {
	char name[16];
	uint8_t valid;
	struct blk pmeta;
	uint8_t rx2[96];
} __attribute__((packed));

struct tap_tx {
	char name[16];
	uint8_t valid;
	struct blk pmeta;
	uint32_t len;
} __attribute__((packed));

#define LOC4 "10.5.0.1"
#define REM4 "10.5.0.2"
#define LOC6 "fd05::1"
#define REM6 "fd05::2"

static unsigned char tap_mac[6];

static const char *loc(int af)
{
	return af == AF_INET ? LOC4 : LOC6;
}

static const char *rem(int af)
{
	return af == AF_INET ? REM4 : REM6;
}

/* Drop what the tap kept so far */
static void drain(void)
{
	unsigned char rec[4096];
	int fd = open(SENT, O_RDONLY);

	while (fd >= 0 && read(fd, rec, sizeof(rec)) > 0)
		;
	if (fd >= 0)
		close(fd);
}

/*
 * A namespace with tap0 up, 10.5.0.1/24 and fd05::1/64, without address
 * resolution (its neighbours take the device's own address), the IPv6
 * address usable.
 */
static int tap_ns(void)
{
	struct sockaddr_in6 a = sin6(LOC6, 0);
	struct ifreq ifr = {};
	int s, i;

	if (pn_netns())
		return -1;
	if (pn_sh("ip link add tap0 type pmetatap && ip link set tap0 arp off && "
		  "ip addr add 10.5.0.1/24 dev tap0 && ip -6 addr add fd05::1/64 dev tap0 && "
		  "ip link set tap0 up"))
		return -2;
	s = socket(AF_INET, SOCK_DGRAM, 0);
	strcpy(ifr.ifr_name, "tap0");
	if (ioctl(s, SIOCGIFHWADDR, &ifr))
		return -3;
	memcpy(tap_mac, ifr.ifr_hwaddr.sa_data, 6);
	close(s);
	/* the address is usable once it binds */
	for (i = 0; i < 200; i++) {
		s = socket(AF_INET6, SOCK_DGRAM, 0);
		if (!bind(s, (void *)&a, sizeof(a))) {
			close(s);
			break;
		}
		close(s);
		usleep(10000);
	}
	drain();
	return i < 200 ? 0 : -4;
}

/* Receive on tap0 the IP packet PKT of LEN bytes with metadata META */
static int inject(int af, const unsigned char *pkt, int len, const struct tap_rx *meta)
{
	unsigned char buf[sizeof(struct tap_rx) + 14 + 256];
	struct tap_rx *rx = (void *)buf;
	unsigned char *eth = buf + sizeof(*rx);
	int fd, ret;

	*rx = *meta;
	strcpy(rx->name, "tap0");
	memcpy(eth, tap_mac, 6);
	eth[6] = 2; eth[7] = eth[8] = eth[9] = eth[10] = 0; eth[11] = 2;
	eth[12] = af == AF_INET ? 0x08 : 0x86;
	eth[13] = af == AF_INET ? 0x00 : 0xdd;
	memcpy(eth + 14, pkt, len);
	fd = open(INJECT, O_WRONLY);
	if (fd < 0)
		return errno;
	ret = write(fd, buf, sizeof(*rx) + 14 + len) < 0 ? errno : 0;
	close(fd);
	return ret;
}

/* A TCP segment REM:SPORT -> LOC:DPORT with block K received on tap0 */
static int inject_tcp(int af, int sport, int dport, uint32_t seq, uint32_t ack,
		      int flags, const struct blk *k)
{
	struct tap_rx m = { .valid = 1, .pmeta = *k };
	unsigned char pkt[128];
	int n = tcp_seg(af, pkt, rem(af), loc(af), sport, dport, seq, ack, flags);

	return inject(af, pkt, n, &m);
}

/*
 * The next frame sent on tap0 that is a TCP segment to port DPORT with the
 * flags FLAGS among ACK, SYN and RST; its record in *tx, its TCP header in
 * *t (in REC).  0 when found.
 */
static int sent_tcp(int dport, int flags, struct tap_tx *tx,
		    unsigned char *rec, int size, const unsigned char **t)
{
	for (int tries = 0; tries < 200; tries++) {
		int fd = open(SENT, O_RDONLY), n;

		if (fd < 0)
			return -1;
		while ((n = read(fd, rec, size)) > 0) {
			const unsigned char *ip = rec + sizeof(*tx) + 14;

			memcpy(tx, rec, sizeof(*tx));
			if (strcmp(tx->name, "tap0") || tx->len < 14)
				continue;
			*t = tcp_of(ip, tx->len - 14);
			if (*t && tcp_dport(*t) == dport &&
			    ((*t)[13] & (TH_ACK | TH_SYN | TH_RST)) == flags) {
				close(fd);
				return 0;
			}
		}
		close(fd);
		usleep(10000);
	}
	return -1;
}

struct rst_case {
	int af;
	int valid, tail;
};

static const struct rst_case rst_cases[] = {
	{ AF_INET, 1, 0 }, { AF_INET, 1, 6 }, { AF_INET, 1, 64 },
	/* a tail length past 64: the header alone */
	{ AF_INET, 1, 70 }, { AF_INET, 1, 255 },
	/* the request's flag does not matter */
	{ AF_INET, 0, 6 },
	{ AF_INET6, 1, 0 }, { AF_INET6, 1, 6 }, { AF_INET6, 1, 64 },
	{ AF_INET6, 1, 70 }, { AF_INET6, 0, 6 },
};

/* A reset answering a SYN to a closed port carries the SYN's block */
TEST(reset_carries_request_block)
{
	unsigned char rec[2048];
	const unsigned char *t;
	struct tap_tx tx;

	ASSERT_EQ(0, tap_ns());
	for (unsigned int i = 0; i < sizeof(rst_cases) / sizeof(rst_cases[0]); i++) {
		const struct rst_case *c = &rst_cases[i];
		struct blk k = mkblk(0x10 * i, 1500, c->tail), want;
		struct tap_rx m = { .valid = c->valid };
		unsigned char pkt[128];
		int sport = 41000 + i, n;

		m.pmeta = k;
		want = reply_of(&k);
		n = tcp_seg(c->af, pkt, rem(c->af), loc(c->af), sport, 9, 1000, 0, TH_SYN);
		ASSERT_EQ(0, inject(c->af, pkt, n, &m));
		ASSERT_EQ(0, sent_tcp(sport, TH_RST | TH_ACK, &tx, rec, sizeof(rec), &t))
			TH_LOG("case %u: no reset", i);
		EXPECT_EQ(1, tx.valid) TH_LOG("case %u", i);
		EXPECT_EQ(0, memcmp(&tx.pmeta, &want, BLK)) TH_LOG("case %u", i);
	}
}

static int listen_on(int af, int port, const struct blk *k, int klen)
{
	struct sockaddr_in a4 = sin4("0.0.0.0", port);
	struct sockaddr_in6 a6 = sin6("::", port);
	int s = socket(af, SOCK_STREAM, 0);

	if (klen && setsockopt(s, af == AF_INET ? IPPROTO_IP : IPPROTO_IPV6,
			       af == AF_INET ? IP_PMETA : IPV6_PMETA, k, klen))
		return -1;
	if (bind(s, af == AF_INET ? (void *)&a4 : (void *)&a6,
		 af == AF_INET ? sizeof(a4) : sizeof(a6)) || listen(s, 4))
		return -1;
	return s;
}

struct accept_case {
	int af;
	int syn_tail;		/* tail length of the SYN's block */
	int lis_tail;		/* of the listener's */
	int lis_mtu;
	int want_mss;		/* of the accepted socket */
};

/* tap0's MTU is 1500: its routes offer MSS 1460 (IPv4) and 1440 (IPv6) */
static const struct accept_case accept_cases[] = {
	{ AF_INET, 6, 10, 1500, 1460 },
	{ AF_INET, 0, 10, 1000, 960 },
	/* the listener's MTU, not the route's */
	{ AF_INET, 70, 10, 9000, 8960 },
	{ AF_INET6, 6, 10, 1400, 1440 },	/* upstream for IPv6 */
	{ AF_INET6, 0, 10, 1400, 1440 },
};

/* SYN-ACK and accepted socket of a listener with a block */
TEST(synack_and_accepted_socket)
{
	unsigned char rec[2048];
	const unsigned char *t;
	struct tap_tx tx;

	ASSERT_EQ(0, tap_ns());
	for (unsigned int i = 0; i < sizeof(accept_cases) / sizeof(accept_cases[0]); i++) {
		const struct accept_case *c = &accept_cases[i];
		int port = 7300 + i, sport = 42000 + i, ls, as, lvl, mss;
		struct blk syn = mkblk(0x21 * (i + 1), 0, c->syn_tail), want, got, lis;
		struct pollfd p;
		socklen_t l;
		uint32_t isn = 5000;

		/* instance bytes 0: the listener without a mask serves them */
		syn.b[16] = syn.b[17] = 0;
		lis = mkblk(0x90, c->lis_mtu, c->lis_tail);
		lis.b[18] = 0x77; lis.b[19] = 0x78;
		ls = listen_on(c->af, port, &lis, HDR + c->lis_tail);
		ASSERT_LE(0, ls) TH_LOG("case %u", i);

		ASSERT_EQ(0, inject_tcp(c->af, sport, port, isn, 0, TH_SYN, &syn));
		ASSERT_EQ(0, sent_tcp(sport, TH_SYN | TH_ACK, &tx, rec, sizeof(rec), &t))
			TH_LOG("case %u: no SYN-ACK", i);
		want = reply_of(&syn);
		EXPECT_EQ(1, tx.valid) TH_LOG("case %u", i);
		EXPECT_EQ(0, memcmp(&tx.pmeta, &want, BLK)) TH_LOG("case %u", i);
		EXPECT_EQ(c->af == AF_INET ? 1460 : 1440, tcp_mss_opt(t)) TH_LOG("case %u", i);

		/* the handshake's ACK, with a block of its own */
		ASSERT_EQ(0, inject_tcp(c->af, sport, port, isn + 1, tcp_seqno(t) + 1,
					TH_ACK, &(struct blk){ { 0 } }));
		p = (struct pollfd){ .fd = ls, .events = POLLIN };
		ASSERT_EQ(1, poll(&p, 1, 5000)) TH_LOG("case %u: not accepted", i);
		as = accept(ls, NULL, NULL);
		ASSERT_LE(0, as);
		l = sizeof(mss);
		ASSERT_EQ(0, getsockopt(as, IPPROTO_TCP, TCP_MAXSEG, &mss, &l));
		EXPECT_EQ(c->want_mss, mss) TH_LOG("case %u", i);

		/* the listener's block, the SYN's header and (with a tail) its
		 * bytes 20-23 and tail; the MTU and bytes 18-19 the listener's */
		want = lis;
		memcpy(want.b, syn.b, 16);
		if (c->syn_tail >= 1 && c->syn_tail <= 64)
			memcpy(want.b + 20, syn.b + 20, 4 + c->syn_tail);
		lvl = c->af == AF_INET ? IPPROTO_IP : IPPROTO_IPV6;
		memset(&got, 0, sizeof(got));
		l = sizeof(got);
		ASSERT_EQ(0, getsockopt(as, lvl, c->af == AF_INET ? IP_PMETA : IPV6_PMETA,
					&got, &l));
		EXPECT_EQ(HDR + want.b[TAILB], l) TH_LOG("case %u", i);
		EXPECT_EQ(0, memcmp(&got, &want, HDR + want.b[TAILB])) TH_LOG("case %u", i);
		/* the listener keeps its own */
		l = sizeof(got);
		ASSERT_EQ(0, getsockopt(ls, lvl, c->af == AF_INET ? IP_PMETA : IPV6_PMETA,
					&got, &l));
		EXPECT_EQ(0, memcmp(&got, &lis, HDR + c->lis_tail)) TH_LOG("case %u", i);
		close(as);
		close(ls);
		drain();
	}
}

/* A socket accepted by an IPv4 listener without metadata sends with the
 * MSS of 1400 bytes */
TEST(passive_open_mss_without_block)
{
	unsigned char rec[2048];
	const unsigned char *t;
	struct tap_tx tx;
	struct blk syn = mkblk(1, 0, 0);
	struct pollfd p;
	socklen_t l;
	int ls, as, mss = 0;

	syn.b[16] = syn.b[17] = 0;
	ASSERT_EQ(0, tap_ns());
	ls = listen_on(AF_INET, 7350, NULL, 0);
	ASSERT_LE(0, ls);
	ASSERT_EQ(0, inject_tcp(AF_INET, 43000, 7350, 1, 0, TH_SYN, &syn));
	ASSERT_EQ(0, sent_tcp(43000, TH_SYN | TH_ACK, &tx, rec, sizeof(rec), &t));
	ASSERT_EQ(0, inject_tcp(AF_INET, 43000, 7350, 2, tcp_seqno(t) + 1, TH_ACK,
				&(struct blk){ { 0 } }));
	p = (struct pollfd){ .fd = ls, .events = POLLIN };
	ASSERT_EQ(1, poll(&p, 1, 5000));
	as = accept(ls, NULL, NULL);
	ASSERT_LE(0, as);
	l = sizeof(mss);
	ASSERT_EQ(0, getsockopt(as, IPPROTO_TCP, TCP_MAXSEG, &mss, &l));
	EXPECT_EQ(1360, mss);
	close(as);
	close(ls);
	drain();
}

static int udp6_on(int port)
{
	struct sockaddr_in6 a = sin6("::", port);
	int s = socket(AF_INET6, SOCK_DGRAM, 0);

	if (bind(s, (void *)&a, sizeof(a)))
		return -1;
	return s;
}

static int inject_udp6(int port, const char *msg, const struct tap_rx *m)
{
	unsigned char pkt[128];
	int n = udp_dgram(AF_INET6, pkt, REM6, LOC6, 9999, port, msg);

	return inject(AF_INET6, pkt, n, m);
}

/* A received block reaches an IPv6 socket that set IPV6_PMETA */
TEST(ipv6_block_message)
{
	static const struct { uint8_t valid, tail; int want; } cases[] = {
		{ 1, 0, 24 }, { 1, 6, 30 }, { 0, 6, 30 }, { 0, 0, -1 },
		/* a tail length past 64 is cut to the block */
		{ 1, 200, 88 },
	};
	unsigned char cdata[128];
	int s, clen;

	ASSERT_EQ(0, tap_ns());
	s = udp6_on(8102);
	ASSERT_LE(0, s);
	ASSERT_EQ(0, setsockopt(s, IPPROTO_IPV6, IPV6_PMETA, &(struct blk){ { 0 } }, 24));
	for (unsigned int i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		struct tap_rx m = { .valid = cases[i].valid };

		m.pmeta = mkblk(0x30 + i, 0, cases[i].tail);
		m.pmeta.b[16] = m.pmeta.b[17] = 0;
		ASSERT_EQ(0, inject_udp6(8102, "blk", &m));
		ASSERT_EQ(3, pn_recv_cmsg(s, NULL, 0, IPPROTO_IPV6, IPV6_PMETA, &clen, cdata, sizeof(cdata)));
		EXPECT_EQ(cases[i].want, clen) TH_LOG("case %u", i);
		if (clen > 0)
			EXPECT_EQ(0, memcmp(cdata, &m.pmeta, clen));
	}
}

/* The second receive block reaches an IPv6 socket that set IPV6_PMETA_RX2 */
TEST(ipv6_rx2_message)
{
	static const struct { uint8_t b0, len, b3; int want; } cases[] = {
		{ 1, 0, 1, 68 }, { 1, 5, 1, 73 }, { 1, 28, 1, 96 },
		{ 1, 29, 1, 96 }, { 1, 255, 1, 96 },
		{ 0, 5, 1, -1 }, { 1, 5, 0, -1 },
	};
	unsigned char cdata[128];
	int s, clen, one = 1, zero = 0;
	struct tap_rx m = {};

	ASSERT_EQ(0, tap_ns());
	s = udp6_on(8103);
	ASSERT_LE(0, s);
	ASSERT_EQ(0, setsockopt(s, IPPROTO_IPV6, IPV6_PMETA_RX2, &one, sizeof(one)));
	for (unsigned int i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		memset(&m, 0, sizeof(m));
		m.rx2[0] = cases[i].b0;
		m.rx2[1] = cases[i].len;
		m.rx2[3] = cases[i].b3;
		for (int j = 4; j < 96; j++)
			m.rx2[j] = j;
		ASSERT_EQ(0, inject_udp6(8103, "rx2", &m));
		ASSERT_EQ(3, pn_recv_cmsg(s, NULL, 0, IPPROTO_IPV6, IPV6_PMETA_RX2, &clen, cdata, sizeof(cdata)));
		EXPECT_EQ(cases[i].want, clen) TH_LOG("case %u", i);
		if (clen > 4)
			EXPECT_EQ(0, memcmp(cdata + 4, m.rx2 + 4, clen - 4));
	}
	/* off again: none */
	ASSERT_EQ(0, setsockopt(s, IPPROTO_IPV6, IPV6_PMETA_RX2, &zero, sizeof(zero)));
	m.rx2[0] = m.rx2[3] = 1;
	ASSERT_EQ(0, inject_udp6(8103, "rx2", &m));
	ASSERT_EQ(3, pn_recv_cmsg(s, NULL, 0, IPPROTO_IPV6, IPV6_PMETA_RX2, &clen, cdata, sizeof(cdata)));
	EXPECT_EQ(-1, clen);
}

/* An IPv6 send's block goes out with the frame */
TEST(ipv6_sent_metadata)
{
	struct sockaddr_in6 d = sin6(REM6, 9);
	struct blk k = mkblk(0x70, 1280, 6);
	unsigned char rec[2048];
	char cbuf[CMSG_SPACE(30)] = {};
	struct iovec iov = { "out6", 4 };
	struct msghdr mh = { .msg_name = &d, .msg_namelen = sizeof(d), .msg_iov = &iov,
			     .msg_iovlen = 1, .msg_control = cbuf,
			     .msg_controllen = sizeof(cbuf) };
	struct tap_tx *tx = (void *)rec;
	struct cmsghdr *c;
	int s, fd, n, found = 0;

	ASSERT_EQ(0, tap_ns());
	c = CMSG_FIRSTHDR(&mh);
	c->cmsg_level = IPPROTO_IPV6;
	c->cmsg_type = IPV6_PMETA;
	c->cmsg_len = CMSG_LEN(30);
	memcpy(CMSG_DATA(c), &k, 30);
	s = socket(AF_INET6, SOCK_DGRAM, 0);
	ASSERT_EQ(4, sendmsg(s, &mh, 0));
	/* and one without a block */
	ASSERT_EQ(4, sendto(s, "bare", 4, 0, (void *)&d, sizeof(d)));
	fd = open(SENT, O_RDONLY);
	ASSERT_LE(0, fd);
	while ((n = read(fd, rec, sizeof(rec))) > 0) {
		const unsigned char *pl = rec + sizeof(*tx) + 14 + 40 + 8;

		if (strcmp(tx->name, "tap0") || tx->len < 14 + 48 + 4)
			continue;
		if (!memcmp(pl, "out6", 4)) {
			found |= 1;
			EXPECT_EQ(1, tx->valid);
			EXPECT_EQ(0, memcmp(&tx->pmeta, &k, 30));
			EXPECT_EQ(0, tx->pmeta.b[30]);
		} else if (!memcmp(pl, "bare", 4)) {
			found |= 2;
			EXPECT_EQ(0, tx->valid);
		}
	}
	EXPECT_EQ(3, found);
}

TEST_HARNESS_MAIN
