/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Socket instance ids, packet metadata and the VRF-16 rules: the stack's
 * own entry points (the exports are declared in <net/tavrel_net.h>).
 */
#ifndef _NET_SOCK_INST_H
#define _NET_SOCK_INST_H

#include <linux/sockptr.h>
#include <linux/types.h>
#include <net/tavrel_net.h>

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
bool packet_inst_mismatch(const struct sock *sk, const struct sk_buff *skb,
			  const struct net_device *dev);

/* Bind: consult the IAF table's saddr_bind, make the socket transparent */
void iaf_bind_hook(struct socket *sock, int family, void *addr);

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

int pmeta_from_user(struct pmeta *pm, sockptr_t src, unsigned int len);
void pmeta_sync_mss(struct sock *sk, unsigned int mtu);
void pmeta_set_sticky(struct sock *sk, const struct pmeta *pm, unsigned int len);
int pmeta_get_sticky(struct sock *sk, sockptr_t optval, sockptr_t optlen);
int ip_pmeta_setsockopt(struct sock *sk, int optname, sockptr_t optval,
			unsigned int optlen);
int ip_cmsg_send_pmeta(struct ipcm_cookie *ipc, struct cmsghdr *cmsg);
void ip_pmeta_to_cork(struct inet_cork *cork, const struct ipcm_cookie *ipc);
void ip_pmeta_to_skb(struct sk_buff *skb, const struct inet_cork *cork);
void ip_pmeta_route(struct sk_buff *skb, const struct flowi4 *fl4);
void ip_cmsg_recv_pmeta(struct msghdr *msg, struct sk_buff *skb,
			unsigned long flags);
void ip6_cmsg_recv_pmeta(struct msghdr *msg, struct sk_buff *skb,
			 bool block, bool rx2);

/* IPv6 sockets */
struct ipcm6_cookie;
struct flowi6;
int ip6_pmeta_setsockopt(struct sock *sk, int optname, sockptr_t optval,
			 unsigned int optlen);
int ip6_cmsg_send_pmeta(struct ipcm6_cookie *ipc6, struct cmsghdr *cmsg);
void ip6_pmeta_to_cork(struct inet_cork *cork, const struct ipcm6_cookie *ipc6);
void ip6_pmeta_route(struct sk_buff *skb, const struct flowi6 *fl6);
void ip6_cmsg_recv_pmeta_sk(struct msghdr *msg, struct sock *sk,
			    struct sk_buff *skb);

/* Replies the stack builds, connection requests and accepted sockets */
struct request_sock;
struct dst_entry;
void ip_pmeta_reply(struct ipcm_cookie *ipc, const struct sk_buff *skb);
void ip6_pmeta_reply(struct sk_buff *reply, const struct sk_buff *skb);
void pmeta_req_from_syn(struct request_sock *req, const struct sk_buff *skb);
void pmeta_synack(struct sk_buff *skb, const struct request_sock *req);
void pmeta_child_from_req(struct sock *newsk, const struct request_sock *req);

/* MTU of a new TCP connection's first MSS without usable sticky metadata */
#define PMETA_OPEN_MTU		1400
unsigned int tcp_pmeta_open_mtu(const struct sock *sk);

/* Instance-aware lookups */
void inst_key_from_skb(struct inst_key *key, const struct sk_buff *skb);
int inst_score(const struct sock *sk, const struct inst_key *key,
	       int mask_bonus, bool udp);
int inst_hdr1_bonus(const struct sock *sk, const struct inst_key *key,
		    int eq, int ne);
bool inst_no_reuseport(const struct sock *sk);

#endif /* _NET_SOCK_INST_H */
