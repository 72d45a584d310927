// SPDX-License-Identifier: GPL-2.0
/*
 * Host interfaces: virtual Ethernet devices, one per switch port the SDK
 * chose, one for the SDK itself (port 256) and up to fifteen for ingress
 * injection.  The receive hook reads the punt header of every frame the
 * punt interfaces receive, classifies it through the trap tables and
 * re-targets it to a host interface, leaves it where it is, samples it or
 * drops it.  Host-interface transmit puts the 35-byte inject header in
 * front and hands the frame to the punt interface's transmit.
 *
 * The table lock guards the slots against the data path: readers are the
 * receive hook and transmit; creation and removal hold it for writing
 * only while they publish or clear a slot, never around registering,
 * unregistering or freeing a network device.
 */
#include <linux/etherdevice.h>
#include <linux/if_vlan.h>
#include <linux/ip.h>
#include <linux/ipv6.h>
#include <linux/netdevice.h>
#include <linux/rtnetlink.h>
#include <linux/slab.h>
#include <net/ip.h>

#include "fwdnic_kn.h"

#define PUNT_ETH_OFF		18	/* MACs, a tag, the punt EtherType */
#define PUNT_HDR_SHORT		28
#define PUNT_HDR_LONG		40
#define NO_PORT			0xFFFF
#define QUESSA_SAMPLE_TRUNC	128

/* 1: the last frame sent by a host interface had room for the header. */
int headroom_alocated;

static const u8 c_dummy_ext_inject_header[18] = {
	0xca, 0xfe, 0xca, 0xfe, 0xca, 0xfe,
	0xde, 0xad, 0xde, 0xad, 0xde, 0xad,
	0x81, 0x00, 0x51, 0x23, 0x71, 0x03,
};

static const u8 dummy_src_mac[ETH_ALEN] = { 0x00, 0x00, 0x00, 0xab, 0xcd, 0xef };

/* The fields of a punt header the driver interprets. */
struct quessa_punt {
	u8 next_header;
	u8 source;
	u8 code;
	u16 source_sp;
	u16 destination_sp;
	u32 source_lp;
	unsigned int hdr_len;
};

static const struct net_device_ops m_quessa_netdev_ops;
static const struct ethtool_ops m_quessa_ethtool_ops;

bool quessa_is_hostif(const struct net_device *ndev)
{
	return ndev->netdev_ops == &m_quessa_netdev_ops;
}

int quessa_kn_alloc(struct quessa_data *qd)
{
	struct quessa_kn *kn = kzalloc(sizeof(*kn), GFP_KERNEL);

	if (!kn)
		return -ENOMEM;
	kn->qd = qd;
	rwlock_init(&kn->lock);
	kn->capacity = QUESSA_HOSTIF_SLOTS;
	qd->kn = kn;
	return 0;
}

/* After remove: no poll runs any more and no command finds the device. */
void quessa_kn_free(struct quessa_data *qd)
{
	kfree(qd->kn);
	qd->kn = NULL;
}

static const char *hostif_vlan_tag_to_str(u32 mode)
{
	switch (mode) {
	case 0:
		return " strip  ";
	case 1:
		return " keep   ";
	case 2:
		return "original";
	}
	return "unknown ";
}

/* ---- lookups (table lock held, or control commands) ---- */

static struct quessa_hostif *quessa_hostif_get_by_port(struct quessa_data *qd,
							u32 port)
{
	if (port > QUESSA_MAX_PORT) {
		if (port != NO_PORT)
			net_err_ratelimited("%s: %s: Port gid out of range port_gid=%u\n",
					    qd->name, __func__, port);
		return NULL;
	}
	return READ_ONCE(qd->kn->slots[port]);
}

u16 quessa_hostif_get_cnt(struct quessa_data *qd)
{
	return qd->kn->count;
}

/*
 * The punt interface a host interface sends through.  The caller is in an
 * RCU read-side section (transmit, the receive path) and uses the record
 * only inside it: the interface array and its slots are unpublished, and
 * the readers waited for, before they are freed.
 */
struct quessa_nic *quessa_hostif_get_nic(struct net_device *ndev)
{
	struct quessa_hostif *h = netdev_priv(ndev);
	struct quessa_data *qd = h->qd;
	unsigned int i = h->nic_num ? h->nic_num - 1 : 0;
	struct net_device **nics = READ_ONCE(qd->nics);
	struct net_device *nd;

	if (!nics || i >= qd->nnics)
		return NULL;
	/* a test stops here until an interface array is freed, or its bound */
	quessa_hook(QUESSA_HOOK_HOSTIF_NIC, &qd->nics_freed, READ_ONCE(qd->nics_freed));
	nd = READ_ONCE(nics[i]);
	if (quessa_hook_read_freed(&qd->nics_freed, nics)) {
		pr_err("%s: an interface array was read after it was freed\n", qd->name);
		return NULL;
	}
	if (!nd) {
		pr_err("Failed to find associated net device to quessa nic!\n");
		return NULL;
	}
	return netdev_priv(nd);
}

/* ---- flow control ---- */

static bool hostif_sends_through(const struct quessa_hostif *h,
				 const struct quessa_nic *nic)
{
	return (h->nic_num ? h->nic_num - 1 : 0) == nic->slot;
}

/* The punt interface @nic stops: so do the host interfaces sending through it. */
void quessa_hostif_stop_bound(struct quessa_nic *nic)
{
	struct quessa_kn *kn = nic->qd->kn;
	int i;

	read_lock_bh(&kn->lock);
	for (i = 0; i < QUESSA_HOSTIF_SLOTS; i++) {
		struct quessa_hostif *h = kn->slots[i];

		if (h && hostif_sends_through(h, nic))
			netif_stop_queue(h->ndev);
	}
	read_unlock_bh(&kn->lock);
	/* marked after they stopped: a waker that sees the mark wakes them */
	smp_store_release(&nic->hostifs_stopped, 1);
}

/* Wakes the stopped host interfaces that send through NIC. */
static void hostif_wake_through(struct quessa_nic *nic)
{
	struct quessa_kn *kn = nic->qd->kn;
	int i;

	read_lock_bh(&kn->lock);
	for (i = 0; i < QUESSA_HOSTIF_SLOTS; i++) {
		struct quessa_hostif *h = kn->slots[i];

		if (h && hostif_sends_through(h, nic) && netif_queue_stopped(h->ndev))
			netif_wake_queue(h->ndev);
	}
	read_unlock_bh(&kn->lock);
}

/* Host interfaces stopped with the punt interface start again with it, if it runs. */
void quessa_hostif_wake_bound(struct quessa_nic *nic)
{
	if (!READ_ONCE(nic->hostifs_stopped) || netif_queue_stopped(nic->ndev) ||
	    !xchg(&nic->hostifs_stopped, 0))
		return;
	hostif_wake_through(nic);
}

/*
 * The punt interface becomes active: every host interface bound to its
 * slot starts, whatever stopped it.  Those stopped by an earlier punt
 * interface on the slot (removed, or gone with an SDK restart) have no
 * mark in this one's record, and would otherwise wait for good.
 */
void quessa_hostif_start_bound(struct quessa_nic *nic)
{
	WRITE_ONCE(nic->hostifs_stopped, 0);
	hostif_wake_through(nic);
}

/*
 * The punt interface's inject ring is full although the host interface
 * was let through (a wake that crossed the ring filling up): it stops and
 * waits for the punt interface's next wake; should that have come before
 * the mark, it starts again at once.
 */
static void hostif_wait_for_ring(struct quessa_hostif *h, struct quessa_nic *nic)
{
	netif_stop_queue(h->ndev);
	smp_store_release(&nic->hostifs_stopped, 1);
	/* the ring's lock orders the mark before a completion's look at it */
	if (quessa_inj_space(nic) > 0)
		netif_wake_queue(h->ndev);
}

/* ---- receive ---- */

static void hostif_rx_count(struct quessa_hostif *h, unsigned int len)
{
	unsigned long flags;

	spin_lock_irqsave(&h->stats_lock, flags);
	h->stats.rx_packets++;
	h->stats.rx_bytes += len;
	spin_unlock_irqrestore(&h->stats_lock, flags);
}

static bool frame_tagged(const struct sk_buff *skb)
{
	return skb->len >= VLAN_ETH_HLEN && skb->data[12] == 0x81 &&
	       skb->data[13] == 0x00;
}

/* A tag with priority 0 and @vid after the MAC addresses. */
static void insert_vlan_tag(struct quessa_hostif *h, struct sk_buff *skb, u16 vid)
{
	if (skb->len < 2 * ETH_ALEN || skb_cow_head(skb, VLAN_HLEN))
		return;
	skb_push(skb, VLAN_HLEN);
	memmove(skb->data, skb->data + VLAN_HLEN, 2 * ETH_ALEN);
	put_unaligned_be16(ETH_P_8021Q, skb->data + 12);
	put_unaligned_be16(vid & VLAN_VID_MASK, skb->data + 14);
}

/* A zero TTL or hop limit would be dropped by the stack: make it 1. */
static void fix_ttl(struct sk_buff *skb, u8 next_header)
{
	if (next_header == 4 && pskb_may_pull(skb, sizeof(struct iphdr))) {
		struct iphdr *iph = (struct iphdr *)skb->data;

		if (quessa_dbg(0))
			pr_info("next_header: IPV4, ttl:%d\n", iph->ttl);
		if (!iph->ttl && iph->ihl >= 5 &&
		    pskb_may_pull(skb, iph->ihl * 4)) {
			iph = (struct iphdr *)skb->data;
			iph->ttl = 1;
			ip_send_check(iph);
		}
	} else if (next_header == 6 && pskb_may_pull(skb, sizeof(struct ipv6hdr))) {
		struct ipv6hdr *ip6 = (struct ipv6hdr *)skb->data;

		if (quessa_dbg(0))
			pr_info("next_header: IPV6, hop_limit:%d\n", ip6->hop_limit);
		if (!ip6->hop_limit)
			ip6->hop_limit = 1;
	}
}

static void quessa_hostif_process_skb(struct sk_buff *skb, struct quessa_hostif *h,
				      struct quessa_nic *nic,
				      const struct quessa_punt *p, u32 action)
{
	skb->dev = h->ndev;
	if (action == QUESSA_ACT_NETDEV) {
		skb_pull(skb, PUNT_ETH_OFF + p->hdr_len);
		if (p->next_header != 1) {
			__be16 type;

			if (quessa_dbg(0))
				pr_info("Adding dummy ethernet header, next_header: %d\n",
					p->next_header);
			switch (p->next_header) {
			case 4:
				type = htons(ETH_P_IP);
				break;
			case 6:
				type = htons(ETH_P_IPV6);
				break;
			case 7:
				type = htons(ETH_P_MPLS_UC);
				break;
			default:
				net_err_ratelimited("%s: %s: Unknown punt header next_header field: %d\n",
						    h->name, __func__, p->next_header);
				type = 0;
			}
			fix_ttl(skb, p->next_header);
			if (skb_headroom(skb) < ETH_HLEN || skb_cow_head(skb, ETH_HLEN)) {
				net_err_ratelimited("%s: %s: Unable to make room for dummy ethernet header\n",
						    h->name, __func__);
			} else {
				struct ethhdr *eh = skb_push(skb, ETH_HLEN);

				u64_to_ether_addr(h->mac, eh->h_dest);
				ether_addr_copy(eh->h_source, dummy_src_mac);
				eh->h_proto = type;
			}
		}
		switch (READ_ONCE(h->vlan_mode)) {
		case 0:
			if (frame_tagged(skb)) {
				if (quessa_dbg(0))
					pr_info("Stripping vlan tag vid=%u",
						get_unaligned_be16(skb->data + 14) & VLAN_VID_MASK);
				if (!skb_cow_head(skb, 0)) {
					memmove(skb->data + VLAN_HLEN, skb->data, 2 * ETH_ALEN);
					skb_pull(skb, VLAN_HLEN);
				}
			} else if (quessa_dbg(0) && skb->len >= ETH_HLEN) {
				pr_info("No vlan tag to strip eth_type=0x%04x",
					get_unaligned_be16(skb->data + 12));
			}
			break;
		case 1:
			if (!frame_tagged(skb)) {
				if (quessa_dbg(0))
					pr_info("Adding VLAN tag vid=%u", h->vlan_id);
				insert_vlan_tag(h, skb, READ_ONCE(h->vlan_id));
			} else if (quessa_dbg(0)) {
				pr_info("Vlan tag already exists vid=%u",
					get_unaligned_be16(skb->data + 14) & VLAN_VID_MASK);
			}
			break;
		case 2: {
			struct quessa_nic *hn;
			bool lp_tags;

			/* the punt interface's slot is freed after an RCU wait */
			rcu_read_lock();
			hn = quessa_hostif_get_nic(h->ndev);
			lp_tags = hn && READ_ONCE(hn->source_lp);
			rcu_read_unlock();
			if ((p->source == 6 || p->source == 8) &&
			    (p->source_lp & 0xffff) && !frame_tagged(skb) &&
			    lp_tags) {
				pr_info("Attempting to Add VLAN tag ID from punt.source_lp.\n");
				insert_vlan_tag(h, skb, p->source_lp & VLAN_VID_MASK);
			} else if (quessa_dbg(0)) {
				pr_info("No vlan tag process\n");
			}
			break;
		}
		}
	}
	skb_reset_mac_header(skb);
	skb->protocol = eth_type_trans(skb, h->ndev);
	hostif_rx_count(h, skb->len);
}

static bool read_punt(struct sk_buff *skb, struct quessa_punt *p)
{
	const u8 *d;

	if (skb->len < PUNT_ETH_OFF + PUNT_HDR_SHORT ||
	    !pskb_may_pull(skb, PUNT_ETH_OFF))
		return false;
	if (skb->data[16] != 0x71 || (skb->data[17] != 2 && skb->data[17] != 6))
		return false;
	p->hdr_len = skb->data[17] == 2 ? PUNT_HDR_SHORT : PUNT_HDR_LONG;
	if (skb->len < PUNT_ETH_OFF + p->hdr_len ||
	    !pskb_may_pull(skb, PUNT_ETH_OFF + p->hdr_len))
		return false;
	d = skb->data + PUNT_ETH_OFF;
	p->next_header = d[0] >> 3;
	p->source = d[2] & 0xf;
	p->code = d[3];
	p->source_sp = get_unaligned_be16(d + 5);
	p->destination_sp = get_unaligned_be16(d + 7);
	p->source_lp = (d[9] << 12) | (d[10] << 4) | (d[11] >> 4);
	return true;
}

static int port_ifindex(struct quessa_data *qd, u16 port)
{
	struct quessa_hostif *h;

	if (port == NO_PORT)
		return 0;
	h = quessa_hostif_get_by_port(qd, port);
	return h ? h->ndev->ifindex : 0;
}

static int hostif_rx_locked(struct quessa_data *qd, struct sk_buff *skb,
			    struct quessa_nic *nic)
{
	struct quessa_hostif *h = NULL;
	struct quessa_punt p;
	u32 action;

	if (!read_punt(skb, &p)) {
		if (quessa_dbg(0)) {
			pr_warn("%s: %s: Punt header not detected! - The packet will be received in %s netdev.\n",
				nic->name, __func__, nic->name);
			print_buffer(__func__, "actual packet", nic, skb->data,
				     skb_headlen(skb), false);
		}
		return 0;
	}
	if (quessa_dbg(0)) {
		print_buffer(__func__, "orig packet", nic, skb->data,
			     skb_headlen(skb), false);
		pr_info("source_sp : %04x, source : %02x, code : %02x, destination_sp : %04x\n",
			p.source_sp, p.source, p.code, p.destination_sp);
	}
	action = quessa_get_action(qd, p.source, p.code, p.source_sp);
	switch (action) {
	case QUESSA_ACT_NETDEV:
	case QUESSA_ACT_SDK:
		if (action == QUESSA_ACT_SDK)
			h = READ_ONCE(qd->kn->slots[QUESSA_HOSTIF_SDK_PORT]);
		else if (p.source_sp != NO_PORT)
			h = quessa_hostif_get_by_port(qd, p.source_sp);
		else if (p.destination_sp != NO_PORT)
			h = quessa_hostif_get_by_port(qd, p.destination_sp);
		if (!h) {
			if (quessa_dbg(0))
				pr_info("%s: %s: No associated hostinterface to %d port\n",
					nic->name, __func__, p.source_sp);
			return 2;
		}
		quessa_hostif_rx_ptp(skb, h, skb->data + PUNT_ETH_OFF);
		/* nothing left for an Ethernet header: nothing to deliver */
		if (action == QUESSA_ACT_NETDEV && p.next_header == 1 &&
		    skb->len < PUNT_ETH_OFF + p.hdr_len + ETH_HLEN)
			return 2;
		quessa_hostif_process_skb(skb, h, nic, &p, action);
		if (quessa_dbg(0)) {
			pr_info("skb->protocol: %d\n", ntohs(skb->protocol));
			print_buffer(__func__, "skb after modification: ", nic,
				     skb->data, skb_headlen(skb), false);
		}
		return 1;
	case QUESSA_ACT_GROUP_FIRST ... QUESSA_ACT_GROUP_LAST: {
		u32 gidx, sgroup, trunc, rate;
		int in_if, out_if;

		skb_pull(skb, PUNT_ETH_OFF + p.hdr_len);
		trunc = min_t(u32, skb->len, QUESSA_SAMPLE_TRUNC);
		in_if = port_ifindex(qd, p.source_sp);
		out_if = port_ifindex(qd, p.destination_sp);
		rate = quessa_get_sample_rate(qd, p.code);
		if (action < 8) {
			gidx = action - 4;
			sgroup = action - 4;
		} else if (action < 12) {
			gidx = action - 8;
			sgroup = 1;
		} else {
			gidx = action - 12;
			sgroup = 2;
		}
		if (quessa_dbg(0))
			pr_info("Sending psample group_idx=%u trunc_size=%u in_ifindex=%d out_ifindex=%d sample_rate=%u sample_group=%u\n",
				gidx, trunc, in_if, out_if, rate, sgroup);
		quessa_psample_sample_packet(qd, gidx, skb, trunc, in_if, out_if,
					     rate, sgroup);
		return 2;
	}
	case QUESSA_ACT_SAI:
		if (quessa_dbg(0))
			pr_warn("%s: %s: trap_action: %s (%d) - The packet will be received in %s netdev.\n",
				nic->name, __func__, "sai", 2, nic->name);
		return 0;
	default:
		net_warn_ratelimited("%s: %s: No action was taken!, trap_action: %s (%d).\n",
				     nic->name, __func__, trap_action_to_str(action),
				     action);
		return 0;
	}
}

int quessa_hostif_rx_handler(struct sk_buff *skb, struct quessa_nic *nic)
{
	struct quessa_data *qd = nic->qd;
	struct quessa_kn *kn = quessa_kn_of(qd);
	int ret;

	if (!kn)
		return 0;
	read_lock_bh(&kn->lock);
	ret = hostif_rx_locked(qd, skb, nic);
	/*
	 * Re-targeted: the host interface's device is held until the stack
	 * has the frame, so that its removal, which clears the slot under
	 * the lock and only then unregisters and frees the device, waits.
	 */
	if (ret == 1)
		dev_hold(skb->dev);
	read_unlock_bh(&kn->lock);
	if (ret == 1) {
		struct net_device *dev = skb->dev;

		quessa_hook(QUESSA_HOOK_RX_DELIVER, NULL, NULL);
		netif_rx(skb);
		dev_put(dev);
	}
	return ret;
}

/* ---- transmit ---- */

static void write_inject_header(struct quessa_hostif *h, u8 *d)
{
	u32 port = h->port;

	memcpy(d, c_dummy_ext_inject_header, sizeof(c_dummy_ext_inject_header));
	memset(d + 18, 0, QUESSA_INJECT_HDR_LEN - 18);
	if (h->slot > QUESSA_HOSTIF_SDK_PORT) {
		d[29] = (port << 4) & 0xF0;
		d[30] = (port >> 4) & 0xFF;
		d[34] = 0x22;
	} else {
		d[19] = (h->inject_class & 7) << 2;
		d[20] = 0xC0 | ((port >> 12) & 0xff);
		d[21] = (port >> 4) & 0xFF;
		d[22] = (port << 4) & 0xF0;
	}
}

static void hostif_tx_error(struct quessa_hostif *h)
{
	unsigned long flags;

	spin_lock_irqsave(&h->stats_lock, flags);
	h->stats.tx_errors++;
	spin_unlock_irqrestore(&h->stats_lock, flags);
}

static netdev_tx_t quessa_netdev_tx(struct sk_buff *skb, struct net_device *ndev)
{
	struct quessa_hostif *h = netdev_priv(ndev);
	struct quessa_kn *kn = h->qd->kn;
	struct quessa_nic *nic = quessa_hostif_get_nic(ndev);
	struct sk_buff *nskb;
	unsigned long flags;
	unsigned int len;
	netdev_tx_t ret;

	if (!nic) {
		net_err_ratelimited("%s: %s: quessa nic could not be resolved\n",
				    h->name, __func__);
		dev_kfree_skb_any(skb);
		return NETDEV_TX_OK;
	}
	read_lock_bh(&kn->lock);
	if (!READ_ONCE(nic->active)) {
		net_err_ratelimited("%s: %s: associated quessa nic is not activated\n",
				    h->name, __func__);
		goto drop;
	}
	len = skb->len;
	if (len > QUESSA_HOSTIF_MAX_MTU) {
		net_err_ratelimited("%s: SKB received from %s, input buffer size is too big (%d > %d)!",
				    __func__, ndev->name, len, QUESSA_HOSTIF_MAX_FRAME);
		hostif_tx_error(h);
		goto drop;
	}
	if (skb_put_padto(skb, ETH_ZLEN)) {
		/* the frame is gone */
		hostif_tx_error(h);
		read_unlock_bh(&kn->lock);
		return NETDEV_TX_OK;
	}
	len = skb->len;
	/*
	 * No room in the inject ring: the frame stays with the stack, which
	 * sends it again once the host interface is woken, instead of being
	 * dropped by the ring.
	 */
	if (quessa_inj_space(nic) <= 0)
		goto busy;
	quessa_hook(QUESSA_HOOK_HOSTIF_TX, NULL, NULL);
	if (quessa_dbg(0)) {
		pr_info("%s: %s: skb data without headers:\n", h->name, __func__);
		print_buffer(__func__, "Hostif orig packet", nic, skb->data,
			     skb_headlen(skb), false);
	}

	/*
	 * The space seen above may be gone when the punt interface claims
	 * its descriptor (another sender took it): it then hands the frame
	 * back untouched (NETDEV_TX_BUSY), and so does this transmit, with
	 * the frame as it came.
	 *
	 * A clone shares its data with other holders (a packet socket's
	 * copy, a retransmit queue): make the header room private before
	 * writing the inject header into it.
	 */
	if (skb_headroom(skb) >= QUESSA_INJECT_HDR_LEN &&
	    !skb_cow_head(skb, QUESSA_INJECT_HDR_LEN)) {
		write_inject_header(h, skb_push(skb, QUESSA_INJECT_HDR_LEN));
		quessa_hostif_tx_ptp(skb, h);
		if (quessa_dbg(0))
			print_buffer(__func__, "Hostif actual packet", nic, skb->data,
				     skb_headlen(skb), false);
		WRITE_ONCE(headroom_alocated, 1);
		ret = h->qd->spec->nic_tx(skb, nic->ndev);
		if (ret == NETDEV_TX_BUSY) {
			skb_pull(skb, QUESSA_INJECT_HDR_LEN);
			goto busy;
		}
		goto sent;
	}
	WRITE_ONCE(headroom_alocated, 0);
	nskb = alloc_skb(len + QUESSA_INJECT_HDR_LEN, GFP_ATOMIC);
	if (!nskb) {
		net_err_ratelimited("%s: %s: dev_alloc_skb failed\n", h->name, __func__);
		goto drop;
	}
	nskb->dev = skb->dev;
	nskb->protocol = skb->protocol;
	nskb->ip_summed = skb->ip_summed;
	nskb->csum = skb->csum;
	write_inject_header(h, skb_put(nskb, QUESSA_INJECT_HDR_LEN));
	if (skb_copy_bits(skb, 0, skb_put(nskb, len), len)) {
		dev_kfree_skb_any(nskb);
		goto drop;
	}
	if (quessa_dbg(0))
		print_buffer(__func__, "actual packet", nic, nskb->data,
			     skb_headlen(nskb), false);
	ret = h->qd->spec->nic_tx(nskb, nic->ndev);
	if (ret == NETDEV_TX_BUSY) {
		dev_kfree_skb_any(nskb);
		goto busy;
	}
	dev_kfree_skb_any(skb);
sent:
	read_unlock_bh(&kn->lock);
	spin_lock_irqsave(&h->stats_lock, flags);
	h->stats.tx_packets++;
	h->stats.tx_bytes += len;
	spin_unlock_irqrestore(&h->stats_lock, flags);
	return ret;

busy:
	hostif_wait_for_ring(h, nic);
	read_unlock_bh(&kn->lock);
	return NETDEV_TX_BUSY;

drop:
	dev_kfree_skb_any(skb);
	read_unlock_bh(&kn->lock);
	return NETDEV_TX_OK;
}

/* ---- network-device operations ---- */

static int quessa_netdev_open(struct net_device *ndev)
{
	netif_start_queue(ndev);
	return 0;
}

static int quessa_netdev_release(struct net_device *ndev)
{
	netif_trans_update(ndev);
	netif_stop_queue(ndev);
	return 0;
}

static void quessa_set_rx_mode(struct net_device *ndev)
{
}

static int quessa_set_mac_addr(struct net_device *ndev, void *p)
{
	struct quessa_hostif *h = netdev_priv(ndev);
	struct sockaddr *sa = p;

	if (is_multicast_ether_addr(sa->sa_data) ||
	    is_zero_ether_addr(sa->sa_data) || ndev->addr_len != ETH_ALEN)
		return -EADDRNOTAVAIL;
	eth_hw_addr_set(ndev, sa->sa_data);
	WRITE_ONCE(h->mac, ether_addr_to_u64(sa->sa_data));
	return 0;
}

static int quessa_netdev_ioctl(struct net_device *ndev, struct ifreq *ifr, int cmd)
{
	struct quessa_hostif *h = netdev_priv(ndev);

	switch (cmd) {
	case SIOCSHWTSTAMP:
		return quessa_ioctl_hwtstamp_cfg_set(h, ifr);
	case SIOCGHWTSTAMP:
		return quessa_ioctl_hwtstamp_cfg_get(h, ifr);
	}
	return -EOPNOTSUPP;
}

static void quessa_netdev_stats(struct net_device *ndev,
				struct rtnl_link_stats64 *stats)
{
	struct quessa_hostif *h = netdev_priv(ndev);
	unsigned long flags;

	spin_lock_irqsave(&h->stats_lock, flags);
	*stats = h->stats;
	spin_unlock_irqrestore(&h->stats_lock, flags);
}

static int quessa_change_carier(struct net_device *ndev, bool on)
{
	if (on)
		netif_carrier_on(ndev);
	else
		netif_carrier_off(ndev);
	return 0;
}

static const struct net_device_ops m_quessa_netdev_ops = {
	.ndo_open = quessa_netdev_open,
	.ndo_stop = quessa_netdev_release,
	.ndo_start_xmit = quessa_netdev_tx,
	.ndo_set_rx_mode = quessa_set_rx_mode,
	.ndo_set_mac_address = quessa_set_mac_addr,
	.ndo_eth_ioctl = quessa_netdev_ioctl,
	.ndo_get_stats64 = quessa_netdev_stats,
	.ndo_change_carrier = quessa_change_carier,
};

static const struct ethtool_ops m_quessa_ethtool_ops = {
	.get_ts_info = quessa_ptp_get_ts_info,
};

static void hostif_setup(struct net_device *ndev)
{
	ether_setup(ndev);
	ndev->netdev_ops = &m_quessa_netdev_ops;
	ndev->ethtool_ops = &m_quessa_ethtool_ops;
	ndev->needed_headroom = QUESSA_INJECT_HDR_LEN;
	ndev->min_mtu = ETH_MIN_MTU;
	ndev->max_mtu = QUESSA_HOSTIF_MAX_MTU;
}

/* ---- files on a host interface ---- */

static struct quessa_hostif *dev_hostif(struct device *dev)
{
	return netdev_priv(to_net_dev(dev));
}

static ssize_t quessa_hostif_actions_table_show(struct device *dev,
						struct device_attribute *attr,
						char *buf)
{
	struct quessa_hostif *h = dev_hostif(dev);
	int i, n;

	n = sysfs_emit(buf, "trap actions for hostif %s on port %d : \n\n", h->name,
		       h->port);
	n += sysfs_emit_at(buf, n, "| trap |  action  \n----------------------------\n");
	for (i = 0; i < QUESSA_NUM_TRAP_IDS && n <= 4094; i++)
		if (h->trap_actions[i])
			n += sysfs_emit_at(buf, n, "   %d  |  %s  \n", i,
					   trap_action_to_str(h->trap_actions[i]));
	return n;
}

static ssize_t quessa_hostif_inject_headroom_available_show(struct device *dev,
							    struct device_attribute *attr,
							    char *buf)
{
	return sysfs_emit(buf, "%d\n", READ_ONCE(headroom_alocated));
}

static DEVICE_ATTR_RO(quessa_hostif_actions_table);
static DEVICE_ATTR_RO(quessa_hostif_inject_headroom_available);

static ssize_t quessa_hostif_table_show(struct device *dev,
					struct device_attribute *attr, char *buf)
{
	struct quessa_data *qd = dev_get_drvdata(dev);
	struct quessa_kn *kn = quessa_kn_of(qd);
	int i, n;

	if (!kn)
		return -ENODEV;
	n = sysfs_emit(buf, " name            |  port  |      mac     | vlan_tag | vid | nic | active \n");
	read_lock_bh(&kn->lock);
	for (i = 0; i < QUESSA_HOSTIF_SLOTS && n <= 4094; i++) {
		struct quessa_hostif *h = kn->slots[i];

		if (!h)
			continue;
		n += sysfs_emit_at(buf, n, " %-16s|  %3d   | %012llx | %s | %3d | %02d  |   %d   \n",
				   h->name, h->port, h->mac,
				   hostif_vlan_tag_to_str(h->vlan_mode), h->vlan_id,
				   h->nic_num, h->active);
	}
	read_unlock_bh(&kn->lock);
	return n;
}

static DEVICE_ATTR_RO(quessa_hostif_table);

/* ---- creation and removal ---- */

static bool name_ok(const char *name)
{
	return name && strnlen(name, 16) < 16 && name[0];
}

int quessa_hostif_create_new(struct quessa_data *qd, u32 port, const char *name,
			     const u8 *mac, u32 vlan_mode, u32 nic_num, u16 vlan_id,
			     u8 inject_class, bool ingress)
{
	struct quessa_kn *kn = qd->kn;
	struct quessa_hostif *h;
	struct net_device *ndev, *other;
	u32 slot;
	int ret;

	if (!name_ok(name)) {
		pr_err("Illegal Netif name: \"%.16s\"\n", name ? name : "");
		return -1;
	}
	if (ingress && qd->family == QUESSA_SOLENNE) {
		pr_err("Ingress hostif is not supported in Solenne.\n");
		return -1;
	}
	slot = ingress ? QUESSA_HOSTIF_SDK_PORT + nic_num : port;
	if (slot >= QUESSA_HOSTIF_SLOTS) {
		if (slot != NO_PORT)
			net_err_ratelimited("%s: %s: Port gid out of range port_gid=%u\n",
					    qd->name, __func__, slot);
		return -1;
	}
	if (vlan_mode > 2)
		return -1;
	if (kn->slots[slot]) {
		pr_err("Net dev %s already registered in quessa module, hostif_idx: %x\n",
		       name, slot);
		return -1;
	}
	other = dev_get_by_name(&init_net, name);
	if (other) {
		dev_put(other);
		pr_err("Netif name (%s) is busy !\n", name);
		return -1;
	}
	if (kn->count >= kn->capacity) {
		pr_err("Not able to create new netif - no free slots available!\n");
		return -1;
	}
	pr_info("Creating new network device: %s\n", name);
	ndev = alloc_netdev(sizeof(*h), name, NET_NAME_USER, hostif_setup);
	if (!ndev) {
		pr_err("Failed to create new net device !\n");
		return -ENOMEM;
	}
	SET_NETDEV_DEV(ndev, &qd->pdev->dev);
	h = netdev_priv(ndev);
	memset(h, 0, sizeof(*h));
	h->slot = slot;
	h->port = port;
	strscpy(h->name, name, sizeof(h->name));
	h->vlan_mode = vlan_mode;
	h->ndev = ndev;
	h->nic_num = nic_num;
	h->vlan_id = vlan_id;
	h->inject_class = inject_class;
	h->qd = qd;
	/*
	 * The punt interfaces' address helper writes into their own private
	 * record; a host interface sets its address itself.
	 */
	if (mac) {
		eth_hw_addr_set(ndev, mac);
		h->mac = ether_addr_to_u64(mac);
	}
	spin_lock_init(&h->stats_lock);
	ret = register_netdev(ndev);
	if (ret) {
		pr_err("Failed to register new net device !\n");
		free_netdev(ndev);
		return ret;
	}
	pr_info("Add new device to netdev list ...\n");

	write_lock_bh(&kn->lock);
	kn->slots[slot] = h;
	kn->count++;
	write_unlock_bh(&kn->lock);

	if (!device_create_file(&ndev->dev, &dev_attr_quessa_hostif_actions_table) &&
	    !device_create_file(&ndev->dev, &dev_attr_quessa_hostif_inject_headroom_available))
		h->files = true;
	netif_carrier_off(ndev);
	rtnl_lock();
	dev_change_flags(ndev, ndev->flags | IFF_UP, NULL);
	rtnl_unlock();
	quessa_switch_netns_by_pid(qd->pdev, ndev);
	return 0;
}

int quessa_ingress_hostif_create_new(struct quessa_data *qd, u32 port,
				     const char *name, u32 ingress_idx)
{
	return quessa_hostif_create_new(qd, port, name, NULL, 0, ingress_idx, 0, 0,
					true);
}

static void hostif_remove_files(struct quessa_hostif *h)
{
	if (!h->files)
		return;
	device_remove_file(&h->ndev->dev, &dev_attr_quessa_hostif_actions_table);
	device_remove_file(&h->ndev->dev,
			   &dev_attr_quessa_hostif_inject_headroom_available);
	h->files = false;
}

/*
 * Unregister and free a host interface's device.  Its time-stamping state
 * goes last: until the device is unregistered an ioctl may still set it
 * up again.
 */
static void hostif_free_dev(struct quessa_hostif *h)
{
	struct net_device *ndev = h->ndev;

	hostif_remove_files(h);
	quessa_hook(QUESSA_HOOK_HOSTIF_UNREGISTER, NULL, NULL);
	unregister_netdev(ndev);
	quessa_hostif_ts_free(h);
	free_netdev(ndev);
}

int quessa_hostif_remove_by_name(struct quessa_data *qd, const char *name, int force)
{
	struct quessa_kn *kn = qd->kn;
	struct quessa_hostif *h = NULL;
	struct net_device *ndev;
	int i, ret = 0;

	for (i = 0; i < QUESSA_HOSTIF_SLOTS; i++)
		if (kn->slots[i] && !strncmp(kn->slots[i]->name, name, 16)) {
			h = kn->slots[i];
			break;
		}
	if (h) {
		pr_err("Unregistering net device: %.16s \n", name);
		write_lock_bh(&kn->lock);
		kn->slots[i] = NULL;
		if (kn->count)
			kn->count--;
		else
			ret = -1;
		write_unlock_bh(&kn->lock);
		if (ret)
			pr_err("Number of netdev entries doesn't match the table \n");
		hostif_free_dev(h);
		pr_err("Remove netif entry for %.16s \n", name);
		return ret;
	}
	pr_err("Unable to remove netdevice: %.16s - doesn't exist !\n", name);
	if (!force)
		return 0;
	/*
	 * A host interface of this device that the table lost.  Devices of
	 * other drivers and other ASICs' host interfaces are left alone.
	 */
	rtnl_lock();
	ndev = __dev_get_by_name(&init_net, name);
	if (ndev && quessa_is_hostif(ndev) &&
	    ((struct quessa_hostif *)netdev_priv(ndev))->qd == qd) {
		h = netdev_priv(ndev);
		pr_err("Unregister device %s\n", ndev->name);
		hostif_remove_files(h);
		unregister_netdevice(ndev);
	} else {
		ndev = NULL;
	}
	rtnl_unlock();
	if (ndev) {
		quessa_hostif_ts_free(netdev_priv(ndev));
		free_netdev(ndev);
	}
	return 0;
}

int quessa_hostif_remove_by_port(struct quessa_data *qd, u32 port, int force)
{
	struct quessa_hostif *h;
	char name[16];

	if (port > QUESSA_MAX_PORT) {
		pr_err("%s:%d %s %d out of range (0-%d) \n", __func__, __LINE__,
		       "port_id", port, QUESSA_MAX_PORT + 1);
		return -1;
	}
	h = qd->kn->slots[port];
	if (!h)
		return 0;
	memcpy(name, h->name, sizeof(name));
	return quessa_hostif_remove_by_name(qd, name, force);
}

int quessa_hostif_remove_all(struct quessa_data *qd, int force)
{
	struct quessa_kn *kn = qd->kn;
	char name[16];
	int i, ret;

	pr_err("Removing all network devices ... \n");
	for (i = 0; i < QUESSA_HOSTIF_SLOTS; i++) {
		if (!kn->slots[i])
			continue;
		memcpy(name, kn->slots[i]->name, sizeof(name));
		ret = quessa_hostif_remove_by_name(qd, name, force);
		if (ret)
			return ret;
	}
	return 0;
}

/* ---- per-interface settings ---- */

int quessa_hostif_set_trap_action(struct quessa_data *qd, u32 port, u32 trap_id,
				  u32 action)
{
	struct quessa_hostif *h;

	if (trap_id > QUESSA_MAX_TRAP_ID) {
		pr_err("%s:%d %s %d out of range (0-%d) \n", __func__, __LINE__,
		       "trap_id", trap_id, QUESSA_NUM_TRAP_IDS);
		return -1;
	}
	if (port > QUESSA_MAX_PORT) {
		pr_err("%s:%d %s %d out of range (0-%d) \n", __func__, __LINE__,
		       "port_id", port, QUESSA_MAX_PORT + 1);
		return -1;
	}
	h = qd->kn->slots[port];
	if (!h) {
		pr_warn("Host interface on port %d not created!\n", port);
		return -1;
	}
	if (action <= QUESSA_ACT_DEFAULT)
		WRITE_ONCE(h->trap_actions[trap_id], action);
	return 0;
}

u32 quessa_hostif_get_trap_action(struct quessa_data *qd, u32 port, u32 trap_id)
{
	struct quessa_hostif *h;

	if (port > QUESSA_MAX_PORT) {
		if (port != NO_PORT)
			net_err_ratelimited("%s: %s: Port gid out of range port_id=%u\n",
					    qd->name, __func__, port);
		return 0;
	}
	if (trap_id > QUESSA_MAX_TRAP_ID) {
		net_err_ratelimited("%s: %s: trap_id out of range trap_id=%u\n",
				    qd->name, __func__, trap_id);
		return 0;
	}
	h = READ_ONCE(qd->kn->slots[port]);
	return h ? READ_ONCE(h->trap_actions[trap_id]) : 0;
}

int quessa_hostif_change_vlan_config(struct quessa_data *qd, u32 port, u32 mode,
				     u16 vid)
{
	struct quessa_hostif *h = NULL;

	if (port <= QUESSA_MAX_PORT)
		h = qd->kn->slots[port];
	else if (port != NO_PORT)
		net_err_ratelimited("%s: %s: Port gid out of range port_gid=%u\n",
				    qd->name, __func__, port);
	if (!h || mode > 2) {
		pr_err("Net dev on port %d is not registered \n", port);
		return -1;
	}
	WRITE_ONCE(h->vlan_mode, mode);
	WRITE_ONCE(h->vlan_id, vid);
	return 0;
}

int quessa_hostif_use_punt_hdr_slp_for_vlan_id(struct quessa_data *qd, u8 flag)
{
	unsigned int i;

	mutex_lock(&qd->nics_mutexlock);
	for (i = 0; qd->nics && i < qd->nnics; i++)
		if (qd->nics[i])
			WRITE_ONCE(((struct quessa_nic *)netdev_priv(qd->nics[i]))->source_lp,
				   flag);
	mutex_unlock(&qd->nics_mutexlock);
	return 0;
}

/* ---- device set-up ---- */

int quessa_hostif_init(struct quessa_data *qd)
{
	struct quessa_kn *kn = qd->kn;
	int ret;

	memset(kn->slots, 0, sizeof(kn->slots));
	kn->count = 0;
	kn->capacity = QUESSA_HOSTIF_SLOTS;
	ret = device_create_file(&qd->pdev->dev, &dev_attr_quessa_hostif_table);
	kn->hostif_file = !ret;
	return ret;
}

void quessa_hostif_destroy(struct quessa_data *qd)
{
	struct quessa_kn *kn = qd->kn;

	if (!kn)
		return;
	quessa_hostif_remove_all(qd, 1);
	if (kn->hostif_file) {
		device_remove_file(&qd->pdev->dev, &dev_attr_quessa_hostif_table);
		kn->hostif_file = false;
	}
}

/* ---- probe and remove with kernel networking ---- */

void quessa_kn_probe(struct quessa_data *qd)
{
	if (quessa_kn_alloc(qd)) {
		dev_err(&qd->pdev->dev, "%s: no memory for kernel networking\n", qd->name);
		return;
	}
	quessa_netlink_init(qd);
	quessa_hostif_init(qd);
	quessa_tables_init(qd);
	quessa_sample_group_init(qd);
	quessa_nic_set_rx_packet_handler_cb(quessa_hostif_rx_handler);
}

void quessa_kn_remove(struct quessa_data *qd)
{
	if (!qd->kn)
		return;
	quessa_netlink_unregister(qd);
	quessa_hostif_destroy(qd);
	quessa_tables_destroy(qd);
	quessa_psample_unregister(qd, 0);
}
