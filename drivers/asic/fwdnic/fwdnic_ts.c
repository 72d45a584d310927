// SPDX-License-Identifier: GPL-2.0
/*
 * Hardware time-stamping of host interfaces: the SIOCSHWTSTAMP and
 * SIOCGHWTSTAMP ioctls, the ethtool time-stamping information, and the
 * PTP (IEEE 1588 over Ethernet) hooks of the receive and transmit paths.
 * The PTP path needs a time-stamp source behind two module-wide hooks;
 * nothing in this driver sets them, so the path is idle and the host
 * interfaces report software time stamping only.
 */
#include <linux/ethtool.h>
#include <linux/net_tstamp.h>
#include <linux/skbuff.h>
#include <linux/slab.h>
#include <linux/time.h>
#include <linux/uaccess.h>

#include "fwdnic_kn.h"

u64 (*quessa_ptp_get_tstamp)(int debug_level);
int (*quessa_ptp_get_phc_index)(struct net_device *ndev,
				struct ethtool_ts_info *info);

#define PTP_ETHERTYPE		0x88F7
#define RX_PTP_TYPE_OFF		70	/* 18 + 40-byte punt header + 12 */
#define RX_PTP_OFF		72
#define TX_PTP_TYPE_OFF		47	/* 35-byte inject header + 12 */
#define TX_PTP_OFF		49

int quessa_ioctl_hwtstamp_cfg_set(struct quessa_hostif *h, struct ifreq *ifr)
{
	struct hwtstamp_config cfg;

	if (copy_from_user(&cfg, ifr->ifr_data, sizeof(cfg)))
		return -EFAULT;
	if (cfg.flags)
		return -EINVAL;
	if (!h->ts) {
		struct quessa_hostif_ts *ts = kzalloc(sizeof(*ts), GFP_KERNEL);

		if (!ts)
			return -EINVAL;
		spin_lock_init(&ts->dreq_lock);
		h->ts = ts;
	}
	switch (cfg.rx_filter) {
	case HWTSTAMP_FILTER_PTP_V2_L2_EVENT:
	case HWTSTAMP_FILTER_PTP_V2_L2_SYNC:
	case HWTSTAMP_FILTER_PTP_V2_L2_DELAY_REQ:
		cfg.rx_filter = HWTSTAMP_FILTER_SOME;
		break;
	}
	h->ts->cfg = cfg;
	return copy_to_user(ifr->ifr_data, &cfg, sizeof(cfg)) ? -EFAULT : 0;
}

int quessa_ioctl_hwtstamp_cfg_get(struct quessa_hostif *h, struct ifreq *ifr)
{
	if (!h->ts)
		return 0;
	return copy_to_user(ifr->ifr_data, &h->ts->cfg, sizeof(h->ts->cfg)) ?
		-EFAULT : 0;
}

int quessa_ptp_get_ts_info(struct net_device *ndev, struct ethtool_ts_info *info)
{
	int (*phc)(struct net_device *, struct ethtool_ts_info *) =
		READ_ONCE(quessa_ptp_get_phc_index);
	int idx;

	info->so_timestamping = SOF_TIMESTAMPING_TX_SOFTWARE |
				SOF_TIMESTAMPING_RX_SOFTWARE |
				SOF_TIMESTAMPING_SOFTWARE;
	info->phc_index = -1;
	if (phc) {
		idx = phc(ndev, info);
		if (idx >= 0) {
			info->so_timestamping |= SOF_TIMESTAMPING_TX_HARDWARE |
						 SOF_TIMESTAMPING_RX_HARDWARE |
						 SOF_TIMESTAMPING_RAW_HARDWARE;
			info->phc_index = idx;
			info->tx_types = BIT(HWTSTAMP_TX_OFF) | BIT(HWTSTAMP_TX_ON) |
					 BIT(HWTSTAMP_TX_ONESTEP_SYNC);
			info->rx_filters = BIT(HWTSTAMP_FILTER_NONE) |
					   BIT(HWTSTAMP_FILTER_ALL) |
					   BIT(HWTSTAMP_FILTER_PTP_V2_L2_EVENT) |
					   BIT(HWTSTAMP_FILTER_PTP_V2_L2_SYNC) |
					   BIT(HWTSTAMP_FILTER_PTP_V2_L2_DELAY_REQ);
		}
	}
	return 0;
}

void quessa_hostif_ts_free(struct quessa_hostif *h)
{
	if (!h->ts)
		return;
	kfree_skb(h->ts->dreq_skb);
	kfree(h->ts);
	h->ts = NULL;
}

/* Origin or receive time stamp of a PTP body: 48-bit seconds, 32-bit ns. */
static s64 ptp_body_time(const u8 *d)
{
	u64 secs = ((u64)get_unaligned_be16(d) << 32) | get_unaligned_be32(d + 2);
	u32 ns = get_unaligned_be32(d + 6);

	if (secs > 9223372035ULL)
		return S64_MAX;
	return (s64)secs * NSEC_PER_SEC + ns;
}

void quessa_hostif_rx_ptp(struct sk_buff *skb, struct quessa_hostif *h,
			  const u8 *punt)
{
	u64 (*hook)(int) = READ_ONCE(quessa_ptp_get_tstamp);
	struct quessa_hostif_ts *ts = h->ts;
	u32 secs, nsecs;
	u64 hw, now;
	const u8 *ptp;
	u8 type, ver;
	u16 seq;

	if (!hook || !ts || skb->len < RX_PTP_OFF + 44 ||
	    !pskb_may_pull(skb, RX_PTP_OFF + 44) ||
	    get_unaligned_be16(skb->data + RX_PTP_TYPE_OFF) != PTP_ETHERTYPE)
		return;
	punt = skb->data + 18;
	secs = get_unaligned_be32(punt + 16);
	nsecs = get_unaligned_be32(punt + 24);
	hw = (u64)secs * NSEC_PER_SEC + nsecs;
	skb_hwtstamps(skb)->hwtstamp = ns_to_ktime(hw);
	ptp = skb->data + RX_PTP_OFF;
	type = ptp[0] & 0xf;
	ver = ptp[1] & 0xf;
	seq = get_unaligned_be16(ptp + 30);
	if (quessa_dbg(0)) {
		pr_info("Received PTP over ethernet. Verion: %d, type %d, seq_id %d \n",
			ver, type, seq);
		pr_info("skb->hwtstamp:   0x%llx tstamp, 0x%llx secs, 0x%x nsecs (diff 0x%x), 0x%llx ktime",
			get_unaligned_be64(punt + 16), (u64)secs, nsecs,
			get_unaligned_be32(punt + 20) - nsecs, hw);
	}
	if (ver != 2)
		return;
	now = hook(g_fwdnic_debug_level);
	if (type == 0) {
		ts->sync_rx = hw;
		ts->sync_origin = ptp_body_time(ptp + 34);
		ts->sync_hook = now;
	} else if (type == 9) {
		struct sk_buff *dreq = NULL;
		unsigned long flags;
		u64 tx_time = 0;

		ts->dresp_arrival = hw;
		ts->dresp_rx_ts = ptp_body_time(ptp + 34);
		/* the request is taken out under the lock: transmit may replace it */
		spin_lock_irqsave(&ts->dreq_lock, flags);
		if (ts->dreq_skb && seq == ts->dreq_seq) {
			dreq = ts->dreq_skb;
			ts->dreq_skb = NULL;
			tx_time = ts->dreq_tx_time;
		}
		spin_unlock_irqrestore(&ts->dreq_lock, flags);
		if (dreq) {
			struct skb_shared_hwtstamps hwts = {};
			u64 raw = get_unaligned_be64(ptp + 8);
			s64 corr = (s64)raw >> 16;

			ts->dresp_hook = now;
			ts->dreq_stamped = tx_time + corr;
			hwts.hwtstamp = ns_to_ktime(ts->dreq_stamped);
			skb_tstamp_tx(dreq, &hwts);
			kfree_skb(dreq);
			if (quessa_dbg(0)) {
				pr_info("For seq_id %d: TX timestamp of 0x%llx + %lld (raw BE 0x%llx) T6 = 0x%llx, T5 = 0x%llx, RTT %lld, err %lld \n",
					seq, tx_time, corr, raw, ts->dresp_arrival,
					ts->dresp_hook, ts->dresp_hook - tx_time,
					ts->dresp_hook - ts->dresp_arrival);
				pr_info("t1-t7:   %16lld   %16lld   %16lld   %16lld   %16lld   %16lld   %16lld  %16lld  t4-t1: %11lld  t6-t5: %11lld \n",
					ts->sync_origin, ts->sync_rx, ts->dreq_stamped,
					tx_time, ts->dresp_rx_ts, ts->dresp_hook,
					ts->dresp_arrival, ts->sync_hook,
					ts->dresp_rx_ts - ts->sync_origin,
					ts->dresp_arrival - ts->dresp_hook);
			}
		} else if (quessa_dbg(0)) {
			pr_info("Recieved PTP Delay Response NOT matching our request (want seq_id %d and got %d) \n",
				ts->dreq_seq, seq);
		}
	}
}

void quessa_hostif_tx_ptp(struct sk_buff *skb, struct quessa_hostif *h)
{
	u64 (*hook)(int) = READ_ONCE(quessa_ptp_get_tstamp);
	struct quessa_hostif_ts *ts = h->ts;
	unsigned int cmd, off;
	u8 type, ver, *ptp;
	u64 now;

	if (!(skb_shinfo(skb)->tx_flags & SKBTX_HW_TSTAMP) || !hook || !ts ||
	    skb_headlen(skb) < TX_PTP_OFF + 34 ||
	    get_unaligned_be16(skb->data + TX_PTP_TYPE_OFF) != PTP_ETHERTYPE)
		return;
	now = hook(g_fwdnic_debug_level);
	skb_shinfo(skb)->tx_flags |= SKBTX_IN_PROGRESS;
	ptp = skb->data + TX_PTP_OFF;
	type = ptp[0] & 0xf;
	ver = ptp[1] & 0xf;
	if (quessa_dbg(0)) {
		struct tm tm;
		u64 s = div_u64(now, NSEC_PER_SEC);

		time64_to_tm(s, 0, &tm);
		pr_info("Sending PTP over ethernet. Message verion: %d, type %d, seq_id %d \n",
			ver, type, ts->dreq_seq);
		pr_info("XMIT TIME: ktime=0x%llx secs=0x%llx nsecs=0x%lx local=%ld-%d-%d %d:%d:%d.%ld \n",
			now, s, (unsigned long)(now - s * NSEC_PER_SEC),
			tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
			tm.tm_min, tm.tm_sec, (long)(now - s * NSEC_PER_SEC));
	}
	if (ver != 2)
		return;
	if (type == 1) {
		struct sk_buff *clone = skb_clone(skb, GFP_ATOMIC), *old;
		unsigned long flags;
		u16 seq = get_unaligned_be16(ptp + 30);

		/* the one it replaces is freed once out of the receive path's reach */
		spin_lock_irqsave(&ts->dreq_lock, flags);
		ts->dreq_tx_time = now;
		ts->dreq_seq = seq;
		old = ts->dreq_skb;
		ts->dreq_skb = clone;
		spin_unlock_irqrestore(&ts->dreq_lock, flags);
		if (old) {
			if (quessa_dbg(0))
				pr_info("No matching response for delay request sequence ID: 0x%x \n",
					seq);
			kfree_skb(old);
		}
		cmd = 1;
		off = 22;
	} else {
		cmd = 5;
		off = 50;
	}
	if (type == 0 || type == 1) {
		skb->data[30] = (cmd << 4) | (off >> 4);
		skb->data[31] = ((off << 4) & 0xF0) | (skb->data[31] & 0x0F);
	}
}
