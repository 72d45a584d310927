// SPDX-License-Identifier: GPL-2.0
/*
 * Receive-path diversion points: packets that the receiving namespace B
 * would drop or answer with an error are sent from namespace A over a veth
 * pair; the stand-in diverter "a" (registered by guest.sh) logs what it is
 * offered and takes or declines it.  Each case checks the offer (protocol,
 * VRF id, where the data start) and the SNMP counters of B.
 *
 *   points A_PID B_PID
 *
 * A: a0 10.1.0.1/24 fd01::1/64, routes to 10.99.0.0/16 and fd99::/64 via B;
 * B: b0 10.1.0.2/24 fd01::2/64, VRF id 300, ICMP rate limits off.
 * Packets of one case are ordered with a UDP datagram to a socket of B
 * ("barrier"): the thread stays on one CPU, so the veth delivers in order.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <netinet/udp.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#define DV "/sys/kernel/debug/diverter/"
#define SIOCSIFOPQATTR3_	0x893f
#define UDP_ENCAP_		100	/* <linux/udp.h> */
#define UDP_ENCAP_L2TPINUDP_	3

static int ns_a, ns_b, ns_self;
static pid_t pid_b;
static int barrier_rx;		/* UDP socket of B, port 9999 */
static int ntest, nfail;

static int tap(int okv, const char *fmt, ...)
{
	va_list ap;

	printf("%sok %d - ", okv ? "" : "not ", ++ntest);
	va_start(ap, fmt);
	vprintf(fmt, ap);
	va_end(ap);
	printf("\n");
	if (!okv)
		nfail++;
	fflush(stdout);
	return okv;
}

static void die(const char *what)
{
	printf("Bail out! %s: %s\n", what, strerror(errno));
	exit(1);
}

static void enter(int fd)
{
	if (setns(fd, CLONE_NEWNET))
		die("setns");
}

static void write_file(const char *path, const char *s)
{
	int fd = open(path, O_WRONLY);

	if (fd < 0 || write(fd, s, strlen(s)) < 0)
		die(path);
	close(fd);
}

static void verdict(const char *s)
{
	write_file(DV "verdict", s);
}

/* counter NAME of group GRP ("Tcp", "Udp", "Ip", "Icmp"; "IpExt" and
 * "TcpExt" are in the netstat file) of B */
static long snmp(const char *grp, const char *name)
{
	/* the TcpExt lines of the netstat file run past 2 KiB */
	static char hdr[8192], val[8192];
	char path[64], *h, *v, *hs, *vs;
	size_t gl = strlen(grp);
	long r = -1;
	FILE *f;

	snprintf(path, sizeof(path), "/proc/%d/net/%s", pid_b,
		 strstr(grp, "Ext") ? "netstat" : "snmp");
	f = fopen(path, "r");
	if (!f)
		die(path);
	while (fgets(hdr, sizeof(hdr), f) && fgets(val, sizeof(val), f)) {
		if (strncmp(hdr, grp, gl) || hdr[gl] != ':')
			continue;
		h = strtok_r(hdr + gl + 1, " \n", &hs);
		v = strtok_r(val + gl + 1, " \n", &vs);
		while (h && v) {
			if (!strcmp(h, name))
				r = atol(v);
			h = strtok_r(NULL, " \n", &hs);
			v = strtok_r(NULL, " \n", &vs);
		}
	}
	fclose(f);
	/* a counter that is not there must not compare equal to itself */
	if (r < 0)
		die(name);
	return r;
}

static long snmp6(const char *name)
{
	char path[64], line[256], n[128];
	long v, r = -1;
	FILE *f;

	snprintf(path, sizeof(path), "/proc/%d/net/snmp6", pid_b);
	f = fopen(path, "r");
	if (!f)
		die(path);
	while (fgets(line, sizeof(line), f))
		if (sscanf(line, "%127s %ld", n, &v) == 2 && !strcmp(n, name))
			r = v;
	fclose(f);
	return r;
}

/* offers logged for PROTO whose data hold HEX at byte OFF */
static int offers(int proto, int off, const char *hex)
{
	char line[512], want[32], *d;
	int n = 0;
	FILE *f = fopen(DV "log", "r");

	if (!f)
		die("log");
	snprintf(want, sizeof(want), "a proto %d vrf 44 ", proto);
	while (fgets(line, sizeof(line), f)) {
		if (strncmp(line, want, strlen(want)))
			continue;
		d = strstr(line, " data ");
		if (!d)
			continue;
		d += 6;
		if (strlen(d) >= (size_t)off * 2 + strlen(hex) &&
		    !strncmp(d + off * 2, hex, strlen(hex)))
			n++;
	}
	fclose(f);
	return n;
}

static void log_clear(void)
{
	write_file(DV "log", "x");
}

static void sock_addr4(struct sockaddr_in *s, const char *a, int port)
{
	memset(s, 0, sizeof(*s));
	s->sin_family = AF_INET;
	s->sin_port = htons(port);
	inet_pton(AF_INET, a, &s->sin_addr);
}

/* "addr" or "addr%ifname" (the device of the current namespace) */
static void sock_addr6(struct sockaddr_in6 *s, const char *a, int port)
{
	char buf[64], *pct;

	memset(s, 0, sizeof(*s));
	s->sin6_family = AF_INET6;
	s->sin6_port = htons(port);
	snprintf(buf, sizeof(buf), "%s", a);
	pct = strchr(buf, '%');
	if (pct) {
		*pct = 0;
		s->sin6_scope_id = if_nametoindex(pct + 1);
	}
	inet_pton(AF_INET6, buf, &s->sin6_addr);
}

/* Wait until everything sent before has been through B's receive path. */
static void barrier(void)
{
	struct sockaddr_in to;
	char buf[16];
	int s;

	enter(ns_a);
	s = socket(AF_INET, SOCK_DGRAM, 0);
	sock_addr4(&to, "10.1.0.2", 9999);
	if (sendto(s, "barrier", 7, 0, (struct sockaddr *)&to, sizeof(to)) != 7)
		die("barrier send");
	close(s);
	if (recv(barrier_rx, buf, sizeof(buf), 0) != 7)
		die("barrier recv");
}

static void send_dgram(int family, int type, int proto, const char *addr,
		       int port, const void *data, size_t len, int bcast)
{
	struct sockaddr_storage ss;
	socklen_t sl;
	int s;

	enter(ns_a);
	s = socket(family, type, proto);
	if (s < 0)
		die("socket");
	if (bcast)
		setsockopt(s, SOL_SOCKET, SO_BROADCAST, &bcast, sizeof(bcast));
	if (family == AF_INET) {
		sock_addr4((struct sockaddr_in *)&ss, addr, port);
		sl = sizeof(struct sockaddr_in);
	} else {
		sock_addr6((struct sockaddr_in6 *)&ss, addr, port);
		sl = sizeof(struct sockaddr_in6);
	}
	if (sendto(s, data, len, 0, (struct sockaddr *)&ss, sl) < 0)
		die("sendto");
	close(s);
}

/* a SYN from A; the socket is left to the kernel */
static void send_syn(int family, const char *addr, int port)
{
	struct sockaddr_storage ss;
	socklen_t sl;
	int s;

	enter(ns_a);
	s = socket(family, SOCK_STREAM | SOCK_NONBLOCK, 0);
	if (family == AF_INET) {
		sock_addr4((struct sockaddr_in *)&ss, addr, port);
		sl = sizeof(struct sockaddr_in);
	} else {
		sock_addr6((struct sockaddr_in6 *)&ss, addr, port);
		sl = sizeof(struct sockaddr_in6);
	}
	if (connect(s, (struct sockaddr *)&ss, sl) == 0 || errno != EINPROGRESS)
		die("connect");
	barrier();
	close(s);
}

static unsigned short csum(const void *p, size_t len)
{
	const unsigned short *w = p;
	unsigned long sum = 0;

	for (; len > 1; len -= 2)
		sum += *w++;
	if (len)
		sum += *(const unsigned char *)w;
	while (sum >> 16)
		sum = (sum & 0xffff) + (sum >> 16);
	return ~sum;
}

/* an ICMP message of TYPE/CODE with BODY behind the 8-byte header */
static void send_icmp(int type, int code, const void *body, size_t len)
{
	unsigned char pkt[256];
	struct icmphdr *h = (struct icmphdr *)pkt;

	memset(pkt, 0, sizeof(pkt));
	h->type = type;
	h->code = code;
	h->un.echo.id = htons(0x4242);
	memcpy(pkt + 8, body, len);
	h->checksum = csum(pkt, 8 + len);
	send_dgram(AF_INET, SOCK_RAW, IPPROTO_ICMP, "10.1.0.2", 0, pkt, 8 + len, 0);
}

static void send_icmp6(int type, int code, const void *body, size_t len)
{
	unsigned char pkt[256];

	memset(pkt, 0, sizeof(pkt));
	pkt[0] = type;
	pkt[1] = code;
	memcpy(pkt + 8, body, len);
	/* the kernel fills in the checksum of ICMPv6 raw sockets */
	send_dgram(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6, "fd01::2", 0, pkt, 8 + len, 0);
}

static void set_opqattr3(int v)
{
	struct ifreq ifr;
	int s;

	enter(ns_b);
	s = socket(AF_INET, SOCK_DGRAM, 0);
	memset(&ifr, 0, sizeof(ifr));
	strcpy(ifr.ifr_name, "b0");
	ifr.ifr_ifindex = v;
	if (ioctl(s, SIOCSIFOPQATTR3_, &ifr))
		die("SIOCSIFOPQATTR3");
	close(s);
}

static const char *took(int v)
{
	return v ? "taken" : "declined";
}

/* TCP to a closed port, both families; port 179 is never offered */
static void case_tcp(void)
{
	static const struct { int family; const char *addr; } fam[] = {
		{ AF_INET, "10.1.0.2" }, { AF_INET6, "fd01::2" },
	};
	unsigned int i;
	int take;
	long r0;

	for (i = 0; i < 2; i++) {
		const char *fn = fam[i].family == AF_INET ? "IPv4" : "IPv6";

		for (take = 0; take < 2; take++) {
			verdict(take ? "a 6 0" : "a 6 1");
			log_clear();
			r0 = snmp("Tcp", "OutRsts");
			send_syn(fam[i].family, fam[i].addr, 5001);
			tap(offers(6, 2, "1389") == 1,
			    "%s TCP SYN to a closed port, %s: offered once as TCP, data at the TCP header", fn, took(take));
			tap(snmp("Tcp", "OutRsts") - r0 == (take ? 0 : 1),
			    "%s TCP SYN, %s: %s", fn, took(take), take ? "no reset" : "reset sent");
		}
		verdict("a 6 0");
		log_clear();
		r0 = snmp("Tcp", "OutRsts");
		send_syn(fam[i].family, fam[i].addr, 179);
		tap(offers(6, 0, "") == 0 && snmp("Tcp", "OutRsts") == r0,
		    "%s TCP SYN to port 179: not offered, no reset", fn);
	}
	verdict("a 6 1");
}

static void case_udp(void)
{
	int take;
	long np, du;

	for (take = 0; take < 2; take++) {
		verdict(take ? "a 17 0" : "a 17 1");
		log_clear();
		np = snmp("Udp", "NoPorts");
		du = snmp("Icmp", "OutDestUnreachs");
		send_dgram(AF_INET, SOCK_DGRAM, 0, "10.1.0.2", 5002, "u4", 2, 0);
		barrier();
		tap(offers(17, 2, "138a") == 1,
		    "IPv4 UDP to a closed port, %s: offered once as UDP, data at the UDP header", took(take));
		tap(snmp("Udp", "NoPorts") - np == !take &&
		    snmp("Icmp", "OutDestUnreachs") - du == !take,
		    "IPv4 UDP, %s: %s", took(take), take ? "no NoPorts, no port unreachable" : "NoPorts +1, port unreachable");

		log_clear();
		np = snmp("Udp", "IgnoredMulti");
		send_dgram(AF_INET, SOCK_DGRAM, 0, "10.1.0.255", 5003, "b4", 2, 1);
		barrier();
		tap(offers(17, 2, "138b") == 1 && snmp("Udp", "IgnoredMulti") - np == 1,
		    "IPv4 UDP broadcast without socket, %s: offered, IgnoredMulti +1", took(take));

		log_clear();
		np = snmp6("Udp6NoPorts");
		du = snmp6("Icmp6OutDestUnreachs");
		send_dgram(AF_INET6, SOCK_DGRAM, 0, "fd01::2", 5004, "u6", 2, 0);
		barrier();
		tap(offers(17, 2, "138c") == 1,
		    "IPv6 UDP to a closed port, %s: offered once as UDP", took(take));
		tap(snmp6("Udp6NoPorts") - np == !take && snmp6("Icmp6OutDestUnreachs") - du == !take,
		    "IPv6 UDP, %s: %s", took(take), take ? "no Udp6NoPorts, no error" : "Udp6NoPorts +1, port unreachable");
	}
	log_clear();
	send_dgram(AF_INET6, SOCK_DGRAM, 0, "ff02::1%a0", 5005, "m6", 2, 0);
	barrier();
	tap(offers(17, 2, "138d") == 0, "IPv6 UDP multicast without socket: not offered");
	verdict("a 17 1");
}

static void case_proto(void)
{
	int take;
	long un, dl, du;

	for (take = 0; take < 2; take++) {
		verdict(take ? "a 255 0" : "a 255 1");
		log_clear();
		un = snmp("Ip", "InUnknownProtos");
		dl = snmp("Ip", "InDelivers");
		du = snmp("Icmp", "OutDestUnreachs");
		send_dgram(AF_INET, SOCK_RAW, 253, "10.1.0.2", 0, "P253", 4, 0);
		barrier();
		tap(offers(255, 0, "50323533") == 1,
		    "IPv4 protocol 253, %s: offered with 255, data at the transport header", took(take));
		/* the barrier datagram is one delivery of its own */
		tap(snmp("Ip", "InUnknownProtos") - un == !take &&
		    snmp("Ip", "InDelivers") - dl == 1 + take &&
		    snmp("Icmp", "OutDestUnreachs") - du == !take,
		    "IPv4 protocol 253, %s: %s", took(take),
		    take ? "InDelivers +1, no protocol unreachable" : "InUnknownProtos +1, protocol unreachable");

		log_clear();
		un = snmp6("Ip6InUnknownProtos");
		du = snmp6("Icmp6OutParmProblems");
		send_dgram(AF_INET6, SOCK_RAW, 253, "fd01::2", 0, "Q253", 4, 0);
		barrier();
		tap(offers(255, 0, "51323533") == 1,
		    "IPv6 next header 253, %s: offered with 255, data at the next header", took(take));
		tap(snmp6("Ip6InUnknownProtos") - un == !take &&
		    snmp6("Icmp6OutParmProblems") - du == !take,
		    "IPv6 next header 253, %s: %s", took(take),
		    take ? "no parameter problem" : "Ip6InUnknownProtos +1, parameter problem");
	}
	verdict("a 255 1");
}

static void case_icmp(void)
{
	int take;
	long er;

	for (take = 0; take < 2; take++) {
		verdict(take ? "a 1 0" : "a 1 1");
		log_clear();
		er = snmp("Icmp", "OutEchoReps");
		send_icmp(ICMP_ECHO, 0, "PAYLOAD1", 8);
		barrier();
		tap(offers(1, 0, "5041594c4f414431") == 1,
		    "ICMP echo request, %s: offered as ICMP, data behind the ICMP header", took(take));
		tap(snmp("Icmp", "OutEchoReps") - er == !take,
		    "ICMP echo request, %s: %s", took(take), take ? "no reply" : "answered");

		log_clear();
		send_icmp(ICMP_ADDRESS, 0, "MASK", 4);
		barrier();
		tap(offers(1, 0, "4d41534b") == (take ? 1 : 2),
		    "ICMP address-mask request, %s: offered %s", took(take), take ? "once" : "twice");

		verdict(take ? "a 58 0" : "a 58 1");
		log_clear();
		er = snmp6("Icmp6OutEchoReplies");
		send_icmp6(ICMP6_ECHO_REQUEST, 0, "PAYLOAD6", 8);
		barrier();
		verdict("a 58 1");
		tap(offers(58, 0, "5041594c4f414436") == 1,
		    "ICMPv6 echo request, %s: offered as ICMPv6, data behind the header", took(take));
		tap(snmp6("Icmp6OutEchoReplies") - er == !take,
		    "ICMPv6 echo request, %s: %s", took(take), take ? "no reply" : "answered");
	}
	verdict("a 1 1");
	verdict("a 58 1");
}

/* ICMP errors about UDP datagrams of B that no socket of B takes */
static void case_udp_err(void)
{
	unsigned char q[48];
	struct iphdr *ip = (struct iphdr *)q;
	struct udphdr *uh = (struct udphdr *)(q + 20);
	int take;
	long ie;

	memset(q, 0, sizeof(q));
	ip->version = 4;
	ip->ihl = 5;
	ip->tot_len = htons(36);
	ip->ttl = 64;
	ip->protocol = IPPROTO_UDP;
	inet_pton(AF_INET, "10.1.0.2", &ip->saddr);
	inet_pton(AF_INET, "10.1.0.1", &ip->daddr);
	ip->check = csum(ip, 20);
	uh->source = htons(6000);
	uh->dest = htons(6001);
	uh->len = htons(16);

	for (take = 0; take < 2; take++) {
		verdict(take ? "a 255 0" : "a 255 1");
		log_clear();
		ie = snmp("Icmp", "InErrors");
		send_icmp(ICMP_DEST_UNREACH, ICMP_PORT_UNREACH, q, 28);
		barrier();
		tap(offers(255, 0, "45") == 1,
		    "ICMP port unreachable about UDP without socket, %s: offered with 255 at the quoted header", took(take));
		tap(snmp("Icmp", "InErrors") - ie == !take,
		    "ICMP error about UDP, %s: %s", took(take), take ? "not counted" : "InErrors +1");
	}

	/* a datagram of an encapsulation socket of B: the socket takes the
	 * error, as over IPv6; the diverters are not asked
	 */
	{
		struct sockaddr_in me;
		int es, encap = UDP_ENCAP_L2TPINUDP_;

		enter(ns_b);
		es = socket(AF_INET, SOCK_DGRAM, 0);
		sock_addr4(&me, "10.1.0.2", 6000);
		if (es < 0 || bind(es, (struct sockaddr *)&me, sizeof(me)) ||
		    setsockopt(es, SOL_UDP, UDP_ENCAP_, &encap, sizeof(encap)))
			die("encapsulation socket");
		for (take = 0; take < 2; take++) {
			verdict(take ? "a 255 0" : "a 255 1");
			log_clear();
			send_icmp(ICMP_DEST_UNREACH, ICMP_PORT_UNREACH, q, 28);
			barrier();
			tap(offers(255, 0, "45") == 0,
			    "ICMP port unreachable about a datagram of an encapsulation socket, "
			    "diverter would have %s it: not offered", take ? "taken" : "declined");
		}
		close(es);
	}

	/* the same over IPv6: quoted IPv6 and UDP headers */
	memset(q, 0, sizeof(q));
	q[0] = 0x60;
	q[5] = 16;
	q[6] = IPPROTO_UDP;
	q[7] = 64;
	inet_pton(AF_INET6, "fd01::2", q + 8);
	inet_pton(AF_INET6, "fd01::1", q + 24);
	{
		unsigned char pkt[56];

		memcpy(pkt, q, 40);
		memset(pkt + 40, 0, 16);
		pkt[40] = 6000 >> 8;
		pkt[41] = 6000 & 0xff;
		pkt[42] = 6001 >> 8;
		pkt[43] = 6001 & 0xff;
		pkt[45] = 16;
		for (take = 0; take < 2; take++) {
			verdict(take ? "a 255 0" : "a 255 1");
			log_clear();
			ie = snmp6("Icmp6InErrors");
			send_icmp6(ICMP6_DST_UNREACH, ICMP6_DST_UNREACH_NOPORT, pkt, 48);
			barrier();
			tap(offers(255, 0, "60") == 1,
			    "ICMPv6 port unreachable about UDP without socket, %s: offered with 255 at the quoted header",
			    took(take));
			tap(snmp6("Icmp6InErrors") - ie == !take,
			    "ICMPv6 error about UDP, %s: %s", took(take), take ? "not counted" : "Icmp6InErrors +1");
		}
	}
	verdict("a 255 1");
}

/* IPv6 without a route on a device that asks for diversion, and IPv4 on
 * a host that does not forward */
static void case_noroute(void)
{
	long nr, du, dl;
	int take;

	set_opqattr3(1);
	for (take = 0; take < 2; take++) {
		verdict(take ? "a 255 0" : "a 255 1");
		log_clear();
		nr = snmp6("Ip6InNoRoutes");
		du = snmp6("Icmp6OutDestUnreachs");
		dl = snmp6("Ip6InDelivers");
		send_dgram(AF_INET6, SOCK_DGRAM, 0, "fd99::1", 7000, "nr", 2, 0);
		barrier();
		tap(offers(255, 0, "60") == 1,
		    "IPv6 without route, opqattr3 1, %s: offered with 255 at the IPv6 header", took(take));
		tap(snmp6("Ip6InNoRoutes") == nr && snmp6("Icmp6OutDestUnreachs") == du,
		    "IPv6 without route, opqattr3 1, %s: no error, no Ip6InNoRoutes", took(take));
		if (take)
			tap(snmp6("Ip6InDelivers") - dl >= 1, "IPv6 without route, taken: Ip6InDelivers +1");
	}
	set_opqattr3(0);
	verdict("a 255 0");
	log_clear();
	nr = snmp6("Ip6InNoRoutes");
	du = snmp6("Icmp6OutDestUnreachs");
	send_dgram(AF_INET6, SOCK_DGRAM, 0, "fd99::1", 7000, "nr", 2, 0);
	barrier();
	tap(offers(255, 0, "60") == 0 && snmp6("Ip6InNoRoutes") - nr == 1 &&
	    snmp6("Icmp6OutDestUnreachs") - du == 1,
	    "IPv6 without route, opqattr3 0: not offered, error sent, Ip6InNoRoutes +1");
	verdict("a 255 1");

}

/*
 * IPv4 to a remote address: dropped on a host that does not forward; with
 * forwarding on and no route, the unreachable error.  First of all cases:
 * the error's own rate limit shares its per-peer bucket with the errors of
 * the other cases.
 */
static void case_forward(void)
{
	long du;

	{
		long ae = snmp("Ip", "InAddrErrors"), nor = snmp("IpExt", "InNoRoutes");

		du = snmp("Icmp", "OutDestUnreachs");
		send_dgram(AF_INET, SOCK_DGRAM, 0, "10.99.0.1", 7001, "fw", 2, 0);
		barrier();
		tap(snmp("Icmp", "OutDestUnreachs") == du && snmp("Ip", "InAddrErrors") == ae &&
		    snmp("IpExt", "InNoRoutes") == nor,
		    "IPv4 to a remote address, forwarding off: dropped without error or count");
		enter(ns_b);
		write_file("/proc/sys/net/ipv4/conf/all/forwarding", "1");
		send_dgram(AF_INET, SOCK_DGRAM, 0, "10.99.0.1", 7001, "fw", 2, 0);
		barrier();
		if (!tap(snmp("Icmp", "OutDestUnreachs") - du == 1 && snmp("IpExt", "InNoRoutes") - nor == 1,
			 "IPv4 to a remote address without route, forwarding on: unreachable, InNoRoutes +1"))
			printf("# OutDestUnreachs +%ld, InNoRoutes +%ld, InAddrErrors +%ld\n",
			       snmp("Icmp", "OutDestUnreachs") - du, snmp("IpExt", "InNoRoutes") - nor,
			       snmp("Ip", "InAddrErrors") - ae);
		enter(ns_b);
		write_file("/proc/sys/net/ipv4/conf/all/forwarding", "0");
	}
}

int main(int argc, char **argv)
{
	struct sockaddr_in me;
	struct timeval tv = { .tv_sec = 5 };
	char path[64];
	cpu_set_t cpus;

	if (argc != 3) {
		fprintf(stderr, "usage: points A_PID B_PID\n");
		return 2;
	}
	pid_b = atoi(argv[2]);
	ns_self = open("/proc/self/ns/net", O_RDONLY);
	snprintf(path, sizeof(path), "/proc/%s/ns/net", argv[1]);
	ns_a = open(path, O_RDONLY);
	snprintf(path, sizeof(path), "/proc/%s/ns/net", argv[2]);
	ns_b = open(path, O_RDONLY);
	if (ns_self < 0 || ns_a < 0 || ns_b < 0)
		die("namespaces");

	CPU_ZERO(&cpus);
	CPU_SET(0, &cpus);
	if (sched_setaffinity(0, sizeof(cpus), &cpus))
		die("sched_setaffinity");

	enter(ns_b);
	barrier_rx = socket(AF_INET, SOCK_DGRAM, 0);
	sock_addr4(&me, "10.1.0.2", 9999);
	if (bind(barrier_rx, (struct sockaddr *)&me, sizeof(me)))
		die("bind barrier");
	setsockopt(barrier_rx, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));

	printf("TAP version 13\n");
	case_forward();
	case_tcp();
	case_udp();
	case_proto();
	case_icmp();
	case_udp_err();
	case_noroute();
	printf("1..%d\n", ntest);
	enter(ns_self);
	return nfail ? 1 : 0;
}
