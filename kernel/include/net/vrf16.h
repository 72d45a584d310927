/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Namespaces with VRF id 16: the steps the IPv4/IPv6 stack and TCP take
 * differently there.  The tests below run on fast paths: a namespace's VRF
 * id is read afresh each time (no caching), so a sysctl write takes effect
 * on the next packet or call.
 */
#ifndef _NET_VRF16_H
#define _NET_VRF16_H

#include <linux/ip.h>
#include <linux/jump_label.h>
#include <linux/skbuff.h>
#include <net/flow.h>
#include <net/net_namespace.h>
#include <net/sock.h>
#include <net/tavrel_net.h>

struct sockaddr_in6;

/* The MTU a VRF-16 send or MSS falls back to */
#define VRF16_MTU_DEFAULT	1400
/* The route MTU of a send whose socket asks for IP(V6)_PMTUDISC_DO */
#define VRF16_MTU_PMTUDISC_DO	9000
/* Identification bit that marks IPv4 packets of VRF-16 sockets */
#define VRF16_IP_ID_BIT		0x8000

/* On once any namespace has been given VRF id 16 (never off again) */
DECLARE_STATIC_KEY_FALSE(vrf16_active);

static inline bool vrf16_net(const struct net *net)
{
	return static_branch_unlikely(&vrf16_active) && net &&
	       READ_ONCE(net->vrfid) == VRFID_NOSRCCHECK;
}

static inline bool vrf16_sk(const struct sock *sk)
{
	return vrf16_net(sock_net(sk));
}

/* IPv4 output builders: bit 15 of the identification the stack chose */
static inline void ip_vrf16_ident(struct sk_buff *skb, const struct sock *sk)
{
	if (unlikely(sk && vrf16_sk(sk)))
		ip_hdr(skb)->id |= htons(VRF16_IP_ID_BIT);
}

/*
 * ICMP errors: the reply keeps the destination of the packet in error as
 * its source, so its route lookup must not check that source, and it takes
 * the packet's route word into the flow.
 */
static inline u32 skb_pmeta_route(const struct sk_buff *skb)
{
	const struct skb_pmeta *pm = skb_pmeta(skb);

	return pm ? pm->pmeta.pmeta_route : 0;
}

static inline void icmp_vrf16_flow(const struct net *net, struct flowi4 *fl4,
				   const struct sk_buff *skb_in)
{
	if (vrf16_net(net)) {
		fl4->flowi4_flags |= FLOWI_FLAG_ANYSRC;
		fl4->flowi_pmeta_route = skb_pmeta_route(skb_in);
	}
}

static inline void icmpv6_vrf16_flow(const struct net *net, struct flowi6 *fl6,
				     const struct sk_buff *skb)
{
	if (vrf16_net(net))
		fl6->flowi_pmeta_route = skb_pmeta_route(skb);
}

/*
 * TCP: a segment handed to a socket of a VRF-16 namespace keeps naming its
 * receiving device (elsewhere it is detached, as upstream does).  Nothing
 * holds the device for it: a reader compares skb->dev with the device that
 * skb_iif names, under RCU, before it uses it.
 */
static inline bool tcp_vrf16_keeps_dev(const struct sk_buff *skb)
{
	return vrf16_net(dev_net(skb->dev));
}

/* A route's own path MTU, set as a learnt one is (net/ipv4/route.c) */
void ip_rt_set_pmtu(struct rtable *rt, u32 mtu, unsigned long expires);

/* TCP connect: the socket records its flow's route word */
void tcp_vrf16_connect_route(struct sock *sk, u32 flowi_pmeta_route);

/* TCP MTU reduction after an ICMP report; true: done, the route untouched */
bool tcp_v4_vrf16_mtu_reduced(struct sock *sk, u32 mtu);
bool tcp_v6_vrf16_mtu_reduced(struct sock *sk, u32 mtu);

/* MSS of children of IPv6 listeners */
unsigned int tcp_v6_vrf16_child_mtu(const struct sock *listener,
				    unsigned int route_mtu);

/* Raw IPv6 bind without address checks */
int rawv6_vrf16_bind(struct sock *sk, const struct sockaddr_in6 *addr,
		     int addr_type, bool nonlocal);

#endif /* _NET_VRF16_H */
