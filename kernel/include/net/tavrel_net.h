/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Network extensions of the platform: namespace VRF ids, device words, the
 * dualstack diverter chain, the IAF hook table, socket instance ids and the
 * port-in-use probes.
 */
#ifndef _NET_TAVREL_NET_H
#define _NET_TAVREL_NET_H

#include <linux/types.h>
#include <linux/netdevice.h>
#include <linux/skbuff.h>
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
void inet_flush_addr(struct net_device *dev);

/* Device ioctls of the platform (socket ioctl paths) */
struct ifreq;
bool dev_platform_ioctl_cmd(unsigned int cmd);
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

/* receive-path diversion points */
bool tcp_divert_no_socket(struct sk_buff *skb);
bool icmp_divert(struct sk_buff *skb);
bool icmpv6_divert(struct sk_buff *skb, u8 type);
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

void iaf_sk_update_flow4(struct sock *sk, struct ipcm_cookie *ipc,
			 struct flowi4 *fl4);
int iaf_v4_update_path(struct net_device *dev, struct flowi4 *fl4,
		       struct rtable *rt);
void iaf_sk_update_flow6(struct sock *sk, struct flowi6 *fl6);
int iaf_v6_update_path(struct flowi6 *fl6, struct dst_entry *dst);
bool iaf_device(struct net_device *dev);
int iaf_defrag_reroute(struct sk_buff *skb);
int iaf_neighbor_bypass(struct sk_buff *skb);
bool iaf_saddr_type_local(struct net *net);
bool iaf_saddr_bind_to_sock(struct socket *sock, int family, void *addr);

/* Socket instance ids: the key of a received packet */
struct inst_key {
	u8	inst0;
	u8	inst1;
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

/* Route MTU of datagram sends in VRF-16 namespaces */
struct ipcm6_cookie;
void ip_user_push_mtu_to_dst(struct sock *sk, struct ipcm_cookie *ipc,
			     struct rtable *rt);
void ip6_user_push_mtu_to_dst(struct sock *sk, struct ipcm6_cookie *ipc6,
			      struct dst_entry *dst);

#endif /* _NET_TAVREL_NET_H */
