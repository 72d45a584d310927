// SPDX-License-Identifier: GPL-2.0
/*
 * Instance ids of packet sockets: the hook that sets them, the receive
 * filter of VRF-16 namespaces and the packet-type probe.
 */
#include <linux/export.h>
#include <linux/netdevice.h>
#include <linux/rculist.h>
#include <net/sock.h>
#include <net/tavrel_net.h>
#include <net/sock_inst.h>
#include <net/vrf16.h>
#include "internal.h"

/*
 * Store the two instance ids of a packet socket.  Note the order: the id
 * compared with the packet's second instance byte comes first.  Returns 1,
 * or 0 without a change for a missing socket or one of another family.
 */
int set_instance_id_prot_hook(struct socket *sock, u32 inst1, u32 inst0)
{
	struct packet_sock *po;

	if (!sock || !sock->sk || sock->sk->sk_family != PF_PACKET)
		return 0;
	po = pkt_sk(sock->sk);
	WRITE_ONCE(po->pkt_inst0, inst0);
	WRITE_ONCE(po->pkt_inst1, inst1);
	return 1;
}
EXPORT_SYMBOL(set_instance_id_prot_hook);

/*
 * Receive filter of packet sockets: in a namespace with VRF id 16 a socket
 * with instance ids takes only packets whose metadata carries the same two
 * bytes.  True: drop the packet for this socket.
 */
bool __packet_inst_mismatch(const struct sock *sk, const struct sk_buff *skb,
			    const struct net_device *dev)
{
	const struct packet_sock *po = pkt_sk((struct sock *)sk);
	u32 inst0 = READ_ONCE(po->pkt_inst0), inst1 = READ_ONCE(po->pkt_inst1);
	const struct skb_pmeta *pm;

	if (!inst0 && !inst1)
		return false;
	if (!dev || !vrf16_net(dev_net(dev)))
		return false;
	pm = skb_pmeta(skb);
	if (!pm)
		return true;
	return pm->pmeta.pmeta_inst0 != inst0 || pm->pmeta.pmeta_inst1 != inst1;
}
EXPORT_SYMBOL_GPL(__packet_inst_mismatch);

static bool l2_entry_counts(const struct packet_type *pt,
			    const struct net_device *dev, u32 inst0, u32 inst1)
{
	struct sock *sk;
	const struct packet_sock *po;

	if (pt->dev != dev)
		return false;
	sk = packet_hook_sock(pt);
	if (!sk)
		return false;
	po = pkt_sk(sk);
	return READ_ONCE(po->pkt_inst0) == inst0 && READ_ONCE(po->pkt_inst1) == inst1;
}

/*
 * Whether a packet socket of DEV (NULL: bound to no device) takes TYPE
 * (network order) with these instance ids.  Sockets bound to every type
 * count only for ids other than 0/0.
 */
int l2_check_lport_inuse(struct net_device *dev, __be16 type, u32 inst0,
			 u32 inst1)
{
	struct list_head *specific, *all;
	struct packet_type *pt;
	int inuse = 0;

	rcu_read_lock();
	if (dev && !list_empty(&dev->ptype_specific))
		specific = &dev->ptype_specific;
	else
		specific = &ptype_base[ntohs(type) & PTYPE_HASH_MASK];
	if (dev && !list_empty(&dev->ptype_all))
		all = &dev->ptype_all;
	else
		all = &ptype_all;

	list_for_each_entry_rcu(pt, specific, list) {
		if (pt->type == type && l2_entry_counts(pt, dev, inst0, inst1)) {
			inuse = 1;
			goto out;
		}
	}
	if (!inst0 && !inst1)
		goto out;
	list_for_each_entry_rcu(pt, all, list) {
		if (l2_entry_counts(pt, dev, inst0, inst1)) {
			inuse = 1;
			goto out;
		}
	}
out:
	rcu_read_unlock();
	return inuse;
}
EXPORT_SYMBOL(l2_check_lport_inuse);
