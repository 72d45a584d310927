// SPDX-License-Identifier: GPL-2.0
/*
 * Send one IEEE 802.3 frame with an LLC/SNAP header to the broadcast
 * address on a device: "llcsend IFNAME OUI_PROTO_HEX PAYLOAD"
 * (OUI_PROTO_HEX: the five SNAP bytes, e.g. 001e3d2000).
 */
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	unsigned char f[128];
	struct sockaddr_ll to;
	size_t plen, i;
	int s;

	if (argc != 4 || strlen(argv[2]) != 10 || strlen(argv[3]) > 64) {
		fprintf(stderr, "usage: llcsend IFNAME SNAP10HEX PAYLOAD\n");
		return 2;
	}
	plen = strlen(argv[3]);
	memset(f, 0, sizeof(f));
	memset(f, 0xff, 6);			/* broadcast */
	f[12] = (3 + 5 + plen) >> 8;		/* 802.3 length */
	f[13] = (3 + 5 + plen) & 0xff;
	f[14] = 0xaa;				/* DSAP, SSAP: SNAP */
	f[15] = 0xaa;
	f[16] = 0x03;				/* UI */
	for (i = 0; i < 5; i++)
		sscanf(argv[2] + 2 * i, "%2hhx", &f[17 + i]);
	memcpy(f + 22, argv[3], plen);

	s = socket(AF_PACKET, SOCK_RAW, 0);
	if (s < 0) {
		perror("socket");
		return 1;
	}
	memset(&to, 0, sizeof(to));
	to.sll_family = AF_PACKET;
	to.sll_ifindex = if_nametoindex(argv[1]);
	to.sll_halen = 6;
	memset(to.sll_addr, 0xff, 6);
	if (!to.sll_ifindex) {
		perror(argv[1]);
		return 1;
	}
	/* the source address is the device's own: take it from the kernel */
	{
		struct ifreq ifr;

		memset(&ifr, 0, sizeof(ifr));
		snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", argv[1]);
		if (!ioctl(s, SIOCGIFHWADDR, &ifr))
			memcpy(f + 6, ifr.ifr_hwaddr.sa_data, 6);
	}
	if (sendto(s, f, 22 + plen < 60 ? 60 : 22 + plen, 0,
		   (struct sockaddr *)&to, sizeof(to)) < 0) {
		perror("sendto");
		return 1;
	}
	close(s);
	return 0;
}
