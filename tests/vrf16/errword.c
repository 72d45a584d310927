// SPDX-License-Identifier: GPL-2.0
/*
 * ICMP errors of a VRF-16 namespace take the route word of the packet in
 * error into their flow, and the flow's word reaches the error packet's
 * metadata.  A datagram to a closed port is received on the metadata tap
 * (outside/pmetatap) with route word 0x4242 in its block; the port
 * unreachable error that the stack transmits on the tap is read back with
 * its metadata.  In a namespace with VRF id 7 the error carries no word.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdint.h>
#include "kselftest_harness.h"
#include "platnet.h"

#define INJECT "/sys/kernel/debug/pmetatap/inject"
#define SENT "/sys/kernel/debug/pmetatap/sent"
#define ROUTE_WORD 0x4242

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

static int tap_mac(unsigned char *mac)
{
	unsigned int b[6];
	FILE *f = fopen("/sys/class/net/tap0/address", "r");
	int n;

	if (!f)
		return -1;
	n = fscanf(f, "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
	fclose(f);
	for (int i = 0; i < 6; i++)
		mac[i] = b[i];
	return n == 6 ? 0 : -1;
}

/* A UDP datagram 10.5.0.2:9999 -> 10.5.0.1:7 received on tap0 with WORD */
static int inject_closed_port(uint32_t word)
{
	unsigned char buf[sizeof(struct tap_rx) + 14 + 20 + 8 + 4] = {};
	struct tap_rx *rx = (void *)buf;
	unsigned char *eth = buf + sizeof(*rx), *ip = eth + 14, *udp = ip + 20;
	int fd, ret;

	strcpy(rx->name, "tap0");
	rx->valid = 1;
	memcpy(rx->pmeta + 12, &word, 4);
	/* addressed to the device itself: errors answer only such packets */
	if (tap_mac(eth))
		return -1;
	eth[6] = 2; eth[11] = 2;
	eth[12] = 0x08; eth[13] = 0x00;
	ip[0] = 0x45;
	ip[3] = 20 + 8 + 4;
	ip[8] = 64; ip[9] = IPPROTO_UDP;
	inet_pton(AF_INET, "10.5.0.2", ip + 12);
	inet_pton(AF_INET, "10.5.0.1", ip + 16);
	*(uint16_t *)(ip + 10) = csum(ip, 20);
	*(uint16_t *)udp = htons(9999);
	*(uint16_t *)(udp + 2) = htons(7);
	*(uint16_t *)(udp + 4) = htons(8 + 4);
	memcpy(udp + 8, "errw", 4);
	fd = open(INJECT, O_WRONLY);
	if (fd < 0)
		return errno;
	ret = write(fd, buf, sizeof(buf)) < 0 ? errno : 0;
	close(fd);
	return ret;
}

/* The route word of the port-unreachable error sent on tap0; -1: none */
static long long error_word(void)
{
	unsigned char rec[sizeof(struct tap_tx) + 2048];
	struct tap_tx *tx = (void *)rec;
	unsigned char *ip = rec + sizeof(*tx) + 14;
	long long word = -1;
	uint32_t w;
	int fd, n;

	fd = open(SENT, O_RDONLY);
	if (fd < 0)
		return -2;
	while ((n = read(fd, rec, sizeof(rec))) > 0) {
		if (strcmp(tx->name, "tap0") || tx->len < 14 + 20 + 8 ||
		    ip[9] != IPPROTO_ICMP || ip[(ip[0] & 15) * 4] != 3 ||
		    ip[(ip[0] & 15) * 4 + 1] != 3)
			continue;
		memcpy(&w, tx->pmeta + 12, 4);
		word = w;
	}
	close(fd);
	return word;
}

static void drain_sent(void)
{
	error_word();
}

/* The error is sent from the receive path: wait for it (at most 2 s) */
static long long await_error_word(void)
{
	long long w = -1;

	for (int i = 0; i < 200 && w == -1; i++) {
		w = error_word();
		if (w == -1)
			usleep(10000);
	}
	return w;
}

FIXTURE(errword) {};
FIXTURE_SETUP(errword)
{
	ASSERT_EQ(0, pn_netns());
	ASSERT_EQ(0, pn_sh("ip link add tap0 type pmetatap && ip addr add 10.5.0.1/24 dev tap0 && "
			   "ip link set tap0 up && arp -i tap0 -s 10.5.0.2 02:00:00:00:00:02 && "
			   "echo 0 > /proc/sys/net/ipv4/icmp_ratelimit"));
}
FIXTURE_TEARDOWN(errword) {}

TEST_F(errword, vrf16_error_takes_the_route_word)
{
	ASSERT_EQ(0, pn_vrfid(16));
	drain_sent();
	ASSERT_EQ(0, inject_closed_port(ROUTE_WORD));
	EXPECT_EQ(ROUTE_WORD, await_error_word());
}

TEST_F(errword, other_vrf_error_has_no_route_word)
{
	ASSERT_EQ(0, pn_vrfid(7));
	drain_sent();
	ASSERT_EQ(0, inject_closed_port(ROUTE_WORD));
	EXPECT_EQ(0, await_error_word());
}

TEST_HARNESS_MAIN
