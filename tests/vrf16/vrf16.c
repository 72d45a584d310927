// SPDX-License-Identifier: GPL-2.0
/*
 * VRF-16 rules of the IPv4/IPv6 stack and TCP, each case run on two equal
 * set-ups that differ only in the VRF id of the sending namespace:
 *
 *   vrf16 V_PID P_PID N_PID Q_PID
 *
 * V (VRF id 16) and N (VRF id 7) each have a veth end "s0" with 10.16.0.1/24
 * and fd16::1/64, forwarding on, routes to 10.99.0.0/24 and fd99::/64 back
 * through their peer.  P and Q are their peers: "p0" with 10.16.0.2/24 and
 * fd16::2/64, routes to 10.99.0.0/24, 10.77.0.0/24 and fd99::/64 through
 * V or N, TCP timestamps off.  Every device has MTU 1500.  The stand-in
 * IAF table module (iafhook) is loaded, its debugfs files at
 * /sys/kernel/debug/iafhook/.
 *
 * Each case gives the value expected in V and the upstream value expected
 * in N; checks of values that upstream picks at random are made in V only.
 */
#include <linux/if_packet.h>
#include <linux/rtnetlink.h>
#include <net/ethernet.h>
#include <netinet/icmp6.h>
#include <netinet/ip6.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <netinet/tcp.h>
#include <netinet/udp.h>
#include <poll.h>
#include <stdbool.h>
#include "platnet.h"

#define IP_PMETA		104
#define PMETA_HDR		24
#define PORT_SINK		9000
#define PORT_TCP		9100

struct side {
	const char *name;
	bool vrf16;
	int ns;		/* the namespace under test: V or N */
	int peer;	/* its peer: P or Q */
	int sink4, sink6;	/* UDP sinks of the peer */
	int bar;		/* barrier socket of V/N */
};

static struct side sides[2];

/* A metadata block of 24 bytes whose MTU field is MTU */
static void mkblk(unsigned char *b, unsigned int mtu)
{
	unsigned short m = mtu;

	memset(b, 0, PMETA_HDR);
	b[0] = 0x5a;
	memcpy(b + 16, &m, 2);
}

static int set_sticky(int s, int mtu)
{
	unsigned char b[PMETA_HDR];

	mkblk(b, mtu);
	return setsockopt(s, IPPROTO_IP, IP_PMETA, b, sizeof(b));
}

/* One send, with a metadata control message of MTU CMSG_MTU unless < 0 */
static ssize_t send_meta(int s, const void *buf, size_t len, int cmsg_mtu)
{
	unsigned char b[PMETA_HDR];

	mkblk(b, cmsg_mtu);
	return pn_sendmsg(s, NULL, 0, buf, len, IPPROTO_IP, IP_PMETA, b,
			  cmsg_mtu >= 0 ? sizeof(b) : 0);
}

/* Packet capture on the peer's p0: packets of FAMILY as the peer receives them */
static int cap_open(struct side *sd, int family)
{
	int proto = htons(family == AF_INET ? ETH_P_IP : ETH_P_IPV6);
	struct sockaddr_ll ll = { .sll_family = AF_PACKET, .sll_protocol = proto };
	int fd;

	pn_enter(sd->peer);
	fd = socket(AF_PACKET, SOCK_DGRAM, proto);
	if (fd < 0)
		pn_bail("packet socket");
	ll.sll_ifindex = if_nametoindex("p0");
	if (!ll.sll_ifindex || bind(fd, (struct sockaddr *)&ll, sizeof(ll)))
		pn_bail("packet bind");
	pn_enter(sd->ns);
	return fd;
}

/*
 * The next captured IPv4 packet from 10.16.0.1 with protocol PROTO whose
 * fragment offset is 0 (its header in *IPH); false when none comes.
 */
static bool cap_next(int fd, int proto, struct iphdr *iph)
{
	unsigned char buf[10000];
	struct pollfd p = { .fd = fd, .events = POLLIN };
	in_addr_t src = inet_addr("10.16.0.1");
	ssize_t n;

	while (poll(&p, 1, 3000) == 1) {
		n = recv(fd, buf, sizeof(buf), 0);
		if (n < (ssize_t)sizeof(*iph))
			continue;
		memcpy(iph, buf, sizeof(*iph));
		if (iph->saddr == src && iph->protocol == proto &&
		    !(ntohs(iph->frag_off) & IP_OFFMASK))
			return true;
	}
	return false;
}

static int udp_connected(int family)
{
	struct sockaddr_in a4 = sin4("10.16.0.2", PORT_SINK);
	struct sockaddr_in6 a6 = sin6("fd16::2", PORT_SINK);
	int s = socket(family, SOCK_DGRAM, 0);

	if (s < 0)
		pn_bail("udp socket");
	if (family == AF_INET ? connect(s, (struct sockaddr *)&a4, sizeof(a4)) :
	    connect(s, (struct sockaddr *)&a6, sizeof(a6)))
		pn_bail("udp connect");
	return s;
}

static void drain(int s)
{
	char buf[10000];

	while (recv(s, buf, sizeof(buf), MSG_DONTWAIT) > 0)
		;
}

/* ---- route MTU of UDP sends ---- */

struct mtu_case {
	const char *what;
	int family;
	int pmtudisc;		/* -1: the default */
	int sticky;		/* sticky block's MTU; -1: no block */
	int cmsg;		/* the send's block's MTU; -1: none */
	unsigned int vrf16;	/* route MTU expected in V; N keeps 1500 */
};

static const struct mtu_case mtu_cases[] = {
	{ "IPv4, PMTUDISC_DO", AF_INET, IP_PMTUDISC_DO, -1, -1, 9000 },
	{ "IPv4, PMTUDISC_DO whatever the block says", AF_INET, IP_PMTUDISC_DO, 2000, 3000, 9000 },
	{ "IPv4, no metadata", AF_INET, -1, -1, -1, 1400 },
	{ "IPv4, sticky block with MTU 0", AF_INET, -1, 0, -1, 1400 },
	{ "IPv4, sticky block with MTU 2000", AF_INET, -1, 2000, -1, 2000 },
	{ "IPv4, sticky block with MTU 511", AF_INET, -1, 511, -1, 1400 },
	{ "IPv4, sticky block with MTU 9001", AF_INET, -1, 9001, -1, 1400 },
	{ "IPv4, control message with MTU 300", AF_INET, -1, -1, 300, 1400 },
	{ "IPv4, control message with MTU 5000", AF_INET, -1, -1, 5000, 5000 },
	{ "IPv4, control message MTU 0: the sticky 3000", AF_INET, -1, 3000, 0, 3000 },
	{ "IPv4, control message 1300 over sticky 3000", AF_INET, -1, 3000, 1300, 1300 },
	{ "IPv4, PMTUDISC_DONT, control message with MTU 600", AF_INET, IP_PMTUDISC_DONT, -1, 600, 600 },
	{ "IPv6, PMTUDISC_DO", AF_INET6, IPV6_PMTUDISC_DO, -1, -1, 9000 },
	{ "IPv6, no metadata", AF_INET6, -1, -1, -1, 1400 },
	{ "IPv6, sticky block with MTU 1280", AF_INET6, -1, 1280, -1, 1280 },
	{ "IPv6, sticky block with MTU 1279", AF_INET6, -1, 1279, -1, 1400 },
	{ "IPv6, sticky block with MTU 4000", AF_INET6, -1, 4000, -1, 4000 },
};

static void mtu_case(struct side *sd, const struct mtu_case *c)
{
	int s, mtu = 0, lvl = c->family == AF_INET ? IPPROTO_IP : IPPROTO_IPV6;
	int opt = c->family == AF_INET ? IP_MTU : IPV6_MTU;
	unsigned int want = sd->vrf16 ? c->vrf16 : 1500;
	socklen_t l = sizeof(mtu);
	bool ok = true;

	pn_enter(sd->ns);
	s = udp_connected(c->family);
	if (c->pmtudisc >= 0)
		ok &= !setsockopt(s, lvl, c->family == AF_INET ? IP_MTU_DISCOVER :
				  IPV6_MTU_DISCOVER, &c->pmtudisc, sizeof(int));
	if (c->sticky >= 0)
		ok &= !set_sticky(s, c->sticky);
	ok &= send_meta(s, "mtu", 3, c->cmsg) == 3;
	ok &= !getsockopt(s, lvl, opt, &mtu, &l);
	pn_tap(ok && mtu == (int)want, "%s: %s: route MTU %u", sd->name, c->what, want);
	if (mtu != (int)want)
		printf("# got %d\n", mtu);
	close(s);
}

/* The sends use the MTU: DO sends up to it, others fragment at it */
static void mtu_effect(struct side *sd)
{
	static char big[3000];
	int s, cap, v = IP_PMTUDISC_DO;
	struct iphdr iph;
	ssize_t n;
	bool got;

	pn_enter(sd->ns);
	s = udp_connected(AF_INET);
	setsockopt(s, IPPROTO_IP, IP_MTU_DISCOVER, &v, sizeof(v));
	n = send(s, big, sizeof(big), 0);
	if (sd->vrf16)
		pn_tap(n == sizeof(big), "%s: a 3000-byte PMTUDISC_DO datagram is sent", sd->name);
	else
		pn_tap(n < 0 && errno == EMSGSIZE,
		       "%s: a 3000-byte PMTUDISC_DO datagram fails with EMSGSIZE", sd->name);
	close(s);

	cap = cap_open(sd, AF_INET);
	s = udp_connected(AF_INET);
	n = send(s, big, 2000, 0);
	got = cap_next(cap, IPPROTO_UDP, &iph);
	pn_tap(n == 2000 && got && ntohs(iph.tot_len) == (sd->vrf16 ? 1396 : 1500),
	       "%s: a 2000-byte datagram without metadata fragments at %d", sd->name,
	       sd->vrf16 ? 1400 : 1500);
	if (got)
		printf("# first fragment %u bytes\n", ntohs(iph.tot_len));
	close(s);
	close(cap);
	drain(sd->sink4);
}

/* ---- IPv4 identification ---- */

static void ident_udp(struct side *sd, int pmtudisc, bool connected,
		      const char *what)
{
	struct sockaddr_in to = sin4("10.16.0.2", PORT_SINK);
	int s, cap, i, bit = 0, zero_df = 0, n = 4;
	struct iphdr iph;

	cap = cap_open(sd, AF_INET);
	s = connected ? udp_connected(AF_INET) : socket(AF_INET, SOCK_DGRAM, 0);
	setsockopt(s, IPPROTO_IP, IP_MTU_DISCOVER, &pmtudisc, sizeof(pmtudisc));
	for (i = 0; i < n; i++) {
		if (sendto(s, "id", 2, 0, connected ? NULL : (struct sockaddr *)&to,
			   connected ? 0 : sizeof(to)) != 2)
			pn_bail("sendto");
		if (!cap_next(cap, IPPROTO_UDP, &iph))
			break;
		bit += !!(ntohs(iph.id) & 0x8000);
		zero_df += ntohs(iph.id) == (sd->vrf16 ? 0x8000 : 0);
	}
	close(s);
	close(cap);
	drain(sd->sink4);
	if (pmtudisc == IP_PMTUDISC_DO && !connected)
		pn_tap(zero_df == n, "%s: %s: identification %s", sd->name, what,
		       sd->vrf16 ? "0x8000" : "0");
	else if (sd->vrf16)
		pn_tap(bit == n, "%s: %s: identification bit 15 set (%d of %d)",
		       sd->name, what, bit, n);
}

static int tcp_listener(int family, int port)
{
	struct sockaddr_in6 a6 = sin6("::", port);
	struct sockaddr_in a4 = sin4("0.0.0.0", port);
	int s = socket(family, SOCK_STREAM, 0), one = 1;

	setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
	if (family == AF_INET ? bind(s, (struct sockaddr *)&a4, sizeof(a4)) :
	    bind(s, (struct sockaddr *)&a6, sizeof(a6)))
		pn_bail("tcp bind");
	if (listen(s, 4))
		pn_bail("listen");
	return s;
}

static void ident_tcp(struct side *sd)
{
	struct sockaddr_in to = sin4("10.16.0.2", PORT_TCP);
	int l, s, a, cap, i, seen = 0, bit = 0, one = 1;
	struct iphdr iph;

	pn_enter(sd->peer);
	l = tcp_listener(AF_INET, PORT_TCP);
	cap = cap_open(sd, AF_INET);
	s = socket(AF_INET, SOCK_STREAM, 0);
	setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
	if (connect(s, (struct sockaddr *)&to, sizeof(to)))
		pn_bail("tcp connect");
	a = accept(l, NULL, NULL);
	for (i = 0; i < 3; i++) {
		char c;

		if (write(s, "t", 1) != 1 || read(a, &c, 1) != 1)
			pn_bail("tcp data");
	}
	while (seen < 5 && cap_next(cap, IPPROTO_TCP, &iph)) {
		seen++;
		bit += !!(ntohs(iph.id) & 0x8000);
	}
	close(s);
	close(a);
	close(l);
	close(cap);
	if (sd->vrf16)
		pn_tap(seen == 5 && bit == seen,
		       "%s: TCP segments carry identification bit 15 (%d of %d)",
		       sd->name, bit, seen);
}

/*
 * The receiving device of a TCP segment queued to a socket of V or N (the
 * stand-in netlookup reads it): s0 in VRF 16, none elsewhere.
 */
static void tcp_rx_dev(struct side *sd, int family)
{
	struct sockaddr_in to4 = sin4("10.16.0.1", PORT_TCP + 1);
	struct sockaddr_in6 to6 = sin6("fd16::1", PORT_TCP + 1);
	const char *want = sd->vrf16 ? "dev s0" : "dev none";
	char fd[16], got[256] = "";
	int l, s, a;

	pn_enter(sd->ns);
	l = tcp_listener(family, PORT_TCP + 1);
	pn_enter(sd->peer);
	s = socket(family, SOCK_STREAM, 0);
	if (family == AF_INET ? connect(s, (struct sockaddr *)&to4, sizeof(to4)) :
	    connect(s, (struct sockaddr *)&to6, sizeof(to6)))
		pn_bail("tcp connect");
	pn_enter(sd->ns);
	a = accept(l, NULL, NULL);
	if (a < 0 || write(s, "dev", 3) != 3)
		pn_bail("tcp data");
	{
		struct pollfd p = { .fd = a, .events = POLLIN };

		poll(&p, 1, 5000);
	}
	snprintf(fd, sizeof(fd), "%d", a);
	if (!pn_write("/sys/kernel/debug/netlookup/sockdev", fd))
		pn_line("/sys/kernel/debug/netlookup/sockdev", "", got, sizeof(got));
	got[strcspn(got, "\n")] = 0;
	pn_tap(!strcmp(got, want), "%s: %s TCP segment queued to a socket names device: %s",
	       sd->name, family == AF_INET ? "IPv4" : "IPv6", want);
	if (strcmp(got, want))
		printf("# got '%s'\n", got);
	close(s);
	close(a);
	close(l);
}

/* ---- MSS of children of IPv6 listeners ---- */

struct child_case {
	const char *what;
	int family;		/* of the connecting peer */
	int sticky;		/* listener's block MTU; -1: none */
	int vrf16, plain;	/* MSS of the child */
};

/*
 * TCP timestamps are off in the peers: MSS = MTU - IP and TCP headers.
 * An IPv4 connection takes its first MSS from its listener's metadata (1400
 * without) in every namespace, so a mapped child in N has it too; a native
 * IPv6 child in N has the route's.
 */
static const struct child_case child_cases[] = {
	{ "IPv6 child, listener without metadata", AF_INET6, -1, 1400 - 60, 1500 - 60 },
	{ "IPv6 child, listener block MTU 1000", AF_INET6, 1000, 1000 - 60, 1500 - 60 },
	{ "IPv6 child, listener block MTU 511", AF_INET6, 511, 1400 - 60, 1500 - 60 },
	{ "IPv4-mapped child, listener without metadata", AF_INET, -1, 1400 - 40, 1400 - 40 },
	{ "IPv4-mapped child, listener block MTU 1000", AF_INET, 1000, 1000 - 40, 1000 - 40 },
};

static void child_case(struct side *sd, const struct child_case *c)
{
	struct sockaddr_in6 to6 = sin6("fd16::1", PORT_TCP + 1);
	struct sockaddr_in to4 = sin4("10.16.0.1", PORT_TCP + 1);
	int l, s, a, mss = 0, want = sd->vrf16 ? c->vrf16 : c->plain;
	socklen_t len = sizeof(mss);
	bool ok = true;

	pn_enter(sd->ns);
	l = tcp_listener(AF_INET6, PORT_TCP + 1);
	if (c->sticky >= 0)
		ok &= !set_sticky(l, c->sticky);
	pn_enter(sd->peer);
	s = socket(c->family, SOCK_STREAM, 0);
	if (c->family == AF_INET6 ? connect(s, (struct sockaddr *)&to6, sizeof(to6)) :
	    connect(s, (struct sockaddr *)&to4, sizeof(to4)))
		pn_bail("child connect");
	a = accept(l, NULL, NULL);
	ok &= a >= 0 && !getsockopt(a, IPPROTO_TCP, TCP_MAXSEG, &mss, &len);
	pn_tap(ok && mss == want, "%s: %s: MSS %d", sd->name, c->what, want);
	if (mss != want)
		printf("# got %d\n", mss);
	close(a);
	close(s);
	close(l);
	pn_enter(sd->ns);
}

/* ---- TCP MTU reduction after an ICMP report ---- */

static unsigned short csum(const void *p, size_t n)
{
	const unsigned char *b = p;
	unsigned long sum = 0;

	for (; n > 1; n -= 2, b += 2)
		sum += b[0] << 8 | b[1];
	if (n)
		sum += b[0] << 8;
	while (sum >> 16)
		sum = (sum & 0xffff) + (sum >> 16);
	return htons(~sum);
}

/*
 * The last TCP segment of V or N that the capture of FAMILY holds: the
 * sequence number that follows it (that socket's snd_nxt).
 */
static bool cap_tcp_next_seq(int fd, int family, uint32_t *nxt)
{
	unsigned char buf[10000];
	struct pollfd p = { .fd = fd, .events = POLLIN };
	struct sockaddr_in6 src6 = sin6("fd16::1", 0);
	in_addr_t src4 = inet_addr("10.16.0.1");
	struct ip6_hdr ip6;
	struct iphdr iph;
	struct tcphdr th;
	bool got = false;
	int hl, len;
	ssize_t n;

	while (poll(&p, 1, got ? 0 : 3000) == 1) {
		n = recv(fd, buf, sizeof(buf), 0);
		if (n < (family == AF_INET ? 40 : 60))
			continue;
		if (family == AF_INET) {
			memcpy(&iph, buf, sizeof(iph));
			if (iph.saddr != src4 || iph.protocol != IPPROTO_TCP)
				continue;
			hl = iph.ihl * 4;
			len = ntohs(iph.tot_len) - hl;
		} else {
			memcpy(&ip6, buf, sizeof(ip6));
			if (memcmp(&ip6.ip6_src, &src6.sin6_addr, 16) ||
			    ip6.ip6_nxt != IPPROTO_TCP)
				continue;
			hl = sizeof(ip6);
			len = ntohs(ip6.ip6_plen);
		}
		memcpy(&th, buf + hl, sizeof(th));
		*nxt = ntohl(th.seq) + len - th.doff * 4 + th.syn + th.fin;
		got = true;
	}
	return got;
}

/* Everything the peer sent before has been through the receive path of V/N */
static void barrier(struct side *sd)
{
	struct sockaddr_in to = sin4("10.16.0.1", PORT_SINK + 1);
	struct pollfd p = { .fd = sd->bar, .events = POLLIN };
	char buf[16];
	int s;

	pn_enter(sd->peer);
	s = socket(AF_INET, SOCK_DGRAM, 0);
	if (sendto(s, "barrier", 7, 0, (struct sockaddr *)&to, sizeof(to)) != 7)
		pn_bail("barrier send");
	close(s);
	if (poll(&p, 1, 3000) != 1 || recv(sd->bar, buf, sizeof(buf), 0) != 7)
		pn_bail("barrier recv");
	pn_enter(sd->ns);
}

static int sockopt_int(int s, int level, int opt)
{
	int v = -1;
	socklen_t l = sizeof(v);

	if (getsockopt(s, level, opt, &v, &l))
		return -errno;
	return v;
}

/* A socket address of either family */
union sa {
	struct sockaddr sa;
	struct sockaddr_in v4;
	struct sockaddr_in6 v6;
};

/* The address A4 or A6 (as FAMILY asks) with PORT in *U; its length */
static socklen_t sa_make(union sa *u, int family, const char *a4, const char *a6,
			 int port)
{
	if (family == AF_INET) {
		u->v4 = sin4(a4, port);
		return sizeof(u->v4);
	}
	u->v6 = sin6(a6, port);
	return sizeof(u->v6);
}

/*
 * In PKT, the peer's report "the segment ME -> TO with sequence number SEQ
 * needs MTU 1300": ICMP fragmentation needed or ICMPv6 packet too big,
 * quoting the segment's IP header and the start of its TCP header (the
 * ICMPv6 checksum is the raw socket's).  Its length.
 */
static size_t mtu_report(unsigned char *pkt, int family, const union sa *me,
			 const union sa *to, uint32_t seq)
{
	const void *sport = family == AF_INET ? (const void *)&me->v4.sin_port :
						(const void *)&me->v6.sin6_port;
	const void *dport = family == AF_INET ? (const void *)&to->v4.sin_port :
						(const void *)&to->v6.sin6_port;
	size_t iplen = family == AF_INET ? 20 : 40, len = 8 + iplen + 8;
	unsigned char *tcp = pkt + 8 + iplen;

	memset(pkt, 0, len);
	if (family == AF_INET) {
		struct icmphdr *ic = (struct icmphdr *)pkt;
		struct iphdr *in = (struct iphdr *)(pkt + 8);

		ic->type = ICMP_DEST_UNREACH;
		ic->code = ICMP_FRAG_NEEDED;
		ic->un.frag.mtu = htons(1300);
		in->version = 4;
		in->ihl = 5;
		in->tot_len = htons(1400);
		in->ttl = 64;
		in->protocol = IPPROTO_TCP;
		in->saddr = me->v4.sin_addr.s_addr;
		in->daddr = to->v4.sin_addr.s_addr;
		in->check = csum(in, 20);
	} else {
		struct icmp6_hdr *ic6 = (struct icmp6_hdr *)pkt;
		struct ip6_hdr *in6 = (struct ip6_hdr *)(pkt + 8);

		ic6->icmp6_type = ICMP6_PACKET_TOO_BIG;
		ic6->icmp6_mtu = htonl(1300);
		in6->ip6_flow = htonl(6u << 28);
		in6->ip6_plen = htons(1400 - 40);
		in6->ip6_nxt = IPPROTO_TCP;
		in6->ip6_hlim = 64;
		in6->ip6_src = me->v6.sin6_addr;
		in6->ip6_dst = to->v6.sin6_addr;
	}
	seq = htonl(seq);
	memcpy(tcp, sport, 2);
	memcpy(tcp + 2, dport, 2);
	memcpy(tcp + 4, &seq, 4);
	if (family == AF_INET)
		((struct icmphdr *)pkt)->checksum = csum(pkt, len);
	return len;
}

struct ptb_case {
	int family;
	int hdr;		/* IP and TCP header bytes: MSS = MTU - HDR */
	const char *report;
};

/* TCP timestamps are off in the peers */
static const struct ptb_case ptb_cases[] = {
	{ AF_INET, 40, "ICMP fragmentation-needed report" },
	{ AF_INET6, 60, "ICMPv6 packet-too-big report" },
};

/*
 * The peer reports MTU 1300 for a connection of V or N whose MSS was
 * computed for 1400 (IP_PMETA_MTU resynchronises it).
 */
static void tcp_mtu_report(struct side *sd, const struct ptb_case *c)
{
	int port = PORT_TCP + 2 + (c->family == AF_INET6);
	int l, s, a, r, cap, mtu = 1400, mss0, mss1, rmtu0, rmtu1;
	int lvl = c->family == AF_INET ? IPPROTO_IP : IPPROTO_IPV6;
	int opt = c->family == AF_INET ? IP_MTU : IPV6_MTU;
	const char *ip = c->family == AF_INET ? "IPv4" : "IPv6";
	unsigned char pkt[8 + 40 + 8];
	union sa to, me, dst;
	socklen_t tl = sa_make(&to, c->family, "10.16.0.2", "fd16::2", port);
	socklen_t ml = sizeof(me);
	uint32_t nxt = 0;
	size_t len;
	char ch;

	pn_enter(sd->peer);
	l = tcp_listener(c->family, port);
	pn_enter(sd->ns);
	s = socket(c->family, SOCK_STREAM, 0);
	if (connect(s, &to.sa, tl))
		pn_bail("tcp connect");
	a = accept(l, NULL, NULL);
	setsockopt(s, IPPROTO_IP, 101 /* IP_PMETA_MTU */, &mtu, sizeof(mtu));
	cap = cap_open(sd, c->family);
	if (write(s, "x", 1) != 1 || read(a, &ch, 1) != 1)
		pn_bail("tcp data");
	if (!cap_tcp_next_seq(cap, c->family, &nxt))
		pn_bail("no segment captured");
	close(cap);
	mss0 = sockopt_int(s, IPPROTO_TCP, TCP_MAXSEG);
	rmtu0 = sockopt_int(s, lvl, opt);
	getsockname(s, &me.sa, &ml);

	len = mtu_report(pkt, c->family, &me, &to, nxt);
	/* a raw IPv6 socket takes no port but its own protocol */
	dst = me;
	if (c->family == AF_INET6)
		dst.v6.sin6_port = 0;
	pn_enter(sd->peer);
	r = socket(c->family, SOCK_RAW, c->family == AF_INET ? IPPROTO_ICMP : IPPROTO_ICMPV6);
	if (r < 0 || sendto(r, pkt, len, 0, &dst.sa, ml) != (ssize_t)len)
		pn_bail("icmp send");
	close(r);
	barrier(sd);
	mss1 = sockopt_int(s, IPPROTO_TCP, TCP_MAXSEG);
	rmtu1 = sockopt_int(s, lvl, opt);
	if (sd->vrf16) {
		pn_tap(mss0 == 1400 - c->hdr,
		       "%s: TCP over %s keeps the MSS for 1400 after sending (route MTU %d)",
		       sd->name, ip, rmtu0);
		pn_tap(mss1 == 1300 - c->hdr && rmtu1 == rmtu0 && rmtu1 != 1300,
		       "%s: an %s of MTU 1300 resynchronises the MSS; the route keeps its MTU",
		       sd->name, c->report);
	} else {
		pn_tap(mss0 == 1500 - c->hdr,
		       "%s: TCP over %s moves the MSS to the route's MTU 1500", sd->name, ip);
		pn_tap(mss1 == 1300 - c->hdr && rmtu1 == 1300,
		       "%s: an %s of MTU 1300 sets the route's MTU and the MSS",
		       sd->name, c->report);
	}
	printf("# MSS %d -> %d, route MTU %d -> %d\n", mss0, mss1, rmtu0, rmtu1);
	close(s);
	close(a);
	close(l);
	pn_enter(sd->ns);
}

/* ---- raw IPv6 bind ---- */

static void raw6_bind(struct side *sd)
{
	static const struct {
		const char *addr;
		int vrf16, plain;	/* errno of the bind, 0: success */
	} t[] = {
		{ "fd77::5", 0, EADDRNOTAVAIL },
		{ "fe80::99", 0, EINVAL },	/* link-local, no scope */
	};
	struct sockaddr_in6 a, got;
	socklen_t gl = sizeof(got);
	int s, r1, r2, e1 = 0, e2 = 0, want;

	pn_enter(sd->ns);
	for (unsigned int i = 0; i < sizeof(t) / sizeof(t[0]); i++) {
		want = sd->vrf16 ? t[i].vrf16 : t[i].plain;
		s = socket(AF_INET6, SOCK_RAW, IPPROTO_UDP);
		a = sin6(t[i].addr, 0);
		r1 = bind(s, (struct sockaddr *)&a, sizeof(a));
		e1 = r1 ? errno : 0;
		r2 = bind(s, (struct sockaddr *)&a, sizeof(a));
		e2 = r2 ? errno : 0;
		gl = sizeof(got);
		memset(&got, 0, sizeof(got));
		getsockname(s, (struct sockaddr *)&got, &gl);
		pn_tap(e1 == want && e2 == want &&
		       (want || !memcmp(&got.sin6_addr, &a.sin6_addr, 16)),
		       "%s: raw IPv6 bind of %s twice: %s", sd->name, t[i].addr,
		       want ? strerror(want) : "both succeed, bound to it");
		if (e1 != want || e2 != want)
			printf("# got %s, %s\n", strerror(e1), strerror(e2));
		close(s);
	}
}

/* ---- sources of ICMP errors and TCP resets ---- */

/* The peer sends a datagram with TTL 1 through V or N; whose is the error? */
static void icmp_source(struct side *sd, int family)
{
	struct sockaddr_in to4 = sin4("10.99.0.7", 7), from4;
	struct sockaddr_in6 to6 = sin6("fd99::7", 7), from6;
	const char *want = family == AF_INET ?
		(sd->vrf16 ? "10.99.0.7" : "10.16.0.1") :
		(sd->vrf16 ? "fd99::7" : "fd16::1");
	struct pollfd p = { .events = POLLIN };
	unsigned char buf[2000];
	char got[INET6_ADDRSTRLEN] = "none";
	socklen_t fl;
	int s, r, one = 1;
	ssize_t n;

	pn_enter(sd->peer);
	r = socket(family, SOCK_RAW, family == AF_INET ? IPPROTO_ICMP : IPPROTO_ICMPV6);
	s = socket(family, SOCK_DGRAM, 0);
	if (r < 0 || s < 0)
		pn_bail("icmp sockets");
	if (family == AF_INET) {
		setsockopt(s, IPPROTO_IP, IP_TTL, &one, sizeof(one));
		sendto(s, "ttl", 3, 0, (struct sockaddr *)&to4, sizeof(to4));
	} else {
		setsockopt(s, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &one, sizeof(one));
		sendto(s, "ttl", 3, 0, (struct sockaddr *)&to6, sizeof(to6));
	}
	p.fd = r;
	while (poll(&p, 1, 3000) == 1) {
		fl = family == AF_INET ? sizeof(from4) : sizeof(from6);
		n = recvfrom(r, buf, sizeof(buf), 0, family == AF_INET ?
			     (struct sockaddr *)&from4 : (struct sockaddr *)&from6, &fl);
		if (family == AF_INET && n > 20 && buf[(buf[0] & 15) * 4] == ICMP_TIME_EXCEEDED) {
			inet_ntop(AF_INET, &from4.sin_addr, got, sizeof(got));
			break;
		}
		if (family == AF_INET6 && n > 0 && buf[0] == ICMP6_TIME_EXCEEDED) {
			inet_ntop(AF_INET6, &from6.sin6_addr, got, sizeof(got));
			break;
		}
	}
	pn_tap(!strcmp(got, want), "%s: %s time-exceeded error comes from %s",
	       sd->name, family == AF_INET ? "ICMP" : "ICMPv6", want);
	if (strcmp(got, want))
		printf("# got %s\n", got);
	close(r);
	close(s);
	pn_enter(sd->ns);
}

#define RST_ADDR	"10.77.0.5"
#define RST_TOS		0x10

/*
 * V or N (the calling thread's namespace) delivers IPv4 packets for
 * 10.77.0.0/24 with TOS 0x10 locally: a local route with that TOS, which
 * the output route lookup's test "is the source a local address" (which
 * looks the address up without a TOS) does not see.  The address is on no
 * device.  0 or an errno.
 */
static int local_tos_route(void)
{
	struct {
		struct nlmsghdr nh;
		struct rtmsg rt;
		struct rtattr dst_hdr;
		struct in_addr dst;
		struct rtattr oif_hdr;
		int oif;
	} req = {
		.nh = { .nlmsg_len = sizeof(req), .nlmsg_type = RTM_NEWROUTE,
			.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE |
				       NLM_F_REPLACE },
		.rt = { .rtm_family = AF_INET, .rtm_dst_len = 24, .rtm_tos = RST_TOS,
			.rtm_table = RT_TABLE_LOCAL, .rtm_protocol = RTPROT_BOOT,
			.rtm_scope = RT_SCOPE_HOST, .rtm_type = RTN_LOCAL },
		.dst_hdr = { .rta_len = RTA_LENGTH(4), .rta_type = RTA_DST },
		.oif_hdr = { .rta_len = RTA_LENGTH(4), .rta_type = RTA_OIF },
	};
	struct {
		struct nlmsghdr nh;
		struct nlmsgerr err;
	} ack;
	int fd = socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE), err = 0;

	inet_pton(AF_INET, "10.77.0.0", &req.dst);
	req.oif = if_nametoindex("lo");
	if (fd < 0)
		return errno;
	if (send(fd, &req, sizeof(req), 0) != sizeof(req) ||
	    recv(fd, &ack, sizeof(ack), 0) < (ssize_t)sizeof(ack))
		err = errno ? errno : EIO;
	else if (ack.nh.nlmsg_type != NLMSG_ERROR)
		err = EPROTO;
	else
		err = -ack.err.error;
	close(fd);
	return err;
}

/*
 * The peer opens a connection with TOS 0x10 to 10.77.0.5, where V or N
 * has no socket: the SYN reaches TCP, whose reset has the source
 * 10.77.0.5.  V routes it without testing that source (the peer's
 * connection, which takes a reset only from 10.77.0.5, is refused); in N
 * the test fails and no reset leaves (the connection still waits).
 */
static void reset_nosrccheck(struct side *sd)
{
	struct sockaddr_in to = sin4(RST_ADDR, PORT_TCP + 6);
	int s, err, tos = RST_TOS, soerr, state = -1;
	struct tcp_info ti;
	socklen_t tl = sizeof(ti);
	long long rst0, rst1;
	bool ok;

	pn_enter(sd->ns);
	err = local_tos_route();
	rst0 = pn_snmp("Tcp", "OutRsts");
	pn_enter(sd->peer);
	s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
	if (s < 0 || setsockopt(s, IPPROTO_IP, IP_TOS, &tos, sizeof(tos)))
		pn_bail("tos socket");
	ok = !connect(s, (struct sockaddr *)&to, sizeof(to)) ||
	     errno == EINPROGRESS || errno == ECONNREFUSED;
	barrier(sd);
	rst1 = pn_snmp("Tcp", "OutRsts");
	soerr = sockopt_int(s, SOL_SOCKET, SO_ERROR);
	if (!getsockopt(s, IPPROTO_TCP, TCP_INFO, &ti, &tl))
		state = ti.tcpi_state;
	ok &= !err && rst1 - rst0 == 1;
	if (sd->vrf16)
		pn_tap(ok && soerr == ECONNREFUSED && state == TCP_CLOSE,
		       "%s: a SYN for %s, on no device, is answered by a reset from %s",
		       sd->name, RST_ADDR, RST_ADDR);
	else
		pn_tap(ok && soerr == 0 && state == TCP_SYN_SENT,
		       "%s: the reset from %s fails the source-address test and is not sent",
		       sd->name, RST_ADDR);
	printf("# route %s, resets %lld, peer's error %d, state %d\n",
	       strerror(err), rst1 - rst0, soerr, state);
	close(s);
	pn_enter(sd->ns);
}

/* ---- route word of TCP connects ---- */

#define IAFHOOK		"/sys/kernel/debug/iafhook/"
#define ROUTE_WORD	0x5a16c0deu

/*
 * The stand-in IAF table gives flows to the peer's address the route word
 * ROUTE_WORD (ON) or nothing again; 0 or the errno of the step that failed.
 */
static int flow_route_word(bool on)
{
	static const char *const up[] = {
		"reset", "install a", "set update_flow4 0 10.16.0.2",
		"set update_flow6 0 fd16::2", "route 0x5a16c0de",
	};
	static const char *const down[] = { "remove a", "reset" };
	const char *const *cmd = on ? up : down;
	unsigned int n = on ? sizeof(up) / sizeof(up[0]) : sizeof(down) / sizeof(down[0]);
	int err;

	for (unsigned int i = 0; i < n; i++) {
		err = pn_write(IAFHOOK "ctl", cmd[i]);
		if (err)
			return err;
	}
	return 0;
}

struct route_case {
	int family;
	const char *hook;	/* status line of the flow hook of the connect */
	int level, opt;		/* the option that reads the socket's block */
};

static const struct route_case route_cases[] = {
	{ AF_INET, "update_flow4 ", IPPROTO_IP, IP_PMETA },
	{ AF_INET6, "update_flow6 ", IPPROTO_IPV6, 100 /* IPV6_PMETA */ },
};

/*
 * A TCP connect of V or N whose flow carries a route word: V's socket
 * takes it into its block, N's keeps 0.
 */
static void connect_route(struct side *sd, const struct route_case *c)
{
	int port = PORT_TCP + 4 + (c->family == AF_INET6);
	unsigned int want = sd->vrf16 ? ROUTE_WORD : 0, word = ~0u;
	unsigned char blk[PMETA_HDR + 64];
	socklen_t bl = sizeof(blk);
	long long hits0, hits1;
	int l, s, a, err, down;
	union sa to;
	socklen_t tl = sa_make(&to, c->family, "10.16.0.2", "fd16::2", port);
	bool ok;

	pn_enter(sd->peer);
	l = tcp_listener(c->family, port);
	pn_enter(sd->ns);
	err = flow_route_word(true);
	hits0 = pn_field(IAFHOOK "status", c->hook, "hits");
	s = socket(c->family, SOCK_STREAM, 0);
	if (connect(s, &to.sa, tl))
		pn_bail("tcp connect");
	hits1 = pn_field(IAFHOOK "status", c->hook, "hits");
	down = flow_route_word(false);
	err = err ? err : down;
	a = accept(l, NULL, NULL);
	ok = !getsockopt(s, c->level, c->opt, blk, &bl) && bl >= PMETA_HDR;
	if (ok)
		memcpy(&word, blk + 12, 4);
	pn_tap(!err && ok && hits1 > hits0 && word == want,
	       "%s: TCP %s connect through a flow with a route word: the socket's is %#x",
	       sd->name, c->family == AF_INET ? "IPv4" : "IPv6", want);
	if (err || word != want || hits1 <= hits0)
		printf("# hook error %d, hook matched %lld times, got %#x\n", err,
		       hits1 - hits0, word);
	close(a);
	close(s);
	close(l);
}

static int udp_sink(int family)
{
	struct sockaddr_in6 a6 = sin6("::", PORT_SINK);
	struct sockaddr_in a4 = sin4("0.0.0.0", PORT_SINK);
	int s = socket(family, SOCK_DGRAM, 0);

	if (family == AF_INET ? bind(s, (struct sockaddr *)&a4, sizeof(a4)) :
	    bind(s, (struct sockaddr *)&a6, sizeof(a6)))
		pn_bail("sink bind");
	return s;
}

int main(int argc, char **argv)
{
	int v6only = 1;
	cpu_set_t cpus;

	if (argc != 5) {
		fprintf(stderr, "usage: %s V_PID P_PID N_PID Q_PID\n", argv[0]);
		return 2;
	}
	sides[0] = (struct side){ "VRF 16", true, pn_ns_open(argv[1]), pn_ns_open(argv[2]) };
	sides[1] = (struct side){ "VRF 7", false, pn_ns_open(argv[3]), pn_ns_open(argv[4]) };
	/* one CPU: the veth pairs deliver in the order of sending */
	CPU_ZERO(&cpus);
	CPU_SET(0, &cpus);
	if (sched_setaffinity(0, sizeof(cpus), &cpus))
		pn_bail("sched_setaffinity");
	for (int i = 0; i < 2; i++) {
		struct sockaddr_in b = sin4("10.16.0.1", PORT_SINK + 1);

		pn_enter(sides[i].ns);
		sides[i].bar = socket(AF_INET, SOCK_DGRAM, 0);
		if (bind(sides[i].bar, (struct sockaddr *)&b, sizeof(b)))
			pn_bail("barrier bind");
		pn_enter(sides[i].peer);
		sides[i].sink4 = udp_sink(AF_INET);
		sides[i].sink6 = socket(AF_INET6, SOCK_DGRAM, 0);
		setsockopt(sides[i].sink6, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof(v6only));
		{
			struct sockaddr_in6 a6 = sin6("::", PORT_SINK);

			if (bind(sides[i].sink6, (struct sockaddr *)&a6, sizeof(a6)))
				pn_bail("sink6 bind");
		}
	}

	for (int i = 0; i < 2; i++) {
		struct side *sd = &sides[i];

		for (unsigned int k = 0; k < sizeof(mtu_cases) / sizeof(mtu_cases[0]); k++)
			mtu_case(sd, &mtu_cases[k]);
		mtu_effect(sd);
		ident_udp(sd, IP_PMTUDISC_DO, false, "unconnected UDP with DF");
		ident_udp(sd, IP_PMTUDISC_DONT, false, "unconnected UDP without DF");
		ident_udp(sd, IP_PMTUDISC_DONT, true, "connected UDP");
		ident_tcp(sd);
		tcp_rx_dev(sd, AF_INET);
		tcp_rx_dev(sd, AF_INET6);
		for (unsigned int k = 0; k < sizeof(child_cases) / sizeof(child_cases[0]); k++)
			child_case(sd, &child_cases[k]);
		raw6_bind(sd);
		icmp_source(sd, AF_INET);
		icmp_source(sd, AF_INET6);
		reset_nosrccheck(sd);
		for (unsigned int k = 0; k < sizeof(route_cases) / sizeof(route_cases[0]); k++)
			connect_route(sd, &route_cases[k]);
		/* last: they leave learnt path MTUs in N */
		for (unsigned int k = 0; k < sizeof(ptb_cases) / sizeof(ptb_cases[0]); k++)
			tcp_mtu_report(sd, &ptb_cases[k]);
		drain(sd->sink4);
		drain(sd->sink6);
	}
	return pn_tap_done();
}
