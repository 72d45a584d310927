// SPDX-License-Identifier: GPL-2.0
/*
 * Frames for the DMA backend tests:
 *   dmapkt gen LEN SEED          a frame of LEN bytes as hex: broadcast
 *                                destination, ethertype 0x88b5, pattern
 *   dmapkt crc HEX               CRC-32 of the bytes, as the engine model
 *                                prints it
 *   dmapkt send IF HEX [COUNT]   send the frame COUNT times
 *   dmapkt recv IF MS COUNT      receive COUNT frames (MS each at most):
 *                                one line "LEN CRC" per frame, "none" on
 *                                a timeout
 */
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static unsigned char buf[20000];

static uint32_t crc32(const unsigned char *p, size_t n)
{
	uint32_t c = 0xffffffff;
	int k;

	while (n--) {
		c ^= *p++;
		for (k = 0; k < 8; k++)
			c = (c >> 1) ^ (0xedb88320 & -(c & 1));
	}
	return ~c;
}

static int unhex(const char *h)
{
	int len = strlen(h) / 2, i;

	if (len > (int)sizeof(buf))
		return -1;
	for (i = 0; i < len; i++) {
		unsigned int b;

		if (sscanf(h + 2 * i, "%2x", &b) != 1)
			return -1;
		buf[i] = b;
	}
	return len;
}

static int sock(const char *ifname)
{
	struct sockaddr_ll sll = { .sll_family = AF_PACKET };
	int s;

	sll.sll_ifindex = if_nametoindex(ifname);
	sll.sll_protocol = htons(ETH_P_ALL);
	if (!sll.sll_ifindex) {
		printf("no interface\n");
		exit(1);
	}
	s = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
	if (s < 0 || bind(s, (struct sockaddr *)&sll, sizeof(sll))) {
		perror("socket");
		exit(1);
	}
	return s;
}

int main(int argc, char **argv)
{
	int i, n, s;

	if (argc == 4 && !strcmp(argv[1], "gen")) {
		int len = atoi(argv[2]), seed = atoi(argv[3]);

		if (len < 14 || len > (int)sizeof(buf))
			return 2;
		memset(buf, 0xff, 6);
		memcpy(buf + 6, "\x02\x00\x00\x00\x00\x01", 6);
		buf[12] = 0x88;
		buf[13] = 0xb5;
		for (i = 14; i < len; i++)
			buf[i] = (unsigned char)(i * 13 + seed * 7 + (i >> 8));
		for (i = 0; i < len; i++)
			printf("%02x", buf[i]);
		printf("\n");
		return 0;
	}
	if (argc == 3 && !strcmp(argv[1], "crc")) {
		n = unhex(argv[2]);
		if (n < 0)
			return 2;
		printf("%08x\n", crc32(buf, n));
		return 0;
	}
	if (argc >= 4 && !strcmp(argv[1], "send")) {
		int count = argc > 4 ? atoi(argv[4]) : 1;

		n = unhex(argv[3]);
		if (n < 0)
			return 2;
		s = sock(argv[2]);
		for (i = 0; i < count; i++)
			if (send(s, buf, n, 0) != n) {
				perror("send");
				return 1;
			}
		return 0;
	}
	if (argc == 5 && !strcmp(argv[1], "recv")) {
		struct pollfd p = { .events = POLLIN };
		int count = atoi(argv[4]);

		s = sock(argv[2]);
		p.fd = s;
		for (i = 0; i < count; i++) {
			if (poll(&p, 1, atoi(argv[3])) != 1) {
				printf("none\n");
				return 1;
			}
			n = recv(s, buf, sizeof(buf), 0);
			printf("%d %08x\n", n, crc32(buf, n));
			fflush(stdout);
		}
		return 0;
	}
	return 2;
}
