// SPDX-License-Identifier: GPL-2.0
/*
 * Metadata that a platform driver fills on receive, played by the metadata
 * tap (outside/pmetatap): it reaches sockets through their control
 * messages (bounded by the room the blocks have, whatever the driver wrote
 * in their length bytes), packet sockets with instance ids take only their
 * instance's frames in a VRF-16 namespace, and sends carry their metadata
 * to the device.
 */
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <stdint.h>
#include "kselftest_harness.h"
#include "platnet.h"

#define IP_PMETA 104
#define IP_PMETA_RX2 105
#define INJECT "/sys/kernel/debug/pmetatap/inject"
#define SENT "/sys/kernel/debug/pmetatap/sent"
#define PROBE "/sys/kernel/debug/portprobe/ctl"

struct tap_rx {
	char name[16];
	uint8_t valid;
	uint8_t pmeta[88];
	uint8_t rx2[96];
} __attribute__((packed));

struct tap_tx {
	char name[16];
	uint8_t valid;
	uint8_t pmeta[88];
	uint32_t len;
} __attribute__((packed));

static uint16_t csum(const void *p, int n)
{
	const uint16_t *w = p;
	uint32_t s = 0;

	for (; n > 1; n -= 2)
		s += *w++;
	while (s >> 16)
		s = (s & 0xffff) + (s >> 16);
	return ~s;
}

/* Inject a UDP datagram 10.5.0.2:9999 -> 10.5.0.1:PORT on tap0 */
static int inject(int port, const char *msg, const struct tap_rx *meta)
{
	unsigned char buf[sizeof(struct tap_rx) + 14 + 20 + 8 + 64] = {};
	struct tap_rx *rx = (void *)buf;
	unsigned char *eth = buf + sizeof(*rx), *ip = eth + 14, *udp = ip + 20;
	int len = strlen(msg), fd, ret;

	*rx = *meta;
	strcpy(rx->name, "tap0");
	memset(eth, 0xff, 6);		/* broadcast: no address to learn */
	eth[6] = 2; eth[11] = 2;
	eth[12] = 0x08; eth[13] = 0x00;
	ip[0] = 0x45;
	ip[2] = 0; ip[3] = 20 + 8 + len;
	ip[8] = 64; ip[9] = IPPROTO_UDP;
	inet_pton(AF_INET, "10.5.0.2", ip + 12);
	inet_pton(AF_INET, "10.5.0.1", ip + 16);
	*(uint16_t *)(ip + 10) = csum(ip, 20);
	*(uint16_t *)udp = htons(9999);
	*(uint16_t *)(udp + 2) = htons(port);
	*(uint16_t *)(udp + 4) = htons(8 + len);
	memcpy(udp + 8, msg, len);
	fd = open(INJECT, O_WRONLY);
	if (fd < 0)
		return errno;
	ret = write(fd, buf, sizeof(*rx) + 14 + 20 + 8 + len) < 0 ? errno : 0;
	close(fd);
	return ret;
}

/* A namespace with the tap device tap0 up as 10.5.0.1/24 */
static int tap_ns(void)
{
	if (pn_netns())
		return -1;
	return pn_sh("ip link add tap0 type pmetatap && ip addr add 10.5.0.1/24 dev tap0 && "
		     "ip link set tap0 up && arp -i tap0 -s 10.5.0.2 02:00:00:00:00:02");
}

static int udp_on(int port)
{
	struct sockaddr_in a = { .sin_family = AF_INET, .sin_port = htons(port) };
	int s = socket(AF_INET, SOCK_DGRAM, 0);

	if (bind(s, (void *)&a, sizeof(a)))
		return -1;
	return s;
}

struct rx2_case {
	uint8_t b0, len, b3;
	int want;	/* length of message 105, -1 none */
};

static const struct rx2_case rx2_cases[] = {
	{ 1, 0, 1, 68 }, { 1, 5, 1, 73 }, { 1, 28, 1, 96 },
	/* a length byte past the room that exists is cut to it */
	{ 1, 29, 1, 96 }, { 1, 255, 1, 96 },
	{ 0, 5, 1, -1 }, { 1, 5, 0, -1 },
};

TEST(rx2_message)
{
	int s, one = 1, clen;
	unsigned char cdata[128];

	ASSERT_EQ(0, tap_ns());
	s = udp_on(8001);
	ASSERT_LE(0, s);
	ASSERT_EQ(0, setsockopt(s, IPPROTO_IP, IP_PMETA_RX2, &one, sizeof(one)));
	for (unsigned int i = 0; i < sizeof(rx2_cases) / sizeof(rx2_cases[0]); i++) {
		struct tap_rx m = {};

		m.rx2[0] = rx2_cases[i].b0;
		m.rx2[1] = rx2_cases[i].len;
		m.rx2[3] = rx2_cases[i].b3;
		for (int j = 4; j < 96; j++)
			m.rx2[j] = j;
		ASSERT_EQ(0, inject(8001, "rx2", &m));
		ASSERT_EQ(3, pn_recv_cmsg(s, NULL, 0, IPPROTO_IP, IP_PMETA_RX2, &clen, cdata, sizeof(cdata)));
		EXPECT_EQ(rx2_cases[i].want, clen) TH_LOG("case %u", i);
		if (clen > 4)
			EXPECT_EQ(0, memcmp(cdata + 4, m.rx2 + 4, clen - 4));
	}
}

TEST(block_message)
{
	static const struct { uint8_t valid, tail; int want; } cases[] = {
		{ 1, 0, 24 }, { 1, 6, 30 }, { 0, 6, 30 }, { 0, 0, -1 },
		/* a tail length past 64 is cut to the block */
		{ 1, 200, 88 },
	};
	struct tap_rx m = {};
	unsigned char cdata[128];
	int s, clen;

	ASSERT_EQ(0, tap_ns());
	s = udp_on(8002);
	ASSERT_LE(0, s);
	/* a valid 24-byte block turns message 104 on */
	ASSERT_EQ(0, setsockopt(s, IPPROTO_IP, IP_PMETA, m.pmeta, 24));
	for (unsigned int i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		for (int j = 0; j < 88; j++)
			m.pmeta[j] = 0x30 + j;
		m.valid = cases[i].valid;
		m.pmeta[23] = cases[i].tail;
		/* instance bytes 0: the socket without a mask serves them */
		m.pmeta[16] = m.pmeta[17] = 0;
		ASSERT_EQ(0, inject(8002, "blk", &m));
		ASSERT_EQ(3, pn_recv_cmsg(s, NULL, 0, IPPROTO_IP, IP_PMETA, &clen, cdata, sizeof(cdata)));
		EXPECT_EQ(cases[i].want, clen) TH_LOG("case %u", i);
		if (clen > 0)
			EXPECT_EQ(0, memcmp(cdata, m.pmeta, clen));
	}
}

/* Frames a packet socket with ids 3/0 takes, in a namespace with VRF id ID */
static int pkt_count(int vrfid, int setids)
{
	struct sockaddr_ll a = { .sll_family = AF_PACKET, .sll_protocol = htons(ETH_P_IP) };
	static const uint8_t inst[][2] = { { 3, 0 }, { 3, 1 }, { 0, 0 }, { 4, 0 } };
	char cmd[64], buf[256];
	int p, n = 0, one = 1;

	if (tap_ns() || pn_vrfid(vrfid))
		return -1;
	a.sll_ifindex = if_nametoindex("tap0");
	p = socket(AF_PACKET, SOCK_DGRAM, 0);
	/* only received frames count: not the stack's answers */
	if (p < 0 || setsockopt(p, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof(one)) ||
	    bind(p, (void *)&a, sizeof(a)))
		return -2;
	snprintf(cmd, sizeof(cmd), "instid %d 0 3", p);
	if (setids && pn_write(PROBE, cmd))
		return -3;
	for (unsigned int i = 0; i < 4; i++) {
		struct tap_rx m = {};

		m.valid = 1;
		m.pmeta[16] = inst[i][0];
		m.pmeta[17] = inst[i][1];
		if (inject(8003, "pkt", &m))
			return -4;
	}
	while (recv(p, buf, sizeof(buf), MSG_DONTWAIT) > 0)
		n++;
	close(p);
	return n;
}

TEST(packet_socket_instances)
{
	pid_t pid;
	int st;
	static const struct { int vrfid, setids, want; } cases[] = {
		{ 16, 1, 1 }, { 16, 0, 4 }, { 7, 1, 4 },
	};

	if (access("/proc/sys/net/core/vrfid", F_OK))
		SKIP(return, "no namespace VRF ids");
	for (unsigned int i = 0; i < 3; i++) {
		pid = fork();
		if (!pid)
			_exit(pkt_count(cases[i].vrfid, cases[i].setids) + 100);
		ASSERT_EQ(pid, waitpid(pid, &st, 0));
		EXPECT_EQ(cases[i].want + 100, WEXITSTATUS(st)) TH_LOG("case %u", i);
	}
}

/* A send's metadata goes out with the frame */
TEST(sent_metadata)
{
	struct sockaddr_in d = { .sin_family = AF_INET, .sin_port = htons(9) };
	unsigned char blk[30], rec[2048];
	char cbuf[CMSG_SPACE(sizeof(blk))] = {};
	struct iovec iov = { "out", 3 };
	struct msghdr mh = { .msg_name = &d, .msg_namelen = sizeof(d), .msg_iov = &iov,
			     .msg_iovlen = 1, .msg_control = cbuf,
			     .msg_controllen = CMSG_SPACE(sizeof(blk)) };
	struct cmsghdr *c;
	struct tap_tx *tx = (void *)rec;
	int s, fd, n, found = 0;

	ASSERT_EQ(0, tap_ns());
	inet_pton(AF_INET, "10.5.0.2", &d.sin_addr);
	for (unsigned int i = 0; i < sizeof(blk); i++)
		blk[i] = 0x70 + i;
	blk[23] = 6;
	c = CMSG_FIRSTHDR(&mh);
	c->cmsg_level = IPPROTO_IP;
	c->cmsg_type = IP_PMETA;
	c->cmsg_len = CMSG_LEN(sizeof(blk));
	memcpy(CMSG_DATA(c), blk, sizeof(blk));
	s = socket(AF_INET, SOCK_DGRAM, 0);
	ASSERT_EQ(3, sendmsg(s, &mh, 0));
	fd = open(SENT, O_RDONLY);
	ASSERT_LE(0, fd);
	while ((n = read(fd, rec, sizeof(rec))) > 0) {
		if (strcmp(tx->name, "tap0") || tx->len < 14 + 28 + 3 ||
		    memcmp(rec + sizeof(*tx) + 14 + 28, "out", 3))
			continue;
		found = 1;
		EXPECT_EQ(1, tx->valid);
		EXPECT_EQ(0, memcmp(tx->pmeta, blk, sizeof(blk)));
	}
	EXPECT_EQ(1, found);
}

/* ---- the valid flag travels with the block ---- */

/* A 30-byte block (tail of 6) with every byte set, or 24 zero bytes */
static void pattern_blk(uint8_t *b, int zero)
{
	memset(b, 0, 88);
	if (zero)
		return;
	for (int i = 0; i < 30; i++)
		b[i] = 0x40 + i;
	b[16] = b[17] = 0;	/* instance bytes: the sockets serve instance 0 */
	b[23] = 6;
}

/* The hardware address of DEV */
static int hwaddr(const char *dev, uint8_t *mac)
{
	struct ifreq ifr = {};
	int s = socket(AF_INET, SOCK_DGRAM, 0), ret;

	strncpy(ifr.ifr_name, dev, IFNAMSIZ - 1);
	ret = ioctl(s, SIOCGIFHWADDR, &ifr);
	close(s);
	memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
	return ret;
}

/*
 * Inject on DEV, to the link address DMAC, a UDP datagram SRC:9999 ->
 * DST:PORT of LEN payload bytes ('x'), with the metadata META.
 */
static int inject_udp(const char *dev, const uint8_t *dmac, const char *src,
		      const char *dst, int port, int len, const struct tap_rx *meta)
{
	static unsigned char buf[sizeof(struct tap_rx) + 1514];
	struct tap_rx *rx = (void *)buf;
	unsigned char *eth = buf + sizeof(*rx), *ip = eth + 14, *udp = ip + 20;
	int tot = 20 + 8 + len, fd, ret;

	if (14 + tot > 1514)
		return EINVAL;
	memset(buf, 0, sizeof(buf));
	*rx = *meta;
	strcpy(rx->name, dev);
	memcpy(eth, dmac, 6);
	eth[6] = 2; eth[11] = 2;
	eth[12] = 0x08; eth[13] = 0x00;
	ip[0] = 0x45;
	ip[2] = tot >> 8; ip[3] = tot & 0xff;
	ip[8] = 64; ip[9] = IPPROTO_UDP;
	inet_pton(AF_INET, src, ip + 12);
	inet_pton(AF_INET, dst, ip + 16);
	*(uint16_t *)(ip + 10) = csum(ip, 20);
	*(uint16_t *)udp = htons(9999);
	*(uint16_t *)(udp + 2) = htons(port);
	*(uint16_t *)(udp + 4) = htons(8 + len);
	memset(udp + 8, 'x', len);
	fd = open(INJECT, O_WRONLY);
	if (fd < 0)
		return errno;
	ret = write(fd, buf, sizeof(*rx) + 14 + tot) < 0 ? errno : 0;
	close(fd);
	return ret;
}

/* Forget the frames the taps sent so far */
static void sent_drain(void)
{
	static unsigned char rec[sizeof(struct tap_tx) + 2048];
	int fd = open(SENT, O_RDONLY);

	while (fd >= 0 && read(fd, rec, sizeof(rec)) > 0)
		;
	if (fd >= 0)
		close(fd);
}

/*
 * A forwarded datagram that leaves in fragments: every fragment carries the
 * block and the valid flag the received datagram had (tap0 receives,
 * tap1 with MTU 576 sends).
 */
TEST(valid_forwarded_fragments)
{
	static unsigned char rec[sizeof(struct tap_tx) + 2048];
	struct tap_tx *tx = (void *)rec;
	uint8_t mac0[6];

	ASSERT_EQ(0, tap_ns());
	ASSERT_EQ(0, pn_sh("ip link add tap1 type pmetatap && ip addr add 10.6.0.1/24 dev tap1 && "
			   "ip link set tap1 mtu 576 && ip link set tap1 up && "
			   "arp -i tap1 -s 10.6.0.2 02:00:00:00:00:06"));
	ASSERT_EQ(0, pn_write("/proc/sys/net/ipv4/ip_forward", "1"));
	ASSERT_EQ(0, hwaddr("tap0", mac0));
	for (int valid = 1; valid >= 0; valid--) {
		struct tap_rx m = {};
		int fd, n, frags = 0, agree = 0;

		m.valid = valid;
		pattern_blk(m.pmeta, 0);
		sent_drain();
		ASSERT_EQ(0, inject_udp("tap0", mac0, "10.5.0.2", "10.6.0.2", 8020, 1000, &m));
		fd = open(SENT, O_RDONLY);
		ASSERT_LE(0, fd);
		/* the forward runs in the receive softirq: wait for both */
		for (int tries = 0; frags < 2 && tries < 100; tries++) {
			while ((n = read(fd, rec, sizeof(rec))) > 0) {
				const uint8_t *ip = rec + sizeof(*tx) + 14;

				if (strcmp(tx->name, "tap1") || tx->len < 14 + 20 ||
				    ip[9] != IPPROTO_UDP)
					continue;
				frags++;
				agree += tx->valid == valid && !memcmp(tx->pmeta, m.pmeta, 88);
				if (tx->valid != valid)
					TH_LOG("fragment %d: valid %d", frags, tx->valid);
			}
			if (frags < 2)
				usleep(20000);
		}
		close(fd);
		EXPECT_LE(2, frags) TH_LOG("valid %d", valid);
		EXPECT_EQ(frags, agree) TH_LOG("valid %d: fragments with the block and valid %d",
					       valid, valid);
	}
}

/*
 * A broadcast datagram delivered to two sockets: one of them reads a clone.
 * Both get the block, or the 24 zero bytes of valid metadata without one.
 */
TEST(valid_clones)
{
	static const uint8_t bcast[6] = { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff };
	unsigned char cdata[128];
	int s[2], one = 1;

	ASSERT_EQ(0, tap_ns());
	for (int i = 0; i < 2; i++) {
		struct sockaddr_in a = { .sin_family = AF_INET, .sin_port = htons(8021) };
		uint8_t zero[24] = {};

		s[i] = socket(AF_INET, SOCK_DGRAM, 0);
		setsockopt(s[i], SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
		ASSERT_EQ(0, bind(s[i], (void *)&a, sizeof(a)));
		ASSERT_EQ(0, setsockopt(s[i], IPPROTO_IP, IP_PMETA, zero, sizeof(zero)));
	}
	for (int zero = 0; zero < 2; zero++) {
		struct tap_rx m = { .valid = 1 };

		pattern_blk(m.pmeta, zero);
		ASSERT_EQ(0, inject_udp("tap0", bcast, "10.5.0.2", "255.255.255.255", 8021, 4, &m));
		for (int i = 0; i < 2; i++) {
			int clen;

			ASSERT_EQ(4, pn_recv_cmsg(s[i], NULL, 0, IPPROTO_IP, IP_PMETA, &clen,
						  cdata, sizeof(cdata)));
			EXPECT_EQ(zero ? 24 : 30, clen) TH_LOG("socket %d, block %d", i, !zero);
			if (clen > 0)
				EXPECT_EQ(0, memcmp(cdata, m.pmeta, clen));
		}
	}
}

/*
 * A send's metadata reaches a socket over loopback as it was sent, but not
 * over a veth pair into another namespace: the pair scrubs the packet
 * (skb_scrub_packet() drops its extensions), and with the block goes its
 * valid flag, so the receiver gets no block message rather than 24 zero
 * bytes that claim to be valid metadata.
 */
TEST(valid_loopback_and_veth)
{
	static const struct {
		const char *path;
		int veth;
		int zero;	/* the send's block: 24 zero bytes, else 30 set */
		int want;	/* length of the receiver's block message, -1 none */
	} cases[] = {
		{ "loopback", 0, 0, 30 },
		{ "loopback", 0, 1, 24 },
		{ "veth into another namespace", 1, 0, -1 },
		{ "veth into another namespace", 1, 1, -1 },
	};
	struct sockaddr_in sa_b = sin4("10.9.0.2", 8022), sa_a = sin4("10.8.0.1", 8022);
	uint8_t zero24[24] = {}, blk[88];
	unsigned char cdata[128];
	int a, b, p[2], rb, ra;
	char c, path[64];
	pid_t holder;

	/* namespace A sends, B (held by a child) receives over va-vb */
	ASSERT_EQ(0, pn_netns());
	ASSERT_EQ(0, pn_sh("ip link set lo up && ip addr add 10.8.0.1/24 dev lo && "
			   "ip link add va type veth peer name vb"));
	a = open("/proc/self/ns/net", O_RDONLY);
	ASSERT_EQ(0, pipe(p));
	holder = fork();
	if (!holder) {
		if (unshare(CLONE_NEWNET))
			_exit(1);
		write(p[1], "x", 1);
		pause();
		_exit(0);
	}
	ASSERT_EQ(1, read(p[0], &c, 1));
	ASSERT_EQ(0, pn_sh("ip link set vb netns %d && ip addr add 10.9.0.1/24 dev va && "
			   "ip link set va up", holder));
	snprintf(path, sizeof(path), "/proc/%d/ns/net", holder);
	b = open(path, O_RDONLY);
	ASSERT_LE(0, b);
	ASSERT_EQ(0, setns(b, CLONE_NEWNET));
	ASSERT_EQ(0, pn_sh("ip link set lo up && ip addr add 10.9.0.2/24 dev vb && ip link set vb up"));
	rb = socket(AF_INET, SOCK_DGRAM, 0);
	ASSERT_EQ(0, bind(rb, (void *)&sa_b, sizeof(sa_b)));
	ASSERT_EQ(0, setsockopt(rb, IPPROTO_IP, IP_PMETA, zero24, sizeof(zero24)));
	ASSERT_EQ(0, setns(a, CLONE_NEWNET));
	ra = socket(AF_INET, SOCK_DGRAM, 0);
	ASSERT_EQ(0, bind(ra, (void *)&sa_a, sizeof(sa_a)));
	ASSERT_EQ(0, setsockopt(ra, IPPROTO_IP, IP_PMETA, zero24, sizeof(zero24)));
	for (unsigned int i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		struct sockaddr_in to = cases[i].veth ? sa_b : sa_a;
		int s = socket(AF_INET, SOCK_DGRAM, 0), clen, len;

		pattern_blk(blk, cases[i].zero);
		len = cases[i].zero ? 24 : 30;
		ASSERT_EQ(3, pn_sendmsg(s, &to, sizeof(to), "blk", 3, IPPROTO_IP, IP_PMETA,
					blk, len));
		ASSERT_EQ(3, pn_recv_cmsg(cases[i].veth ? rb : ra, NULL, 0, IPPROTO_IP,
					  IP_PMETA, &clen, cdata, sizeof(cdata)));
		EXPECT_EQ(cases[i].want, clen) TH_LOG("%s, %d-byte block", cases[i].path, len);
		if (clen > 0)
			EXPECT_EQ(0, memcmp(cdata, blk, clen));
		close(s);
	}
	kill(holder, SIGKILL);
	waitpid(holder, NULL, 0);
	close(ra);
	close(rb);
}

TEST_HARNESS_MAIN
