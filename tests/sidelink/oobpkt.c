/*
 * oobpkt: raw Ethernet frames on the relay's interfaces, for the guest tests.
 *
 *   oobpkt send IF PAYLOADHEX        send one frame on IF: broadcast
 *                                    destination, IF's own source address,
 *                                    EtherType 0x88b5, then the payload
 *   oobpkt xfer TXIF RXIF PAYLOADHEX CTL
 *                                    listen on RXIF, send as above on TXIF,
 *                                    write "sync" to the control file CTL and
 *                                    print the first 0x88b5 frame RXIF
 *                                    receives ("SRC PAYLOADHEX"), or "none"
 *                                    when none came within 3 s
 *
 *   oobpkt mcast IF MACHEX           join the multicast address on IF through a
 *                                    packet socket and leave it again
 *
 * Errors print "E<errno>" and exit with status 1.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#define ETYPE 0x88b5

static int fail(void)
{
	printf("E%d\n", errno);
	exit(1);
}

static int open_bound(const char *ifname, int *ifindex)
{
	struct sockaddr_ll sll = { 0 };
	int fd = socket(AF_PACKET, SOCK_RAW, htons(ETYPE));

	if (fd < 0)
		fail();
	*ifindex = if_nametoindex(ifname);
	if (!*ifindex)
		fail();
	sll.sll_family = AF_PACKET;
	sll.sll_protocol = htons(ETYPE);
	sll.sll_ifindex = *ifindex;
	if (bind(fd, (struct sockaddr *)&sll, sizeof(sll)))
		fail();
	return fd;
}

static void send_frame(const char *ifname, const char *hex)
{
	unsigned char frame[2048];
	struct ifreq ifr = { 0 };
	size_t n = strlen(hex) / 2, i;
	int ifindex, fd = open_bound(ifname, &ifindex);

	if (n + 14 > sizeof(frame)) {
		errno = EINVAL;
		fail();
	}
	snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", ifname);
	if (ioctl(fd, SIOCGIFHWADDR, &ifr))
		fail();
	memset(frame, 0xff, 6);
	memcpy(frame + 6, ifr.ifr_hwaddr.sa_data, 6);
	frame[12] = ETYPE >> 8;
	frame[13] = ETYPE & 0xff;
	for (i = 0; i < n; i++)
		sscanf(hex + 2 * i, "%2hhx", &frame[14 + i]);
	if (send(fd, frame, 14 + n, 0) != (ssize_t)(14 + n))
		fail();
	close(fd);
}

int main(int argc, char **argv)
{
	if (argc == 4 && !strcmp(argv[1], "send")) {
		send_frame(argv[2], argv[3]);
		printf("0\n");
		return 0;
	}
	if (argc == 6 && !strcmp(argv[1], "xfer")) {
		unsigned char buf[2048];
		struct sockaddr_ll from;
		socklen_t fl;
		struct pollfd p;
		int ifindex, fd = open_bound(argv[3], &ifindex), ctl;
		ssize_t n;

		send_frame(argv[2], argv[4]);
		ctl = open(argv[5], O_WRONLY);
		if (ctl < 0 || write(ctl, "sync", 4) != 4)
			fail();
		close(ctl);
		p.fd = fd;
		p.events = POLLIN;
		for (;;) {
			if (poll(&p, 1, 3000) <= 0) {
				printf("none\n");
				return 0;
			}
			fl = sizeof(from);
			n = recvfrom(fd, buf, sizeof(buf), 0, (struct sockaddr *)&from, &fl);
			if (n < 0)
				fail();
			if (from.sll_pkttype == PACKET_OUTGOING || n < 14)
				continue;
			for (int i = 6; i < 12; i++)
				printf("%02x%s", buf[i], i < 11 ? ":" : " ");
			for (ssize_t i = 14; i < n; i++)
				printf("%02x", buf[i]);
			printf("\n");
			return 0;
		}
	}
	if (argc == 4 && !strcmp(argv[1], "mcast")) {
		struct packet_mreq mr = { 0 };
		int ifindex, fd = open_bound(argv[2], &ifindex);

		mr.mr_ifindex = ifindex;
		mr.mr_type = PACKET_MR_MULTICAST;
		mr.mr_alen = 6;
		for (int i = 0; i < 6; i++)
			sscanf(argv[3] + 2 * i, "%2hhx", &mr.mr_address[i]);
		if (setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mr, sizeof(mr)))
			fail();
		close(fd);
		printf("0\n");
		return 0;
	}
	fprintf(stderr, "usage: oobpkt send IF HEX | xfer TXIF RXIF HEX CTL | mcast IF MAC\n");
	return 2;
}
