// SPDX-License-Identifier: GPL-2.0
/*
 * Port-in-use probes through the stand-in caller (outside/portprobe):
 * taken and free TCP and UDP ports, raw protocols, packet types, and the
 * instance-id hook of packet sockets.  Each test runs in a namespace of its
 * own; the probes ask about the writer's namespace.
 */
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include "kselftest_harness.h"
#include "platnet.h"

#ifndef IP_INST_MASK
#define IP_INST_MASK 100
#endif
#define CTL "/sys/kernel/debug/portprobe/ctl"
#define RESULT "/sys/kernel/debug/portprobe/result"

/* Run one probe command; its result, or -1000 + errno of the write */
static int probe(const char *fmt, ...)
{
	char cmd[128], buf[32] = "";
	va_list ap;
	int fd, err;

	va_start(ap, fmt);
	vsnprintf(cmd, sizeof(cmd), fmt, ap);
	va_end(ap);
	err = pn_write(CTL, cmd);
	if (err)
		return -1000 + err;
	fd = open(RESULT, O_RDONLY);
	if (fd < 0 || read(fd, buf, sizeof(buf) - 1) <= 0)
		return -2000;
	close(fd);
	return atoi(buf);
}

static int bound(int type, int port, unsigned long long mask)
{
	struct sockaddr_in a = { .sin_family = AF_INET, .sin_port = htons(port) };
	int s = socket(AF_INET, type, 0), one = 1;

	setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
	if (mask)
		setsockopt(s, IPPROTO_IP, IP_INST_MASK, &mask, 8);
	if (bind(s, (void *)&a, sizeof(a)))
		return -1;
	return s;
}

TEST(tcp_ports)
{
	struct sockaddr_in a = { .sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK) };
	int ls, c, s, i;
	char line[256];

	ASSERT_EQ(0, pn_netns());
	EXPECT_EQ(0, probe("tcp 6001"));
	ls = bound(SOCK_STREAM, 6001, 0);
	ASSERT_LE(0, ls);
	ASSERT_EQ(0, listen(ls, 1));
	EXPECT_EQ(1, probe("tcp 6001"));
	EXPECT_EQ(0, probe("tcp 6002"));
	/* a port held only by a TIME-WAIT socket is in use */
	c = bound(SOCK_STREAM, 6003, 0);
	a.sin_port = htons(6001);
	ASSERT_EQ(0, connect(c, (void *)&a, sizeof(a)));
	s = accept(ls, NULL, NULL);
	ASSERT_LE(0, s);
	close(c);	/* the client closes first: it ends in TIME-WAIT */
	close(s);
	close(ls);
	for (i = 0; i < 100; i++) {
		FILE *f = fopen("/proc/net/tcp", "r");
		int tw = 0;

		while (f && fgets(line, sizeof(line), f))
			if (strstr(line, ":1773 ") && strstr(line, " 06 "))	/* 6003, TIME_WAIT */
				tw = 1;
		if (f)
			fclose(f);
		if (tw)
			break;
		usleep(20000);
	}
	ASSERT_GT(100, i) TH_LOG("no TIME-WAIT socket on 6003");
	EXPECT_EQ(1, probe("tcp 6003"));
}

TEST(tcp_other_namespace)
{
	int ls = bound(SOCK_STREAM, 6011, 0);	/* the harness's namespace */

	ASSERT_LE(0, ls);
	ASSERT_EQ(0, listen(ls, 1));
	EXPECT_EQ(1, probe("tcp 6011"));
	ASSERT_EQ(0, pn_netns());
	EXPECT_EQ(0, probe("tcp 6011"));
}

struct udp_case {
	unsigned long long mask;
	int inst0, inst1, inuse;
};

static const struct udp_case udp_cases[] = {
	{ 0x4, 3, 0, 1 }, { 0x4, 1, 0, 0 }, { 0x4, 2, 0, 0 }, { 0x4, 0, 0, 0 },
	{ 0x4, 70, 0, 0 }, { 0x4, 3, 1, 0 },
	{ 0, 0, 0, 1 }, { 0, 1, 0, 1 }, { 0, 64, 0, 1 }, { 0, 200, 0, 1 },
	{ 0, 0, 1, 0 },
	{ 1ULL << 63, 64, 0, 1 }, { 1ULL << 63, 63, 0, 0 },
};

TEST(udp_ports)
{
	ASSERT_EQ(0, pn_netns());
	EXPECT_EQ(0, probe("udp 5000 0 0"));
	for (unsigned int i = 0; i < sizeof(udp_cases) / sizeof(udp_cases[0]); i++) {
		const struct udp_case *c = &udp_cases[i];
		int s = bound(SOCK_DGRAM, 5000, c->mask);

		ASSERT_LE(0, s);
		EXPECT_EQ(c->inuse, probe("udp 5000 %d %d", c->inst0, c->inst1))
			TH_LOG("mask %llx inst0 %d inst1 %d", c->mask, c->inst0, c->inst1);
		EXPECT_EQ(0, probe("udp 5001 %d %d", c->inst0, c->inst1));
		close(s);
	}
	/* no namespace */
	ASSERT_LE(0, bound(SOCK_DGRAM, 5000, 0));
	EXPECT_EQ(1, probe("udp 5000 0 0"));
	EXPECT_EQ(0, probe("udp-nonet 5000 0 0"));
}

TEST(udp_other_namespace)
{
	ASSERT_LE(0, bound(SOCK_DGRAM, 5020, 0));
	EXPECT_EQ(1, probe("udp 5020 0 0"));
	ASSERT_EQ(0, pn_netns());
	EXPECT_EQ(0, probe("udp 5020 0 0"));
}

TEST(raw_protocols)
{
	int s;

	ASSERT_EQ(0, pn_netns());
	EXPECT_EQ(0, probe("raw 253"));
	s = socket(AF_INET, SOCK_RAW, 253);
	ASSERT_LE(0, s);
	EXPECT_EQ(1, probe("raw 253"));
	EXPECT_EQ(0, probe("raw 252"));
	/* IPv6 raw sockets count only in a namespace with VRF id 16 */
	s = socket(AF_INET6, SOCK_RAW, 253);
	ASSERT_LE(0, s);
	EXPECT_EQ(0, probe("raw6 253"));
	if (access("/proc/sys/net/core/vrfid", F_OK))
		SKIP(return, "no namespace VRF ids");
	ASSERT_EQ(0, pn_vrfid(16));
	EXPECT_EQ(1, probe("raw6 253"));
	EXPECT_EQ(0, probe("raw6 252"));
	/* an IPv4 raw socket of the protocol does not make IPv6 count */
	EXPECT_EQ(0, probe("raw6 250"));
	close(s);
	EXPECT_EQ(0, probe("raw6 253"));
	/* the same protocol in another namespace does not count */
	ASSERT_EQ(0, pn_netns());
	EXPECT_EQ(0, probe("raw 253"));
}

/* A packet socket bound to TYPE on lo (ETH_P_ALL for every type) */
static int pkt(int type)
{
	struct sockaddr_ll a = { .sll_family = AF_PACKET, .sll_protocol = htons(type),
				 .sll_ifindex = if_nametoindex("lo") };
	int s = socket(AF_PACKET, SOCK_RAW, 0);

	if (s < 0 || bind(s, (void *)&a, sizeof(a)))
		return -1;
	return s;
}

TEST(packet_types)
{
	int s, all;

	ASSERT_EQ(0, pn_netns());
	s = pkt(0x0800);
	ASSERT_LE(0, s);
	/* ids 0/0 match a socket without ids */
	EXPECT_EQ(1, probe("l2 lo 0x0800 0 0"));
	EXPECT_EQ(1, probe("instid %d 0 3", s));	/* inst1 0, inst0 3 */
	EXPECT_EQ(1, probe("l2 lo 0x0800 3 0"));
	EXPECT_EQ(0, probe("l2 lo 0x0800 3 1"));
	EXPECT_EQ(0, probe("l2 lo 0x0800 0 0"));
	EXPECT_EQ(0, probe("l2 lo 0x0806 3 0"));
	/* the socket's device is lo: none with no device */
	EXPECT_EQ(0, probe("l2 - 0x0800 3 0"));
	/* the IPv4 handler has no socket */
	EXPECT_EQ(0, probe("l2 - 0x0800 0 0"));
	/* every-type sockets: never for ids 0/0 */
	all = pkt(ETH_P_ALL);
	ASSERT_LE(0, all);
	EXPECT_EQ(0, probe("l2 lo 0x1234 0 0"));
	EXPECT_EQ(1, probe("instid %d 6 5", all));
	EXPECT_EQ(1, probe("l2 lo 0x1234 5 6"));
	EXPECT_EQ(0, probe("l2 lo 0x1234 6 5"));
}

TEST(instance_hook)
{
	int u = socket(AF_INET, SOCK_DGRAM, 0);

	EXPECT_EQ(0, probe("instid-null"));
	/* only packet sockets take ids */
	EXPECT_EQ(0, probe("instid %d 1 1", u));
}

TEST_HARNESS_MAIN
