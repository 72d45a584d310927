// SPDX-License-Identifier: GPL-2.0
/*
 * vrecv IF MS: print the first frame IF receives within MS milliseconds as
 * hex, or "none".  The receive path takes a VLAN tag out of the frame
 * into the packet's metadata; it is put back in place (after the MAC
 * addresses), so the frame prints as the driver handed it over.
 */
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	struct sockaddr_ll sll = { .sll_family = AF_PACKET };
	static unsigned char buf[16384];
	char cbuf[CMSG_SPACE(sizeof(struct tpacket_auxdata))];
	struct iovec iov = { buf, sizeof(buf) };
	struct msghdr mh = { .msg_iov = &iov, .msg_iovlen = 1,
			     .msg_control = cbuf, .msg_controllen = sizeof(cbuf) };
	struct pollfd p;
	struct cmsghdr *c;
	int s, i, n, one = 1;

	if (argc < 3)
		return 2;
	sll.sll_ifindex = if_nametoindex(argv[1]);
	sll.sll_protocol = htons(ETH_P_ALL);
	if (!sll.sll_ifindex) {
		printf("no interface\n");
		return 1;
	}
	s = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
	if (s < 0 || bind(s, (struct sockaddr *)&sll, sizeof(sll)) ||
	    setsockopt(s, SOL_PACKET, PACKET_AUXDATA, &one, sizeof(one))) {
		perror("socket");
		return 1;
	}
	p.fd = s;
	p.events = POLLIN;
	if (poll(&p, 1, atoi(argv[2])) != 1) {
		printf("none\n");
		return 1;
	}
	n = recvmsg(s, &mh, 0);
	if (n < 0) {
		perror("recvmsg");
		return 1;
	}
	for (c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
		struct tpacket_auxdata *a = (struct tpacket_auxdata *)CMSG_DATA(c);

		if (c->cmsg_level != SOL_PACKET || c->cmsg_type != PACKET_AUXDATA ||
		    !(a->tp_status & TP_STATUS_VLAN_VALID) || n < 12)
			continue;
		memmove(buf + 16, buf + 12, n - 12);
		buf[12] = (a->tp_status & TP_STATUS_VLAN_TPID_VALID) ? a->tp_vlan_tpid >> 8 : 0x81;
		buf[13] = (a->tp_status & TP_STATUS_VLAN_TPID_VALID) ? a->tp_vlan_tpid & 0xff : 0x00;
		buf[14] = a->tp_vlan_tci >> 8;
		buf[15] = a->tp_vlan_tci & 0xff;
		n += 4;
	}
	for (i = 0; i < n; i++)
		printf("%02x", buf[i]);
	printf("\n");
	return 0;
}
