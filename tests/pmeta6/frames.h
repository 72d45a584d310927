/* Frames of the metadata tests: blocks, checksums, IPv4/IPv6 TCP and UDP
 * headers, the MSS option of a SYN, the metadata tap's records. */
#ifndef PMETA6_FRAMES_H
#define PMETA6_FRAMES_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>

#define IP_PMETA_MTU	101
#define IP_PMETA	104
#define IPV6_PMETA	100
#define IPV6_PMETA_RX2	106

#define HDR		24
#define BLK		88
#define TAILB		23	/* byte of the tail length */

#define TH_FIN	0x01
#define TH_SYN	0x02
#define TH_RST	0x04
#define TH_ACK	0x10

struct blk {
	unsigned char b[BLK];
};

/* A block: bytes 0-15 from SEED, MTU (bytes 16-17), bytes 18-19 and 20-22
 * marked, tail length TAIL and a tail from SEED */
static inline struct blk mkblk(int seed, unsigned int mtu, int tail)
{
	struct blk k;

	memset(&k, 0, sizeof(k));
	for (int i = 0; i < 16; i++)
		k.b[i] = seed + i;
	k.b[16] = mtu & 0xff;
	k.b[17] = mtu >> 8;
	k.b[18] = k.b[19] = 0x55;
	k.b[20] = 0xe0; k.b[21] = 0xe1; k.b[22] = 0xe2;
	k.b[TAILB] = tail;
	for (int i = 0; i < 64; i++)
		k.b[HDR + i] = seed + 0x40 + i;
	return k;
}

/* What the stack's replies carry of a request's block K */
static inline struct blk reply_of(const struct blk *k)
{
	struct blk r;

	memset(&r, 0, sizeof(r));
	memcpy(r.b, k->b, 16);
	if (k->b[TAILB] >= 1 && k->b[TAILB] <= 64)
		memcpy(r.b + 20, k->b + 20, 4 + k->b[TAILB]);
	return r;
}

static inline uint32_t csum_add(uint32_t s, const void *p, int n)
{
	const uint8_t *b = p;

	for (; n > 1; n -= 2, b += 2)
		s += (b[0] << 8) | b[1];
	if (n)
		s += b[0] << 8;
	return s;
}

static inline uint16_t csum_fold(uint32_t s)
{
	while (s >> 16)
		s = (s & 0xffff) + (s >> 16);
	return htons(~s & 0xffff);
}

/* Transport checksum over the pseudo header of family AF */
static inline uint16_t l4_csum(int af, const void *src, const void *dst,
			       int proto, const void *l4, int len)
{
	int alen = af == AF_INET ? 4 : 16;
	uint32_t s = 0;

	s = csum_add(s, src, alen);
	s = csum_add(s, dst, alen);
	s += proto + len;
	s = csum_add(s, l4, len);
	return csum_fold(s);
}

/* A network header of family AF at P for a transport payload of LEN bytes;
 * returns its length */
static inline int net_hdr(int af, unsigned char *p, const char *src,
			  const char *dst, int proto, int len)
{
	if (af == AF_INET) {
		memset(p, 0, 20);
		p[0] = 0x45;
		p[2] = (20 + len) >> 8;
		p[3] = (20 + len) & 0xff;
		p[8] = 64;
		p[9] = proto;
		inet_pton(AF_INET, src, p + 12);
		inet_pton(AF_INET, dst, p + 16);
		*(uint16_t *)(p + 10) = csum_fold(csum_add(0, p, 20));
		return 20;
	}
	memset(p, 0, 40);
	p[0] = 0x60;
	p[4] = len >> 8;
	p[5] = len & 0xff;
	p[6] = proto;
	p[7] = 64;
	inet_pton(AF_INET6, src, p + 8);
	inet_pton(AF_INET6, dst, p + 24);
	return 40;
}

/* Addresses of a network header of family AF at P */
static inline const unsigned char *net_src(int af, const unsigned char *p)
{
	return af == AF_INET ? p + 12 : p + 8;
}

static inline const unsigned char *net_dst(int af, const unsigned char *p)
{
	return af == AF_INET ? p + 16 : p + 24;
}

/* A TCP segment (no data) behind the network header at P of length NH;
 * a SYN offers MSS 65000, so that only the receiver's MTU bounds the
 * connection's MSS.  Returns the whole length. */
static inline int tcp_seg(int af, unsigned char *p, const char *src,
			  const char *dst, int sport, int dport, uint32_t seq,
			  uint32_t ack, int flags)
{
	int hl = flags & TH_SYN ? 24 : 20;
	int nh = net_hdr(af, p, src, dst, IPPROTO_TCP, hl);
	unsigned char *t = p + nh;

	memset(t, 0, hl);
	*(uint16_t *)t = htons(sport);
	*(uint16_t *)(t + 2) = htons(dport);
	*(uint32_t *)(t + 4) = htonl(seq);
	*(uint32_t *)(t + 8) = htonl(ack);
	t[12] = (hl / 4) << 4;
	t[13] = flags;
	*(uint16_t *)(t + 14) = htons(64000);
	if (flags & TH_SYN) {
		t[20] = 2;	/* MSS */
		t[21] = 4;
		*(uint16_t *)(t + 22) = htons(65000);
	}
	*(uint16_t *)(t + 16) = l4_csum(af, net_src(af, p), net_dst(af, p),
					IPPROTO_TCP, t, hl);
	return nh + hl;
}

/* A UDP datagram with payload MSG behind the network header at P */
static inline int udp_dgram(int af, unsigned char *p, const char *src,
			    const char *dst, int sport, int dport, const char *msg)
{
	int len = strlen(msg), nh = net_hdr(af, p, src, dst, IPPROTO_UDP, 8 + len);
	unsigned char *u = p + nh;

	*(uint16_t *)u = htons(sport);
	*(uint16_t *)(u + 2) = htons(dport);
	*(uint16_t *)(u + 4) = htons(8 + len);
	*(uint16_t *)(u + 6) = 0;
	memcpy(u + 8, msg, len);
	*(uint16_t *)(u + 6) = l4_csum(af, net_src(af, p), net_dst(af, p),
				       IPPROTO_UDP, u, 8 + len);
	return nh + 8 + len;
}

/* The TCP header of an IP packet P of LEN bytes (NULL when it is none) */
static inline const unsigned char *tcp_of(const unsigned char *p, int len)
{
	if (len >= 40 && (p[0] >> 4) == 4 && p[9] == IPPROTO_TCP &&
	    len >= (p[0] & 15) * 4 + 20)
		return p + (p[0] & 15) * 4;
	if (len >= 60 && (p[0] >> 4) == 6 && p[6] == IPPROTO_TCP)
		return p + 40;
	return NULL;
}

/* The MSS option of a TCP header, -1 when absent */
static inline int tcp_mss_opt(const unsigned char *t)
{
	int end = (t[12] >> 4) * 4;

	for (int i = 20; i < end;) {
		if (t[i] == 0)
			break;
		if (t[i] == 1) {
			i++;
			continue;
		}
		if (i + 1 >= end || t[i + 1] < 2)
			break;
		if (t[i] == 2 && t[i + 1] == 4)
			return (t[i + 2] << 8) | t[i + 3];
		i += t[i + 1];
	}
	return -1;
}

static inline int tcp_sport(const unsigned char *t)
{
	return ntohs(*(const uint16_t *)t);
}

static inline int tcp_dport(const unsigned char *t)
{
	return ntohs(*(const uint16_t *)(t + 2));
}

static inline uint32_t tcp_seqno(const unsigned char *t)
{
	return ntohl(*(const uint32_t *)(t + 4));
}

#endif
