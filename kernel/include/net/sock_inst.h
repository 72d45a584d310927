/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Socket instance ids, packet metadata and the VRF-16 rules: the stack's
 * own entry points (the exports are declared in <net/tavrel_net.h>).
 */
#ifndef _NET_SOCK_INST_H
#define _NET_SOCK_INST_H

#include <linux/ipv6.h>
#include <linux/jump_label.h>
#include <linux/sockptr.h>
#include <linux/types.h>
#include <net/inet_sock.h>
#include <net/ip.h>
#include <net/ipv6.h>
#include <net/tavrel_net.h>
#include <net/vrf16.h>

struct sock;
struct socket;
struct sk_buff;
struct packet_type;
struct net_device;

/* SO_VRFID */
int sk_set_vrfid(struct sock *sk, int vrfid);
int sk_get_vrfid(struct sock *sk, int *vrfid);

/* IP_INST_MASK */
int ip_set_inst_mask(struct sock *sk, sockptr_t optval, unsigned int optlen);
int ip_get_inst_mask(struct sock *sk, sockptr_t optval, sockptr_t optlen);

/* Packet sockets: the socket behind a handler (NULL: not a packet socket) */
struct sock *packet_hook_sock(const struct packet_type *pt);
bool __packet_inst_mismatch(const struct sock *sk, const struct sk_buff *skb,
			    const struct net_device *dev);

/*
 * Receive filter of packet sockets with instance ids, in VRF-16 namespaces
 * only.  True: drop the packet for this socket.
 */
static inline bool packet_inst_mismatch(const struct sock *sk,
					const struct sk_buff *skb,
					const struct net_device *dev)
{
	if (!static_branch_unlikely(&vrf16_active))
		return false;
	return __packet_inst_mismatch(sk, skb, dev);
}

/* Bind: the IAF table's saddr_bind, asked once the address is checked;
 * its yes is made to stick on the socket when the bind succeeds
 */
bool iaf_bind_nonlocal(struct sock *sk, int family, const void *addr);
void iaf_bind_commit(struct sock *sk);

/* Platform packet metadata */
#define PMETA_MTU_MIN		512
#define PMETA_MTU_MAX		9000
#define PMETA6_MTU_MIN		1280

struct pmeta;
struct msghdr;
struct cmsghdr;
struct ipcm_cookie;
struct inet_cork;
struct flowi4;

/* A block of all zeros: the metadata of what carries none */
extern const struct pmeta pmeta_zero;

int pmeta_from_user(struct pmeta *pm, sockptr_t src, unsigned int len);
void pmeta_sync_mss(struct sock *sk, unsigned int mtu);
void pmeta_set_sticky(struct sock *sk, const struct pmeta *pm, unsigned int len);
int pmeta_get_sticky(struct sock *sk, sockptr_t optval, sockptr_t optlen);
int ip_pmeta_setsockopt(struct sock *sk, int optname, sockptr_t optval,
			unsigned int optlen);
int ip_cmsg_send_pmeta(struct ipcm_cookie *ipc, struct cmsghdr *cmsg);
void ip_cmsg_recv_pmeta(struct msghdr *msg, struct sk_buff *skb,
			unsigned long flags);
void ip6_cmsg_recv_pmeta(struct msghdr *msg, struct sk_buff *skb,
			 bool block, bool rx2);

/*
 * The sends: a send's block goes into its cork, and from there onto every
 * packet the append path builds for it, with its flow's route word where
 * the block has none.  Sends without metadata (and replies to packets
 * without) make no call and allocate nothing.
 */
void __pmeta_to_cork(struct inet_cork *cork, const struct pmeta *pm,
		     bool reply);
int __pmeta_to_skb(struct sk_buff *skb, const struct inet_cork *cork,
		   u32 route);

static inline void ip_pmeta_to_cork(struct inet_cork *cork,
				    const struct ipcm_cookie *ipc)
{
	cork->pmeta_valid = 0;
	cork->pmeta_block = 0;
	if (unlikely(ipc->pmeta))
		__pmeta_to_cork(cork, ipc->pmeta, ipc->pmeta_reply);
}

/*
 * A packet of a send: its cork's metadata and the route word ROUTE of its
 * flow.  0, or -ENOMEM when the block could not be attached.
 */
static inline int ip_pmeta_to_skb(struct sk_buff *skb,
				  const struct inet_cork *cork, u32 route)
{
	if (likely(!cork->pmeta_valid && !route))
		return 0;
	return __pmeta_to_skb(skb, cork, route);
}

/* IPv6 sockets */
struct ipcm6_cookie;
struct flowi6;
int ip6_pmeta_setsockopt(struct sock *sk, int optname, sockptr_t optval,
			 unsigned int optlen);
int ip6_cmsg_send_pmeta(struct ipcm6_cookie *ipc6, struct cmsghdr *cmsg);

static inline void ip6_pmeta_to_cork(struct inet_cork *cork,
				     const struct ipcm6_cookie *ipc6)
{
	cork->pmeta_valid = 0;
	cork->pmeta_block = 0;
	if (unlikely(ipc6->pmeta))
		__pmeta_to_cork(cork, ipc6->pmeta, false);
}

/* Receive control messages 100 and 106 of an IPv6 socket that asked */
static inline void ip6_cmsg_recv_pmeta_sk(struct msghdr *msg, struct sock *sk,
					  struct sk_buff *skb)
{
#if IS_ENABLED(CONFIG_IPV6)
	const struct ipv6_pinfo *np = inet6_sk(sk);

	if (unlikely(np->rxpmeta || np->rxpmeta_rx2))
		ip6_cmsg_recv_pmeta(msg, skb, np->rxpmeta, np->rxpmeta_rx2);
#endif
}

/*
 * Replies the stack builds, connection requests and accepted sockets: they
 * carry metadata, the part of the answered packet's block that answers
 * take (all zero when it has none).
 */
struct request_sock;
struct dst_entry;

/* An IPv4 TCP reset or ACK: its send takes the request's block */
static inline void ip_pmeta_reply(struct ipcm_cookie *ipc,
				  const struct sk_buff *skb)
{
	const struct skb_pmeta *pm = skb_pmeta(skb);

	ipc->pmeta = pm ? &pm->pmeta : &pmeta_zero;
	ipc->pmeta_reply = 1;
}

int __ip6_pmeta_reply(struct sk_buff *reply, const struct skb_pmeta *pm);

/* An IPv6 TCP reset or ACK: the reply packet; 0 or -ENOMEM */
static inline int ip6_pmeta_reply(struct sk_buff *reply,
				  const struct sk_buff *skb)
{
	const struct skb_pmeta *pm = skb_pmeta(skb);

	reply->pmeta_valid = 1;
	return pm ? __ip6_pmeta_reply(reply, pm) : 0;
}

void __pmeta_req_from_syn(struct request_sock *req, const struct skb_pmeta *pm);
int __pmeta_synack(struct sk_buff *skb, const struct request_sock *req);
void __pmeta_child_from_req(struct sock *newsk, const struct request_sock *req);

/* A connection request keeps what its SYN-ACK and its socket take */
static inline void pmeta_req_from_syn(struct request_sock *req,
				      const struct sk_buff *skb)
{
	const struct skb_pmeta *pm = skb_pmeta(skb);

	if (unlikely(pm))
		__pmeta_req_from_syn(req, pm);
}

/* The SYN-ACK carries exactly the request's kept bytes; 0 or -ENOMEM */
static inline int pmeta_synack(struct sk_buff *skb,
			       const struct request_sock *req)
{
	skb->pmeta_valid = 1;
	if (likely(!inet_rsk(req)->pmeta_kept))
		return 0;
	return __pmeta_synack(skb, req);
}

/*
 * An accepted socket starts with its listener's sticky block; the SYN's
 * header bytes 0-15 (and, with a tail, its bytes 20-23 and the tail)
 * replace the listener's, the MTU stays the listener's.
 */
#define PMETA_REPLY_HDR		offsetof(struct pmeta, pmeta_mtu)

static inline void pmeta_child_from_req(struct sock *newsk,
					const struct request_sock *req)
{
	struct inet_sock *inet = inet_sk(newsk);

	if (unlikely(inet_rsk(req)->pmeta_kept))
		__pmeta_child_from_req(newsk, req);
	else
		memset(&inet->pmeta, 0, PMETA_REPLY_HDR);
	inet->pmeta_valid = 1;
}

/*
 * The MTU a new TCP connection's first MSS comes from: the socket's sticky
 * MTU when it holds valid metadata and the MTU lies in 512..9000, else
 * 1400.  A listener's block is read without its lock, as the rest of it is.
 */
#define PMETA_OPEN_MTU		1400

static inline unsigned int tcp_pmeta_open_mtu(const struct sock *sk)
{
	const struct inet_sock *inet = inet_sk(sk);
	unsigned int mtu = READ_ONCE(inet->pmeta.pmeta_mtu);

	if (READ_ONCE(inet->pmeta_valid) && mtu >= PMETA_MTU_MIN &&
	    mtu <= PMETA_MTU_MAX)
		return mtu;
	return PMETA_OPEN_MTU;
}

/*
 * Instance-aware lookups.  sock_inst_active is switched on by the first
 * socket or namespace that asks for the instance rules; until then a
 * packet without metadata is scored as upstream scores it, inline.
 */
DECLARE_STATIC_KEY_FALSE(sock_inst_active);
void sock_inst_enable(void);
int __inst_score(const struct sock *sk, const struct inst_key *key,
		 int mask_bonus);

static inline void inst_key_from_skb(struct inst_key *key,
				     const struct sk_buff *skb)
{
	const struct skb_pmeta *pm = skb ? skb_pmeta(skb) : NULL;

	if (likely(!pm)) {
		key->inst0 = 0;
		key->inst1 = 0;
		key->hdr1 = 0;
		key->scored = static_branch_unlikely(&sock_inst_active);
		return;
	}
	key->inst0 = pm->pmeta.pmeta_inst0;
	key->inst1 = pm->pmeta.pmeta_inst1;
	key->hdr1 = pm->pmeta.pmeta_hdr1;
	key->scored = true;
}

/*
 * What the instance rules add to a candidate's standard score: -1 passes
 * the socket over, else a bonus.
 */
static inline int inst_score(const struct sock *sk, const struct inst_key *key,
			     int mask_bonus)
{
	if (!key->scored)
		return 0;
	return __inst_score(sk, key, mask_bonus);
}

/* Listening TCP: the header-word bonus, EQ when the words match */
static inline int inst_hdr1_bonus(const struct sock *sk,
				  const struct inst_key *key, int eq, int ne)
{
	if (!key->scored)
		return 0;
	return READ_ONCE(inet_sk(sk)->pmeta.pmeta_hdr1) == key->hdr1 ? eq : ne;
}

/* In a VRF-16 namespace the lookups keep the socket their scores chose */
static inline bool inst_no_reuseport(const struct sock *sk)
{
	return vrf16_sk(sk);
}

#endif /* _NET_SOCK_INST_H */
