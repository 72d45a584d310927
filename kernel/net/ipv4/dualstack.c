// SPDX-License-Identifier: GPL-2.0
/*
 * Dualstack diverter chain: modules outside the kernel register diverters
 * to which the IPv4/IPv6 receive path offers what it has no receiver for
 * (before dropping it or answering with an error), and the ICMP, ICMPv6
 * and ARP traffic addressed to the system.  A diverter returns 0 to take
 * the packet; it never becomes its owner: the offering code frees it or
 * goes on with it afterwards.
 *
 * The chain is walked without a lock inside the receive path's RCU
 * read-side section; registration and removal are serialised by a mutex,
 * and removal waits for a grace period before the record may be freed.
 */
#include <linux/icmp.h>
#include <linux/jump_label.h>
#include <linux/icmpv6.h>
#include <linux/if_ether.h>
#include <linux/ip.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/netfilter.h>
#include <linux/netfilter_ipv6.h>
#include <linux/rcupdate.h>
#include <linux/tcp.h>
#include <net/datalink.h>
#include <net/ip.h>
#include <net/ip6_route.h>
#include <net/ipv6.h>
#include <net/ndisc.h>
#include <net/psnap.h>
#include <net/tavrel_net.h>

/* SNAP identifier of the neighbour protocol: OUI 00:1e:3d, protocol 0x2000 */
const unsigned char nbrp_snap_id[5] = { 0x00, 0x1e, 0x3d, 0x20, 0x00 };

/* Registered diverters, the most recent first; NULL when there is none. */
static struct dualstack_diverter __rcu *ds_dv_hndler_list;
/* Serialises registration and removal, and the SNAP receiver's record. */
static DEFINE_MUTEX(ds_dv_hndler_mutex);
static struct datalink_proto *nbrp_proto;

/* The receive path offers packets only while a diverter is registered */
DEFINE_STATIC_KEY_FALSE(dualstack_diverters_active);
EXPORT_SYMBOL_GPL(dualstack_diverters_active);

/*
 * Offer @skb to the diverters.  0: one of them took it; 1: none did (also
 * for an empty chain and for a packet without a device).  The receive path
 * calls it inside its own RCU section; an outside caller need not, so the
 * walk holds one of its own.
 */
int inet_dualstack_handler(int proto, struct sk_buff *skb)
{
	struct dualstack_diverter *d;
	int ret = 1;

	if (!skb->dev)
		return 1;
	skb->rx_vrfid = (u8)READ_ONCE(dev_net(skb->dev)->vrfid);

	rcu_read_lock();
	for (d = rcu_dereference(ds_dv_hndler_list); d;
	     d = rcu_dereference(d->next))
		if (d->handler(proto, skb) == 0) {
			ret = 0;
			break;
		}
	rcu_read_unlock();
	return ret;
}
EXPORT_SYMBOL(inet_dualstack_handler);

static bool ds_on_chain(struct dualstack_diverter *d)
{
	struct dualstack_diverter *p;

	for (p = rcu_dereference_protected(ds_dv_hndler_list,
					   lockdep_is_held(&ds_dv_hndler_mutex));
	     p; p = rcu_dereference_protected(p->next,
				lockdep_is_held(&ds_dv_hndler_mutex)))
		if (p == d)
			return true;
	return false;
}

/*
 * Put @d at the head of the chain and make sure the neighbour-protocol
 * receiver is registered.  A record already on the chain is refused with
 * -EEXIST: linking it again would make the chain a loop.
 */
int register_dualstack_diverter(struct dualstack_diverter *d)
{
	mutex_lock(&ds_dv_hndler_mutex);
	if (ds_on_chain(d)) {
		mutex_unlock(&ds_dv_hndler_mutex);
		return -EEXIST;
	}
	RCU_INIT_POINTER(d->next,
			 rcu_dereference_protected(ds_dv_hndler_list,
				lockdep_is_held(&ds_dv_hndler_mutex)));
	rcu_assign_pointer(ds_dv_hndler_list, d);
	static_branch_enable(&dualstack_diverters_active);

	/* A failure (no memory) is tried again by the next registration. */
	if (!nbrp_proto)
		nbrp_proto = register_snap_client(nbrp_snap_id, nbrp_rcv);
	mutex_unlock(&ds_dv_hndler_mutex);
	return 0;
}
EXPORT_SYMBOL(register_dualstack_diverter);

/*
 * Unlink @d; when this returns no walk uses it any more and the caller may
 * free it.  -ENOENT when @d is not on the chain.  The neighbour-protocol
 * receiver stays registered.
 */
int deregister_dualstack_diverter(struct dualstack_diverter *d)
{
	struct dualstack_diverter __rcu **pp = &ds_dv_hndler_list;
	struct dualstack_diverter *p;

	mutex_lock(&ds_dv_hndler_mutex);
	while ((p = rcu_dereference_protected(*pp,
				lockdep_is_held(&ds_dv_hndler_mutex)))) {
		if (p == d)
			break;
		pp = &p->next;
	}
	if (!p) {
		mutex_unlock(&ds_dv_hndler_mutex);
		return -ENOENT;
	}
	rcu_assign_pointer(*pp, rcu_dereference_protected(d->next,
				lockdep_is_held(&ds_dv_hndler_mutex)));
	if (!rcu_access_pointer(ds_dv_hndler_list))
		static_branch_disable(&dualstack_diverters_active);
	mutex_unlock(&ds_dv_hndler_mutex);

	synchronize_rcu();
	return 0;
}
EXPORT_SYMBOL(deregister_dualstack_diverter);

/* Continuation of the IPv4 no-route point through the LOCAL_IN hook. */
int ip_punt(struct net *net, struct sock *sk, struct sk_buff *skb)
{
	if (!inet_dualstack_handler(DIVERT_PROTO_OTHER, skb)) {
		__IP_INC_STATS(dev_net(skb->dev), IPSTATS_MIB_INDELIVERS);
		consume_skb(skb);
	} else {
		kfree_skb(skb);
	}
	return 1;
}

#if IS_ENABLED(CONFIG_IPV6)
/* Continuation of the IPv6 no-route point through the LOCAL_IN hook. */
int ip6_punt(struct net *net, struct sock *sk, struct sk_buff *skb)
{
	if (!inet_dualstack_handler(DIVERT_PROTO_OTHER, skb)) {
		struct dst_entry *dst = skb_dst(skb);

		if (dst)
			__IP6_INC_STATS(dev_net(dst->dev), ip6_dst_idev(dst),
					IPSTATS_MIB_INDELIVERS);
		else
			__IP6_INC_STATS(dev_net(skb->dev), NULL,
					IPSTATS_MIB_INDELIVERS);
		consume_skb(skb);
	} else {
		kfree_skb(skb);
	}
	return 0;
}

/*
 * A received IPv6 packet without a route, on a device whose opqattr3 asks
 * for it: through the LOCAL_IN hook of its namespace to ip6_punt(), with no
 * ICMPv6 error and no no-route count.
 */
int ip6_divert_noroute(struct sk_buff *skb)
{
	struct net_device *dev = skb->dev;

	return NF_HOOK(NFPROTO_IPV6, NF_INET_LOCAL_IN, dev_net(dev), skb->sk,
		       skb, dev, NULL, ip6_punt);
}
EXPORT_SYMBOL_GPL(ip6_divert_noroute);

/*
 * ICMPv6 messages go to the diverters; a taken one is freed, except echo
 * replies, neighbour advertisements and redirects, which the kernel still
 * processes.  True when the caller is to free the message.
 */
bool __icmpv6_divert(struct sk_buff *skb, u8 type)
{
	if (inet_dualstack_handler(IPPROTO_ICMPV6, skb))
		return false;
	return type != ICMPV6_ECHO_REPLY && type != NDISC_NEIGHBOUR_ADVERTISEMENT &&
	       type != NDISC_REDIRECT;
}
EXPORT_SYMBOL_GPL(__icmpv6_divert);
#endif

/*
 * ICMP message types 0 to 18 before their handler.  True when a diverter
 * took the message, which the kernel then neither answers nor handles.
 */
bool __icmp_divert(struct sk_buff *skb)
{
	if (skb_is_nonlinear(skb))
		ip_send_check(ip_hdr(skb));
	return !inet_dualstack_handler(IPPROTO_ICMP, skb);
}
EXPORT_SYMBOL_GPL(__icmp_divert);

/* Neighbour-protocol frames: offered to the diverters, then dropped. */
int nbrp_rcv(struct sk_buff *skb, struct net_device *dev,
	     struct packet_type *pt, struct net_device *orig_dev)
{
	if (inet_dualstack_handler(DIVERT_PROTO_OTHER, skb))
		kfree_skb(skb);
	else
		consume_skb(skb);
	return 0;
}
