/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Network extensions of the platform: namespace VRF ids, device words, the
 * dualstack diverter chain, the IAF hook table, socket instance ids and the
 * port-in-use probes.
 */
#ifndef _NET_TAVREL_NET_H
#define _NET_TAVREL_NET_H

#include <linux/in.h>
#include <linux/in6.h>
#include <linux/jump_label.h>
#include <linux/types.h>
#include <linux/netdevice.h>
#include <linux/skbuff.h>
#include <linux/tcp.h>
#include <net/net_namespace.h>
#include <net/flow.h>

struct socket;
struct sock;
struct rtable;
struct dst_entry;
struct ipcm_cookie;
struct packet_type;

/* VRF ids that change what the stack does */
#define VRFID_NONE		(-1)
#define VRFID_NOSRCCHECK	16
#define VRFID_LLC		2

/* Network namespaces and devices */
struct net *get_net_ns_by_vrfid(int vrfid);
struct net_device *dev_get_by_opqindex(u32 opqindex);
struct ctl_table;
int proc_net_vrfid(struct ctl_table *table, int write, void *buffer,
		   size_t *lenp, loff_t *ppos);
void inet_flush_addr(struct net_device *dev);

/* Device ioctls of the platform (socket ioctl paths) */
struct ifreq;
bool dev_platform_ioctl_cmd(unsigned int cmd);
int dev_platform_ioctl_permitted(unsigned int cmd);
int dev_platform_ioctl(struct net *net, unsigned int cmd, struct ifreq *ifr);
int inet_flush_ioctl(struct net *net, void __user *arg);

/* Dualstack diverter chain */
#define DIVERT_PROTO_OTHER	255

struct dualstack_diverter {
	int (*handler)(int proto, struct sk_buff *skb);	/* 0: taken */
	struct dualstack_diverter __rcu *next;
};

int inet_dualstack_handler(int proto, struct sk_buff *skb);
int register_dualstack_diverter(struct dualstack_diverter *d);
int deregister_dualstack_diverter(struct dualstack_diverter *d);
int ip_punt(struct net *net, struct sock *sk, struct sk_buff *skb);
int ip6_punt(struct net *net, struct sock *sk, struct sk_buff *skb);
int nbrp_rcv(struct sk_buff *skb, struct net_device *dev,
	     struct packet_type *pt, struct net_device *orig_dev);

/* On while at least one diverter is registered */
DECLARE_STATIC_KEY_FALSE(dualstack_diverters_active);

/*
 * The receive path's offer of @skb to the diverters, as
 * inet_dualstack_handler(); with none registered only the packet's
 * rx_vrfid is set, inline.
 */
static inline int dualstack_offer(int proto, struct sk_buff *skb)
{
	if (static_branch_unlikely(&dualstack_diverters_active))
		return inet_dualstack_handler(proto, skb);
	if (skb->dev)
		skb->rx_vrfid = (u8)READ_ONCE(dev_net(skb->dev)->vrfid);
	return 1;
}

/* receive-path diversion points */

/*
 * A TCP segment that matches no socket, offered to the diverters.  True
 * when one took it (it is consumed); false: the caller goes on with it.
 */
static inline bool tcp_divert_no_socket(struct sk_buff *skb)
{
	if (dualstack_offer(IPPROTO_TCP, skb))
		return false;
	consume_skb(skb);
	return true;
}

/*
 * BGP's port belongs to the routing software: a segment to or from it that
 * matches no socket is dropped at once, without a reset.
 */
#define TCP_PORT_BGP		179

static inline bool tcp_port_routing_own(const struct sk_buff *skb)
{
	const struct tcphdr *th = tcp_hdr(skb);

	return th->source == htons(TCP_PORT_BGP) ||
	       th->dest == htons(TCP_PORT_BGP);
}

bool __icmp_divert(struct sk_buff *skb);
bool __icmpv6_divert(struct sk_buff *skb, u8 type);

/* ICMP types 0 to 18 before their handler; true: taken, not handled */
static inline bool icmp_divert(struct sk_buff *skb)
{
	if (static_branch_unlikely(&dualstack_diverters_active))
		return __icmp_divert(skb);
	dualstack_offer(IPPROTO_ICMP, skb);
	return false;
}

/* ICMPv6 messages; true: the caller frees the message unprocessed */
static inline bool icmpv6_divert(struct sk_buff *skb, u8 type)
{
	if (static_branch_unlikely(&dualstack_diverters_active))
		return __icmpv6_divert(skb, type);
	dualstack_offer(IPPROTO_ICMPV6, skb);
	return false;
}

int ip6_divert_noroute(struct sk_buff *skb);

extern const unsigned char nbrp_snap_id[5];
extern const unsigned char nbrp_multi_mac[ETH_ALEN];

/* IAF hook table */
struct iaf_handler_ops {
	void (*update_flow4)(struct sock *sk, struct ipcm_cookie *ipc,
			     struct flowi4 *fl4);
	int (*rt_update_path)(struct net_device *dev, struct flowi4 *fl4,
			      struct rtable *rt);
	void (*update_flow6)(struct sock *sk, struct flowi6 *fl6);
	int (*rt6_update_path)(struct flowi6 *fl6, struct dst_entry *dst);
	bool (*device_check)(struct net_device *dev);
	int (*dev_reroute)(struct sk_buff *skb);
	int (*dev_queue_xmit)(struct net_device *dev, struct sk_buff *skb);
	bool (*saddr_local)(struct net *net);
	bool (*saddr_bind)(struct socket *sock, int family, void *addr);
};

/* result of the rt_update_path hooks that refuses the route */
#define IAF_REFUSE		1
/* result of the packet hooks that lets the kernel go on */
#define IAF_CONTINUE		2

int register_iaf_handler(struct iaf_handler_ops *ops);
int unregister_iaf_handler(struct iaf_handler_ops *ops);

/*
 * The stack's calls into the table in force.  While only the built-in
 * table is (no module installed one), the wrappers give its answers
 * inline, without a call.
 */
DECLARE_STATIC_KEY_FALSE(iaf_handler_active);

void __iaf_sk_update_flow4(struct sock *sk, struct ipcm_cookie *ipc,
			   struct flowi4 *fl4);
int __iaf_v4_update_path(struct net_device *dev, struct flowi4 *fl4,
			 struct rtable *rt);
void __iaf_sk_update_flow6(struct sock *sk, struct flowi6 *fl6);
int __iaf_v6_update_path(struct flowi6 *fl6, struct dst_entry *dst);
bool __iaf_device(struct net_device *dev);
int __iaf_defrag_reroute(struct sk_buff *skb);
int __iaf_neighbor_bypass(struct sk_buff *skb);

static inline void iaf_sk_update_flow4(struct sock *sk, struct ipcm_cookie *ipc,
				       struct flowi4 *fl4)
{
	if (static_branch_unlikely(&iaf_handler_active))
		__iaf_sk_update_flow4(sk, ipc, fl4);
}

static inline int iaf_v4_update_path(struct net_device *dev, struct flowi4 *fl4,
				     struct rtable *rt)
{
	if (static_branch_unlikely(&iaf_handler_active))
		return __iaf_v4_update_path(dev, fl4, rt);
	return IAF_CONTINUE;
}

static inline void iaf_sk_update_flow6(struct sock *sk, struct flowi6 *fl6)
{
	if (static_branch_unlikely(&iaf_handler_active))
		__iaf_sk_update_flow6(sk, fl6);
}

static inline int iaf_v6_update_path(struct flowi6 *fl6, struct dst_entry *dst)
{
	if (static_branch_unlikely(&iaf_handler_active))
		return __iaf_v6_update_path(fl6, dst);
	return IAF_CONTINUE;
}

static inline bool iaf_device(struct net_device *dev)
{
	if (static_branch_unlikely(&iaf_handler_active))
		return __iaf_device(dev);
	return false;
}

static inline int iaf_defrag_reroute(struct sk_buff *skb)
{
	if (static_branch_unlikely(&iaf_handler_active))
		return __iaf_defrag_reroute(skb);
	return IAF_CONTINUE;
}

static inline int iaf_neighbor_bypass(struct sk_buff *skb)
{
	if (static_branch_unlikely(&iaf_handler_active))
		return __iaf_neighbor_bypass(skb);
	return IAF_CONTINUE;
}

bool iaf_saddr_type_local(struct net *net);
bool iaf_saddr_bind_to_sock(struct socket *sock, int family, void *addr);

/*
 * Socket instance ids: the key of a received packet.  @scored: the lookup
 * applies the instance rules (the packet carries metadata, or a socket or
 * namespace asked for them); without, they leave every score unchanged.
 */
struct inst_key {
	u8	inst0;
	u8	inst1;
	bool	scored;
	u32	hdr1;
};

int set_instance_id_prot_hook(struct socket *sock, u32 inst1, u32 inst0);

/* Port-in-use probes */
int tcp_check_lport_inuse(struct net *net, u16 port);
int udp_check_lport_inuse(struct net *net, u16 port, u8 inst0, u8 inst1);
int raw_check_lport_inuse(struct net *net, u8 protocol);
int raw6_check_lport_inuse(struct net *net, u8 protocol);
int l2_check_lport_inuse(struct net_device *dev, __be16 type, u32 inst0,
			 u32 inst1);

/*
 * Platform packet metadata of packets: skb->pmeta_valid says whether the
 * packet carries metadata; its block and second receive block, when not all
 * zero, are the packet's SKB_EXT_PMETA extension.  Drivers that fill the
 * metadata of received packets set pmeta_valid and write the block through
 * skb_pmeta_add(), which adds the extension zeroed (NULL: no memory).
 */
static inline const struct skb_pmeta *skb_pmeta(const struct sk_buff *skb)
{
	return skb_ext_find(skb, SKB_EXT_PMETA);
}

struct skb_pmeta *skb_pmeta_add(struct sk_buff *skb);

/* Route MTU of datagram sends in VRF-16 namespaces */
struct ipcm6_cookie;
void ip_user_push_mtu_to_dst(struct sock *sk, struct ipcm_cookie *ipc,
			     struct rtable *rt);
void ip6_user_push_mtu_to_dst(struct sock *sk, struct ipcm6_cookie *ipc6,
			      struct dst_entry *dst);

#endif /* _NET_TAVREL_NET_H */
