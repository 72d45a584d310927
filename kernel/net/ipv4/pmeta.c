// SPDX-License-Identifier: GPL-2.0
/*
 * Platform packet metadata on IPv4 and IPv6 sockets: the sticky block and
 * its options, the per-send control message, the copy into the packets a
 * send builds, the receive control messages, the blocks of the replies the
 * stack builds itself (TCP resets, ACKs, SYN-ACKs) and of accepted sockets,
 * and the MTU that the first MSS of a new TCP connection comes from.
 *
 * A block is a 24-byte header and a tail of up to 64 bytes; the kernel
 * gives meaning only to the route word and the MTU and carries the rest.
 * The tail length and the second receive block's length byte come from
 * drivers or callers: every copy is bounded by the room that exists.
 */
#include <linux/ip.h>
#include <linux/ipv6.h>
#include <linux/skbuff.h>
#include <linux/socket.h>
#include <linux/tcp.h>
#include <net/inet_connection_sock.h>
#include <net/inet_sock.h>
#include <net/ip.h>
#include <net/ipv6.h>
#include <net/request_sock.h>
#include <net/sock.h>
#include <net/sock_inst.h>
#include <net/tcp.h>

#define IP_CMSG_PMETA_ALL (IP_CMSG_PMETA_HDR1 | IP_CMSG_PMETA | IP_CMSG_PMETA_RX2)

/* Bytes of a block that a reader copies: the header and a bounded tail */
static unsigned int pmeta_len(const struct pmeta *pm)
{
	return PMETA_HDR_LEN + min_t(unsigned int, pm->pmeta_tail_len, PMETA_TAIL_MAX);
}

/* Length of the second receive block that exists: fixed part and variable part */
static unsigned int pmeta_rx2_len(const u8 *rx2)
{
	return PMETA_RX2_FIXED + min_t(unsigned int, rx2[1], PMETA_RX2_VAR_MAX);
}

/*
 * Read a block of LEN bytes from the caller into *PM (zeroed first) and
 * check its tail length.  0 or -EINVAL.
 */
int pmeta_from_user(struct pmeta *pm, sockptr_t src, unsigned int len)
{
	if (len < PMETA_HDR_LEN || len > PMETA_LEN)
		return -EINVAL;
	memset(pm, 0, sizeof(*pm));
	if (copy_from_sockptr(pm, src, len))
		return -EINVAL;
	if (pm->pmeta_tail_len > PMETA_TAIL_MAX ||
	    pm->pmeta_tail_len > len - PMETA_HDR_LEN)
		return -EINVAL;
	return 0;
}

/* An integer option value as upstream reads them */
static int pmeta_intval(sockptr_t optval, unsigned int optlen, int *val)
{
	unsigned char c;

	*val = 0;
	if (optlen >= sizeof(int))
		return copy_from_sockptr(val, optval, sizeof(int)) ? -EFAULT : 0;
	if (optlen >= 1) {
		if (copy_from_sockptr(&c, optval, 1))
			return -EFAULT;
		*val = c;
	}
	return 0;
}

static bool pmeta_mtu_ok4(unsigned int mtu)
{
	return mtu >= PMETA_MTU_MIN && mtu <= PMETA_MTU_MAX;
}

/* Resynchronise a connected socket's MSS to MTU */
void pmeta_sync_mss(struct sock *sk, unsigned int mtu)
{
	struct inet_connection_sock *icsk;

	if (!inet_sk(sk)->is_icsk || sk->sk_state == TCP_LISTEN)
		return;
	icsk = inet_csk(sk);
	if (icsk->icsk_sync_mss)
		icsk->icsk_sync_mss(sk, mtu);
}

/*
 * Store a sticky block: the given bytes replace the start of the socket's
 * block, which becomes valid.  The caller has checked it.
 */
void pmeta_set_sticky(struct sock *sk, const struct pmeta *pm, unsigned int len)
{
	struct inet_sock *inet = inet_sk(sk);

	memcpy(&inet->pmeta, pm, len);
	inet->pmeta_valid = 1;
}

/* IP_PMETA_MTU, IP_PMETA_HDR1, IP_PMETA, IP_PMETA_RX2; under the socket lock */
int ip_pmeta_setsockopt(struct sock *sk, int optname, sockptr_t optval,
			unsigned int optlen)
{
	struct inet_sock *inet = inet_sk(sk);
	struct pmeta pm;
	int val, err;

	if (optname == IP_PMETA) {
		/* off until a block has been taken */
		inet->cmsg_flags &= ~IP_CMSG_PMETA;
		err = pmeta_from_user(&pm, optval, optlen);
		if (err)
			return err;
		pmeta_set_sticky(sk, &pm, optlen);
		inet->cmsg_flags |= IP_CMSG_PMETA;
		if (pm.pmeta_mtu && pmeta_mtu_ok4(pm.pmeta_mtu))
			pmeta_sync_mss(sk, pm.pmeta_mtu);
		return 0;
	}

	err = pmeta_intval(optval, optlen, &val);
	if (err)
		return err;
	switch (optname) {
	case IP_PMETA_MTU:
		if (pmeta_mtu_ok4(val))
			inet->pmeta.pmeta_mtu = val;
		/* the MSS follows the value given, in range or not */
		pmeta_sync_mss(sk, val);
		return 0;
	case IP_PMETA_HDR1:
		inet->pmeta.pmeta_hdr1 = val;
		if (val)
			inet->cmsg_flags |= IP_CMSG_PMETA_HDR1;
		else
			inet->cmsg_flags &= ~IP_CMSG_PMETA_HDR1;
		return 0;
	case IP_PMETA_RX2:
		if (val)
			inet->cmsg_flags |= IP_CMSG_PMETA_RX2;
		else
			inet->cmsg_flags &= ~IP_CMSG_PMETA_RX2;
		return 0;
	}
	return -ENOPROTOOPT;
}

/* The sticky block, for IP_PMETA and IPV6_PMETA get */
int pmeta_get_sticky(struct sock *sk, sockptr_t optval, sockptr_t optlen)
{
	struct pmeta pm;
	unsigned int n;
	int len;

	if (copy_from_sockptr(&len, optlen, sizeof(len)))
		return -EFAULT;
	sockopt_lock_sock(sk);
	pm = inet_sk(sk)->pmeta;
	sockopt_release_sock(sk);
	n = pmeta_len(&pm);
	if (len < 0 || len < n)
		return -EINVAL;
	len = n;
	if (copy_to_sockptr(optval, &pm, n) ||
	    copy_to_sockptr(optlen, &len, sizeof(len)))
		return -EFAULT;
	return 0;
}

/* A send control message's block into the send's control information */
static int pmeta_cmsg_take(struct pmeta *pm, u8 *valid, struct cmsghdr *cmsg)
{
	unsigned int len;
	int err;

	if (cmsg->cmsg_len < CMSG_LEN(0))
		return -EINVAL;
	len = cmsg->cmsg_len - CMSG_LEN(0);
	err = pmeta_from_user(pm, KERNEL_SOCKPTR(CMSG_DATA(cmsg)), len);
	if (err)
		return err;
	/* only the header and the tail it names are carried */
	memset((u8 *)pm + pmeta_len(pm), 0, sizeof(*pm) - pmeta_len(pm));
	*valid = 1;
	return 0;
}
EXPORT_SYMBOL_GPL(pmeta_get_sticky);

/* Send control message IP_PMETA: the block goes with this send */
int ip_cmsg_send_pmeta(struct ipcm_cookie *ipc, struct cmsghdr *cmsg)
{
	return pmeta_cmsg_take(&ipc->pmeta, &ipc->pmeta_valid, cmsg);
}

void ip_pmeta_to_cork(struct inet_cork *cork, const struct ipcm_cookie *ipc)
{
	cork->pmeta_valid = ipc->pmeta_valid;
	if (ipc->pmeta_valid)
		cork->pmeta = ipc->pmeta;
}

/* Every buffer the append path makes for a send with a block gets it */
void ip_pmeta_to_skb(struct sk_buff *skb, const struct inet_cork *cork)
{
	if (!cork->pmeta_valid)
		return;
	skb->pmeta_valid = 1;
	skb->pmeta = cork->pmeta;
}
EXPORT_SYMBOL_GPL(ip_pmeta_to_skb);

/* The flow's route word fills a packet's empty one */
void ip_pmeta_route(struct sk_buff *skb, const struct flowi4 *fl4)
{
	if (!skb->pmeta.pmeta_route && fl4 && fl4->flowi_pmeta_route)
		skb->pmeta.pmeta_route = fl4->flowi_pmeta_route;
}

/* Receive control messages 103, 104 and 105, in this order */
void ip_cmsg_recv_pmeta(struct msghdr *msg, struct sk_buff *skb,
			unsigned long flags)
{
	if (flags & IP_CMSG_PMETA_HDR1) {
		u32 hdr1 = skb->pmeta.pmeta_hdr1;

		put_cmsg(msg, SOL_IP, IP_PMETA_HDR1, sizeof(hdr1), &hdr1);
	}
	if ((flags & IP_CMSG_PMETA) &&
	    (skb->pmeta_valid || skb->pmeta.pmeta_tail_len))
		put_cmsg(msg, SOL_IP, IP_PMETA, pmeta_len(&skb->pmeta), &skb->pmeta);
	if ((flags & IP_CMSG_PMETA_RX2) && skb->pmeta_rx2[0] && skb->pmeta_rx2[3])
		put_cmsg(msg, SOL_IP, IP_PMETA_RX2, pmeta_rx2_len(skb->pmeta_rx2),
			 skb->pmeta_rx2);
}
EXPORT_SYMBOL_GPL(ip_cmsg_recv_pmeta);

/* IPv6: the same messages at level IPPROTO_IPV6 (types 100 and 106) */
void ip6_cmsg_recv_pmeta(struct msghdr *msg, struct sk_buff *skb,
			 bool block, bool rx2)
{
	if (block && (skb->pmeta_valid || skb->pmeta.pmeta_tail_len))
		put_cmsg(msg, SOL_IPV6, IPV6_PMETA, pmeta_len(&skb->pmeta), &skb->pmeta);
	if (rx2 && skb->pmeta_rx2[0] && skb->pmeta_rx2[3])
		put_cmsg(msg, SOL_IPV6, IPV6_PMETA_RX2, pmeta_rx2_len(skb->pmeta_rx2),
			 skb->pmeta_rx2);
}
EXPORT_SYMBOL_GPL(ip6_cmsg_recv_pmeta);

#if IS_ENABLED(CONFIG_IPV6)
static bool pmeta_mtu_ok6(unsigned int mtu)
{
	return !mtu || (mtu >= PMETA6_MTU_MIN && mtu <= PMETA_MTU_MAX);
}

/* IPV6_PMETA and IPV6_PMETA_RX2; under the socket lock */
int ip6_pmeta_setsockopt(struct sock *sk, int optname, sockptr_t optval,
			 unsigned int optlen)
{
	struct ipv6_pinfo *np = inet6_sk(sk);
	struct pmeta pm;
	int val, err;

	if (optname == IPV6_PMETA) {
		err = pmeta_from_user(&pm, optval, optlen);
		if (err)
			return err;
		if (!pmeta_mtu_ok6(pm.pmeta_mtu))
			return -EINVAL;
		pmeta_set_sticky(sk, &pm, optlen);
		np->rxpmeta = 1;
		if (pm.pmeta_mtu)
			pmeta_sync_mss(sk, pm.pmeta_mtu);
		return 0;
	}

	/* an integer, as the other IPv6 options take it */
	if (optlen < sizeof(int))
		return -EINVAL;
	if (copy_from_sockptr(&val, optval, sizeof(val)))
		return -EFAULT;
	np->rxpmeta_rx2 = !!val;
	return 0;
}
EXPORT_SYMBOL_GPL(ip6_pmeta_setsockopt);

/* Send control message IPV6_PMETA */
int ip6_cmsg_send_pmeta(struct ipcm6_cookie *ipc6, struct cmsghdr *cmsg)
{
	return pmeta_cmsg_take(&ipc6->pmeta, &ipc6->pmeta_valid, cmsg);
}
EXPORT_SYMBOL_GPL(ip6_cmsg_send_pmeta);

void ip6_pmeta_to_cork(struct inet_cork *cork, const struct ipcm6_cookie *ipc6)
{
	cork->pmeta_valid = ipc6->pmeta_valid;
	if (ipc6->pmeta_valid)
		cork->pmeta = ipc6->pmeta;
}
EXPORT_SYMBOL_GPL(ip6_pmeta_to_cork);

/* The flow's route word fills a packet's empty one */
void ip6_pmeta_route(struct sk_buff *skb, const struct flowi6 *fl6)
{
	if (!skb->pmeta.pmeta_route && fl6->flowi_pmeta_route)
		skb->pmeta.pmeta_route = fl6->flowi_pmeta_route;
}
EXPORT_SYMBOL_GPL(ip6_pmeta_route);

/* Receive control messages 100 and 106 of an IPv6 socket that asked */
void ip6_cmsg_recv_pmeta_sk(struct msghdr *msg, struct sock *sk,
			    struct sk_buff *skb)
{
	const struct ipv6_pinfo *np = inet6_sk(sk);

	if (np->rxpmeta || np->rxpmeta_rx2)
		ip6_cmsg_recv_pmeta(msg, skb, np->rxpmeta, np->rxpmeta_rx2);
}
EXPORT_SYMBOL_GPL(ip6_cmsg_recv_pmeta_sk);
#endif

/*
 * What the stack's own replies and new connections take of a received
 * block: header bytes 0-15 and, for a tail of 1 to 64 bytes, bytes 20-23
 * and the tail.  The MTU and the bytes beside it (16-19) are not taken; a
 * tail length outside 1..64 takes no tail at all.
 */
#define PMETA_REPLY_HDR		offsetof(struct pmeta, pmeta_mtu)
#define PMETA_REPLY_EXT		offsetof(struct pmeta, pmeta_ext)

static bool pmeta_reply_tail(const struct pmeta *pm)
{
	return pm->pmeta_tail_len >= 1 && pm->pmeta_tail_len <= PMETA_TAIL_MAX;
}

/* Copy the reply part of SRC over DST's; the rest of DST is kept */
static void pmeta_reply_copy(struct pmeta *dst, const struct pmeta *src)
{
	memcpy(dst, src, PMETA_REPLY_HDR);
	if (pmeta_reply_tail(src))
		memcpy((u8 *)dst + PMETA_REPLY_EXT, (const u8 *)src + PMETA_REPLY_EXT,
		       PMETA_HDR_LEN - PMETA_REPLY_EXT + src->pmeta_tail_len);
}

/* The reply part of SRC alone, everything else 0 */
static void pmeta_reply_block(struct pmeta *dst, const struct pmeta *src)
{
	memset(dst, 0, sizeof(*dst));
	pmeta_reply_copy(dst, src);
}

/* An IPv4 TCP reset or ACK: its send takes the request's block */
void ip_pmeta_reply(struct ipcm_cookie *ipc, const struct sk_buff *skb)
{
	pmeta_reply_block(&ipc->pmeta, &skb->pmeta);
	ipc->pmeta_valid = 1;
}

/* An IPv6 TCP reset or ACK: the reply packet takes the request's block */
void ip6_pmeta_reply(struct sk_buff *reply, const struct sk_buff *skb)
{
	pmeta_reply_block(&reply->pmeta, &skb->pmeta);
	reply->pmeta_valid = 1;
}
EXPORT_SYMBOL_GPL(ip6_pmeta_reply);

/* A connection request keeps what its SYN-ACK and its socket take */
void pmeta_req_from_syn(struct request_sock *req, const struct sk_buff *skb)
{
	pmeta_reply_block(&inet_rsk(req)->pmeta, &skb->pmeta);
}

/* The SYN-ACK carries exactly the request's kept bytes */
void pmeta_synack(struct sk_buff *skb, const struct request_sock *req)
{
	skb->pmeta = inet_rsk(req)->pmeta;
	skb->pmeta_valid = 1;
}

/*
 * An accepted socket starts with its listener's sticky block; the SYN's
 * header (and, with a tail, its bytes 20-23 and the tail) replace the
 * listener's, the MTU stays the listener's.
 */
void pmeta_child_from_req(struct sock *newsk, const struct request_sock *req)
{
	struct inet_sock *inet = inet_sk(newsk);

	pmeta_reply_copy(&inet->pmeta, &inet_rsk(req)->pmeta);
	inet->pmeta_valid = 1;
}

/*
 * The MTU a new connection's first MSS comes from: the socket's sticky MTU
 * when it holds valid metadata and the MTU lies in 512..9000, else 1400.
 * A listener's block is read without its lock, as the rest of it is.
 */
unsigned int tcp_pmeta_open_mtu(const struct sock *sk)
{
	const struct inet_sock *inet = inet_sk(sk);
	unsigned int mtu = READ_ONCE(inet->pmeta.pmeta_mtu);

	if (READ_ONCE(inet->pmeta_valid) && pmeta_mtu_ok4(mtu))
		return mtu;
	return PMETA_OPEN_MTU;
}
