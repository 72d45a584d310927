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
#include <linux/indirect_call_wrapper.h>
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
		INDIRECT_CALL_1(icsk->icsk_sync_mss, tcp_sync_mss, sk, mtu);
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
	/* a listener's header word counts in the lookups from now on */
	if (inet->pmeta.pmeta_hdr1)
		sock_inst_enable();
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
		/* no MTU of an IPv4 link lies outside this: 0 (or less) would
		 * leave a connection with the smallest MSS for its lifetime
		 */
		if (val < IPV4_MIN_MTU || val > IP_MAX_MTU)
			return -EINVAL;
		if (pmeta_mtu_ok4(val))
			inet->pmeta.pmeta_mtu = val;
		/* the MSS follows any MTU given, the stored one or not */
		pmeta_sync_mss(sk, val);
		return 0;
	case IP_PMETA_HDR1:
		if (val)
			sock_inst_enable();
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

/*
 * A send control message's block, checked where it lies: 24 to 88 bytes
 * whose tail length fits.  The caller's control buffer outlives the send's
 * setup, which copies the block into the cork.
 */
static const struct pmeta *pmeta_cmsg_block(struct cmsghdr *cmsg)
{
	const struct pmeta *pm;
	unsigned int len;

	if (cmsg->cmsg_len < CMSG_LEN(0))
		return ERR_PTR(-EINVAL);
	len = cmsg->cmsg_len - CMSG_LEN(0);
	if (len < PMETA_HDR_LEN || len > PMETA_LEN)
		return ERR_PTR(-EINVAL);
	pm = CMSG_DATA(cmsg);
	if (pm->pmeta_tail_len > PMETA_TAIL_MAX ||
	    pm->pmeta_tail_len > len - PMETA_HDR_LEN)
		return ERR_PTR(-EINVAL);
	return pm;
}
EXPORT_SYMBOL_GPL(pmeta_get_sticky);

/* Send control message IP_PMETA: the block goes with this send */
int ip_cmsg_send_pmeta(struct ipcm_cookie *ipc, struct cmsghdr *cmsg)
{
	const struct pmeta *pm = pmeta_cmsg_block(cmsg);

	if (IS_ERR(pm))
		return PTR_ERR(pm);
	ipc->pmeta = pm;
	ipc->pmeta_reply = 0;
	return 0;
}

const struct pmeta pmeta_zero;
EXPORT_SYMBOL_GPL(pmeta_zero);

/*
 * What the stack's own replies and new connections take of a received
 * block: header bytes 0-15 and, for a tail of 1 to 64 bytes, bytes 20-23
 * and the tail.  The MTU and the bytes beside it (16-19) are not taken; a
 * tail length outside 1..64 takes no tail at all.
 */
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

/*
 * A send's block into its cork: a send control message's block (its header
 * and the tail it names), or the reply part of an answered packet's.
 */
void __pmeta_to_cork(struct inet_cork *cork, const struct pmeta *pm, bool reply)
{
	cork->pmeta_valid = 1;
	if (pm == &pmeta_zero)
		return;
	if (reply) {
		pmeta_reply_block(&cork->pmeta, pm);
	} else {
		memcpy(&cork->pmeta, pm, pmeta_len(pm));
		memset((u8 *)&cork->pmeta + pmeta_len(pm), 0,
		       sizeof(cork->pmeta) - pmeta_len(pm));
	}
	cork->pmeta_block = !!memchr_inv(&cork->pmeta, 0, sizeof(cork->pmeta));
}
EXPORT_SYMBOL_GPL(__pmeta_to_cork);

/* The packet's metadata, added all zero when it has none; NULL: no memory */
struct skb_pmeta *skb_pmeta_add(struct sk_buff *skb)
{
	bool had = skb_ext_exist(skb, SKB_EXT_PMETA);
	struct skb_pmeta *pm = skb_ext_add(skb, SKB_EXT_PMETA);

	if (pm && !had)
		memset(pm, 0, sizeof(*pm));
	return pm;
}
EXPORT_SYMBOL(skb_pmeta_add);

/*
 * Every buffer the append path makes for a send with a block gets it; then
 * the flow's route word fills the packet's when that is 0 (also for a send
 * without a block: ICMP errors, for one).
 */
int __pmeta_to_skb(struct sk_buff *skb, const struct inet_cork *cork, u32 route)
{
	bool block = cork->pmeta_valid && cork->pmeta_block;
	struct skb_pmeta *pm;

	if (cork->pmeta_valid)
		skb->pmeta_valid = 1;
	if (!block && !route)
		return 0;
	pm = skb_pmeta_add(skb);
	if (!pm)
		return -ENOMEM;
	if (block)
		pm->pmeta = cork->pmeta;
	if (!pm->pmeta.pmeta_route)
		pm->pmeta.pmeta_route = route;
	return 0;
}
EXPORT_SYMBOL_GPL(__pmeta_to_skb);

/* Receive control messages 103, 104 and 105, in this order */
void ip_cmsg_recv_pmeta(struct msghdr *msg, struct sk_buff *skb,
			unsigned long flags)
{
	const struct skb_pmeta *pm = skb_pmeta(skb);
	const struct pmeta *blk = pm ? &pm->pmeta : &pmeta_zero;

	if (flags & IP_CMSG_PMETA_HDR1) {
		u32 hdr1 = blk->pmeta_hdr1;

		put_cmsg(msg, SOL_IP, IP_PMETA_HDR1, sizeof(hdr1), &hdr1);
	}
	if ((flags & IP_CMSG_PMETA) && (skb->pmeta_valid || blk->pmeta_tail_len))
		put_cmsg(msg, SOL_IP, IP_PMETA, pmeta_len(blk), (void *)blk);
	if ((flags & IP_CMSG_PMETA_RX2) && pm && pm->rx2[0] && pm->rx2[3])
		put_cmsg(msg, SOL_IP, IP_PMETA_RX2, pmeta_rx2_len(pm->rx2),
			 (void *)pm->rx2);
}
EXPORT_SYMBOL_GPL(ip_cmsg_recv_pmeta);

/* IPv6: the same messages at level IPPROTO_IPV6 (types 100 and 106) */
void ip6_cmsg_recv_pmeta(struct msghdr *msg, struct sk_buff *skb,
			 bool block, bool rx2)
{
	const struct skb_pmeta *pm = skb_pmeta(skb);
	const struct pmeta *blk = pm ? &pm->pmeta : &pmeta_zero;

	if (block && (skb->pmeta_valid || blk->pmeta_tail_len))
		put_cmsg(msg, SOL_IPV6, IPV6_PMETA, pmeta_len(blk), (void *)blk);
	if (rx2 && pm && pm->rx2[0] && pm->rx2[3])
		put_cmsg(msg, SOL_IPV6, IPV6_PMETA_RX2, pmeta_rx2_len(pm->rx2),
			 (void *)pm->rx2);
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
	const struct pmeta *pm = pmeta_cmsg_block(cmsg);

	if (IS_ERR(pm))
		return PTR_ERR(pm);
	ipc6->pmeta = pm;
	return 0;
}
EXPORT_SYMBOL_GPL(ip6_cmsg_send_pmeta);
#endif

/* An IPv6 TCP reset or ACK whose request carries a block */
int __ip6_pmeta_reply(struct sk_buff *reply, const struct skb_pmeta *pm)
{
	struct skb_pmeta *r;
	struct pmeta blk;

	pmeta_reply_block(&blk, &pm->pmeta);
	if (!memchr_inv(&blk, 0, sizeof(blk)))
		return 0;
	r = skb_pmeta_add(reply);
	if (!r)
		return -ENOMEM;
	r->pmeta = blk;
	return 0;
}
EXPORT_SYMBOL_GPL(__ip6_pmeta_reply);

void __pmeta_req_from_syn(struct request_sock *req, const struct skb_pmeta *pm)
{
	pmeta_reply_block(&inet_rsk(req)->pmeta, &pm->pmeta);
	inet_rsk(req)->pmeta_kept = 1;
}

int __pmeta_synack(struct sk_buff *skb, const struct request_sock *req)
{
	struct skb_pmeta *pm = skb_pmeta_add(skb);

	if (!pm)
		return -ENOMEM;
	pm->pmeta = inet_rsk(req)->pmeta;
	return 0;
}

void __pmeta_child_from_req(struct sock *newsk, const struct request_sock *req)
{
	pmeta_reply_copy(&inet_sk(newsk)->pmeta, &inet_rsk(req)->pmeta);
}
