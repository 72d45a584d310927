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
#include <poll.h>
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

TEST_HARNESS_MAIN
