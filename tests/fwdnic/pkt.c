// SPDX-License-Identifier: GPL-2.0
/*
 * Raw frames on an interface:
 *   pkt send IF HEX [COUNT [stop]]
 *                             send the frame COUNT times (default 1); with
 *                             "stop", stop (SIGSTOP) once the socket is
 *                             bound and send when continued
 *   pkt recv IF MS            print the first frame received within MS
 *                             milliseconds as hex, or "none"
 *   pkt tsset IF              SIOCSHWTSTAMP (all off) on IF, print the
 *                             result: the stack copies the request from
 *                             user memory with rtnl held
 */
#include <arpa/inet.h>
#include <errno.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/net_tstamp.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	struct sockaddr_ll sll = { .sll_family = AF_PACKET };
	unsigned char buf[16384];
	int s, i, n;

	if (argc == 3 && !strcmp(argv[1], "tsset")) {
		struct hwtstamp_config cfg = { 0 };
		struct ifreq ifr = { 0 };

		s = socket(AF_INET, SOCK_DGRAM, 0);
		snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", argv[2]);
		ifr.ifr_data = (void *)&cfg;
		printf("%d\n", ioctl(s, SIOCSHWTSTAMP, &ifr) ? -errno : 0);
		return 0;
	}
	if (argc < 4)
		return 2;
	sll.sll_ifindex = if_nametoindex(argv[2]);
	sll.sll_protocol = htons(ETH_P_ALL);
	if (!sll.sll_ifindex) {
		printf("no interface\n");
		return 1;
	}
	s = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
	if (s < 0 || bind(s, (struct sockaddr *)&sll, sizeof(sll))) {
		perror("socket");
		return 1;
	}
	if (!strcmp(argv[1], "send")) {
		int len = strlen(argv[3]) / 2, count = argc > 4 ? atoi(argv[4]) : 1;

		for (i = 0; i < len; i++) {
			unsigned int b;

			sscanf(argv[3] + 2 * i, "%2x", &b);
			buf[i] = b;
		}
		if (argc > 5 && !strcmp(argv[5], "stop"))
			raise(SIGSTOP);
		for (i = 0; i < count; i++)
			if (send(s, buf, len, 0) != len) {
				perror("send");
				return 1;
			}
		return 0;
	}
	if (!strcmp(argv[1], "recv")) {
		struct pollfd p = { .fd = s, .events = POLLIN };

		if (poll(&p, 1, atoi(argv[3])) != 1) {
			printf("none\n");
			return 1;
		}
		n = recv(s, buf, sizeof(buf), 0);
		for (i = 0; i < n; i++)
			printf("%02x", buf[i]);
		printf("\n");
		return 0;
	}
	return 2;
}
