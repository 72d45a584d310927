// SPDX-License-Identifier: GPL-2.0
/*
 * Zero-copy DMA backend: every punt descriptor carries an empty socket
 * buffer the ASIC writes one packet into; every inject descriptor points
 * at the packet to send.  Rings are polled (fwdnic_nic.c).
 */
#include <linux/etherdevice.h>
#include <linux/io.h>
#include <linux/skbuff.h>
#include <linux/slab.h>

#include <linux/dma-mapping.h>

#include "fwdnic_v2.h"
#include "fwdnic_pkt.h"

#define V2_SIZE_MASK	0x3fff
#define V2_ERR_BIT	0x40		/* byte 9 */
#define V2_INJ_KIND	3
#define V2_MAX_RETRIES	100
#define QUESSA_RX_COPYBREAK	256	/* punted frames up to this size are copied */
#define QUESSA_INJ_REAP		8	/* frames in flight before transmit reaps */

static const struct quessa_regs *regs(struct quessa_nic *nic)
{
	return nic->qd->spec->r;
}

static u32 rd(struct quessa_nic *nic, u32 off)
{
	return read_sbif_dma_register(nic->pdev, off, nic->channel);
}

static void wr(struct quessa_nic *nic, u32 off, u32 val)
{
	write_sbif_dma_register(nic->pdev, off, nic->channel, val);
}

static u32 desc_size(const struct quessa_desc *d)
{
	return d->size_lo | ((d->size_hi & 0x3f) << 8);
}

static struct device *dmadev(struct quessa_nic *nic)
{
	return &nic->pdev->dev;
}

/* Receive buffer size: room for the largest frame and the punt wrapper. */
static u32 v2_rx_buf_size_of(struct pci_dev *pdev)
{
	if (m_add_wrapper_header && !is_kestra(pdev))
		return ALIGN(QUESSA_DUMMY_VLAN_LEN + QUESSA_MAX_PKT - 1, 16);
	return QUESSA_MAX_PKT;
}

#define v2_rx_buf_size() v2_rx_buf_size_of(nic->pdev)

static void stats_inc(struct quessa_nic *nic, u64 *ctr, u64 n)
{
	unsigned long flags;

	spin_lock_irqsave(&nic->stats_lock, flags);
	*ctr += n;
	spin_unlock_irqrestore(&nic->stats_lock, flags);
}

/*
 * The descriptor's buffer goes to the ASIC: empty, size bytes clear.  Every
 * buffer given counts, a kept one given again too, so that buffers given
 * less those delivered and freed are those the ring holds.
 */
static void v2_give_ext_buf(struct quessa_nic *nic, struct quessa_desc *desc,
			    dma_addr_t dma)
{
	desc->addr = cpu_to_le64(dma);
	desc->size_lo = 0;
	desc->size_hi &= 0xc0;
	nic->alloc_ptr_ext_desc = do_buffer_ptr_inc(nic, nic->alloc_ptr_ext_desc,
						    QUESSA_BUF_DESC, 1, 1);
	atomic64_inc(&nic->total_allocated_punt_packet);
}

/*
 * Give the descriptor at the allocation pointer an empty socket buffer: the
 * one it still holds when its last frame was copied out (still mapped, and
 * the device's again), otherwise a new one.
 */
static int v2_common_allocate_ext_skb(struct pci_dev *pdev, struct quessa_nic *nic,
				      bool may_fail)
{
	unsigned int d = nic->alloc_ptr_ext_desc & ~QUESSA_DESC_WRAP;
	struct quessa_desc *desc = &nic->ext_ring[d];
	struct quessa_buf_entry *e = &nic->ext_skb_list[d];
	struct sk_buff *skb;
	dma_addr_t dma = 0;

	if (may_fail && READ_ONCE(g_pkt_alloc_fault_injection) &&
	    nic->alloc_fault_count != 2) {
		nic->alloc_fault_count++;
		/* the descriptor is left without a buffer, as on a real failure */
		free_punt_inject_descriptor(pdev, e, nic->name);
		skb = NULL;
	} else if (e->buf) {
		nic->alloc_fault_count = 0;
		v2_give_ext_buf(nic, desc, e->dma);
		return 0;
	} else {
		skb = netdev_alloc_skb(nic->ndev, v2_rx_buf_size());
		nic->alloc_fault_count = 0;
	}
	if (skb) {
		/* the ASIC writes into it: map it for the device */
		dma = dma_map_single(dmadev(nic), skb->data, v2_rx_buf_size(),
				     DMA_FROM_DEVICE);
		if (dma_mapping_error(dmadev(nic), dma)) {
			dev_kfree_skb_any(skb);
			skb = NULL;
		}
	}
	if (!skb) {
		net_err_ratelimited("quessa%d: %s: dev_alloc_skb failed\n",
				    nic->qd->index, __func__);
		nic->ext_skb_list[d].buf = NULL;
		nic->ext_skb_list[d].is_skb = 0;
		atomic64_inc(&nic->failed_allocated_punt_packtes);
		return -ENOMEM;
	}
	skb->dev = nic->ndev;
	skb->ip_summed = CHECKSUM_UNNECESSARY;
	nic->ext_skb_list[d].buf = skb;
	nic->ext_skb_list[d].is_skb = 1;
	nic->ext_skb_list[d].dma = dma;
	nic->ext_skb_list[d].dma_len = v2_rx_buf_size();
	nic->ext_skb_list[d].dma_dir = DMA_FROM_DEVICE;
	if (quessa_dbg(0))
		pr_info("%s: %s: desc_index=%u skb=%p skb_data=%p/%llx\n", nic->name,
			__func__, d, skb, skb->data, (unsigned long long)dma);
	v2_give_ext_buf(nic, desc, dma);
	return 0;
}

int v2_interface_init(struct quessa_nic *nic)
{
	const struct quessa_regs *r = regs(nic);
	struct pci_dev *pdev = nic->pdev;
	unsigned int n = quessa_ring_ndesc(), i;
	u32 e, inj;
	void *va;
	int ret;

	e = quessa_ext_cfg_value(r, m_flow_control, m_flow_control_threshold,
				 m_remote, m_use_write_back);
	inj = quessa_inj_cfg_value(r, m_remote, m_use_write_back);
	if (!nic->qd->sdk_compat_version)
		netdev_err(nic->ndev, "%s: %s: Old SDK version which is incompatible with the current quessa kernel module version, inject/punt may not work properly.\n",
			   nic->name, __func__);
	sema_init(&nic->tx_sem, n);
	ret = quessa_poll_setup(nic);
	if (ret)
		return ret;

	ret = single_interface_buffer_alloc(pdev, nic, QUESSA_BUF_DESC, &va,
					    &nic->ext_ring_pa);
	if (ret)
		return ret;
	nic->ext_ring = va;
	ret = single_interface_buffer_alloc(pdev, nic, QUESSA_BUF_DESC, &va,
					    &nic->inj_ring_pa);
	if (ret) {
		interface_buffers_free(pdev, nic);
		return ret;
	}
	nic->inj_ring = va;
	nic->ext_skb_list = kcalloc(quessa_ndesc(), sizeof(*nic->ext_skb_list), GFP_KERNEL);
	nic->inj_buffer_list = kcalloc(quessa_ndesc(), sizeof(*nic->inj_buffer_list),
				       GFP_KERNEL);
	if (!nic->ext_skb_list || !nic->inj_buffer_list) {
		netdev_err(nic->ndev, "quessa%d: %s: kmalloc failed\n",
			   nic->qd->index, "v2_common_interface_buffers_alloc");
		interface_buffers_free(pdev, nic);
		return -ENOMEM;
	}
	for (i = 0; i < n; i++) {
		if (v2_common_allocate_ext_skb(pdev, nic, false)) {
			netdev_err(nic->ndev, "%s: %s: dev_alloc_skb failed\n",
				   nic->name, __func__);
			interface_teardown(pdev, nic, 0);
			return -ENOMEM;
		}
	}
	nic->histogram = quessa_hook_fail_setup() ? NULL :
			 kcalloc(QUESSA_HIST_BINS, sizeof(*nic->histogram), GFP_KERNEL);
	if (!nic->histogram) {
		netdev_err(nic->ndev, "%s: %s: allocate punt queue histogram faile \n",
			   nic->name, __func__);
		interface_teardown(pdev, nic, 0);
		return -ENOMEM;
	}
	quessa_ext_ring_take_lap(nic);
	/* every descriptor holds a buffer: a whole lap from the read pointer */
	nic->alloc_ptr_ext_desc = nic->read_ptr_ext_desc ^ QUESSA_DESC_WRAP;

	nic->ext_ring_given = true;
	wr(nic, r->ext_pd_base_lsb, lower_32_bits(nic->ext_ring_pa) >> 12);
	wr(nic, r->ext_pd_base_msb, upper_32_bits(nic->ext_ring_pa));
	wr(nic, r->ext_pd_length, n);
	wr(nic, r->ext_allocated_pd_ptr, nic->alloc_ptr_ext_desc);
	wr(nic, r->ext_cfg, e);
	wr(nic, r->inj_pd_base_lsb, lower_32_bits(nic->inj_ring_pa) >> 12);
	wr(nic, r->inj_pd_base_msb, upper_32_bits(nic->inj_ring_pa));
	wr(nic, r->inj_pd_length, n);
	wr(nic, r->inj_wr_pd_ptr, 0);
	wr(nic, r->inj_cfg, inj);
	return 0;
}

void v2_activate_interface(struct quessa_nic *nic)
{
	const struct quessa_regs *r = regs(nic);
	u32 v;

	if (nic->active)
		return;
	v = rd(nic, r->ext_cfg) | r->ext_enable;
	if (m_flow_control)
		v |= r->flow_control_enable;
	wr(nic, r->ext_cfg, v);
	/* Vetrin's channel 15 never injects. */
	if (!(is_vetrin(nic->pdev) && nic->channel == 15))
		wr(nic, r->inj_cfg, rd(nic, r->inj_cfg) | r->inj_enable);
	quessa_nic_activated(nic);
}

void v2_deactivate_interface(struct quessa_nic *nic)
{
	const struct quessa_regs *r = regs(nic);
	u32 v;

	if (!nic->active)
		return;
	if (quessa_dbg(6))
		pr_info("%s: %s: netif_stop\n", nic->name, __func__);
	WRITE_ONCE(nic->active, 0);
	quessa_stop_netif_queue(nic);
	v = rd(nic, r->ext_cfg) & ~r->ext_enable;
	if (m_flow_control)
		v &= ~r->flow_control_enable;
	wr(nic, r->ext_cfg, v);
	wr(nic, r->inj_cfg, rd(nic, r->inj_cfg) & ~r->inj_enable);
	netdev_info(nic->ndev, "%s: de-activated\n", nic->name);
}

/*
 * A small frame is copied into a socket buffer of its size, and the
 * descriptor keeps its large buffer, mapped, for the next frame: that
 * costs less than a new 10 KiB buffer and its mapping, and the stack
 * holds no more memory than the frame needs.  NULL when there is no
 * memory for the copy (the frame then goes in its own buffer).
 */
static struct sk_buff *v2_copy_small_frame(struct quessa_nic *nic,
					   struct quessa_buf_entry *e, u32 size)
{
	struct sk_buff *big = e->buf, *skb;

	if (size > QUESSA_RX_COPYBREAK || !e->dma_len)
		return NULL;
	skb = netdev_alloc_skb(nic->ndev, size);
	if (!skb)
		return NULL;
	dma_sync_single_for_cpu(dmadev(nic), e->dma, size, DMA_FROM_DEVICE);
	skb_put_data(skb, big->data, size);
	/* the buffer is the device's again */
	dma_sync_single_for_device(dmadev(nic), e->dma, size, DMA_FROM_DEVICE);
	skb->dev = nic->ndev;
	skb->ip_summed = CHECKSUM_UNNECESSARY;
	return skb;
}

struct sk_buff *v2_common_get_ext_skb(struct quessa_nic *nic,
				      struct quessa_desc *desc)
{
	unsigned int idx = desc - nic->ext_ring;
	struct sk_buff *skb = nic->ext_skb_list[idx].buf;

	struct quessa_buf_entry *e = &nic->ext_skb_list[idx];
	bool wrapped;

	if (!skb)
		return NULL;
	skb = v2_copy_small_frame(nic, e, desc_size(desc));
	if (skb)
		goto frame;
	skb = e->buf;
	/* the device is done with it: the CPU may look now */
	if (e->dma_len)
		dma_unmap_single(dmadev(nic), e->dma, e->dma_len, e->dma_dir);
	e->dma_len = 0;
	e->buf = NULL;
	e->is_skb = 0;
	if (skb_tailroom(skb) < desc_size(desc)) {
		pr_err("Unable to execute skb_put.\n");
		dev_kfree_skb_any(skb);
		return NULL;
	}
	skb_put(skb, desc_size(desc));
frame:
	wrapped = skb->len >= QUESSA_DUMMY_VLAN_LEN &&
		  is_dummy_vlan_tag_header_existing(skb->data);
	if (quessa_dbg(0)) {
		pr_info("%s: %s: desc.phys_addr=%llx desc.size_err=%llx skb: head=%p data=%p tail=%u end=%u len=%u\n",
			nic->name, __func__, (unsigned long long)le64_to_cpu(desc->addr),
			(unsigned long long)((desc->size_hi << 8) | desc->size_lo),
			skb->head, skb->data, skb->tail, skb->end, skb->len);
		print_buffer(__func__, "orig packet", nic, skb->data, skb->len, false);
	}
	if (wrapped && !m_add_wrapper_header)
		skb_pull(skb, QUESSA_DUMMY_VLAN_LEN);
	if (quessa_dbg(0))
		print_buffer(__func__, "actual packet", nic, skb->data, skb->len, false);
	return skb;
}

void v2_check_ext_pointers(struct quessa_nic *nic)
{
	unsigned int n = quessa_ring_ndesc();
	u32 w, k = 0;

	w = get_ext_desc_write_pointer(nic);
	if (w == QUESSA_BAD_PTR) {
		netdev_warn(nic->ndev, "%s: %s: PCI error detected - try again\n",
			    nic->name, "v2_common_check_ext_pointers");
		w = get_ext_desc_write_pointer(nic);
	}
	/*
	 * Nothing new and every descriptor holds a buffer: the allocation
	 * pointer is a whole lap ahead of the read pointer.  Equal indices
	 * on the same lap mean the opposite (the ASIC filled the ring).
	 */
	if (w == nic->read_ptr_ext_desc &&
	    nic->alloc_ptr_ext_desc == (w ^ QUESSA_DESC_WRAP))
		return;
	if (check_and_handle_bad_DMA_ptrs(nic, w, n))
		return;

	do {
		while (nic->read_ptr_ext_desc != w) {
			unsigned int idx = nic->read_ptr_ext_desc & ~QUESSA_DESC_WRAP;
			struct quessa_desc *d = &nic->ext_ring[idx];
			u32 s = desc_size(d);
			bool err = d->size_hi & V2_ERR_BIT;
			u64 a = le64_to_cpu(d->addr);
			bool complete = (s || err) && a && s <= v2_rx_buf_size();
			bool bad;

			if (quessa_dbg(0))
				print_descriptor(nic, "v2_common_check_ext_pointers", d);
			if (complete) {
				nic->bad_desc_retries = 0;
				bad = !s || err;
			} else if (nic->bad_desc_retries < V2_MAX_RETRIES) {
				/* The ASIC may still be writing it: look again next poll. */
				nic->bad_desc_retries++;
				goto refill;
			} else {
				nic->bad_desc_retries = 0;
				bad = true;
			}
			if (!bad) {
				atomic64_inc(&nic->total_successful_punt_packets);
				quessa_nic_rx(nic, d, s);
			} else {
				net_err_ratelimited("%s: %s: desc.err = %llx, desc.size = %llx (max: %x), desc.phys_addr = %llx\n",
						    nic->name, "v2_common_check_ext_pointers",
						    (unsigned long long)err, (unsigned long long)s,
						    v2_rx_buf_size(), a);
				stats_inc(nic, &nic->stats.rx_errors, 1);
				atomic64_inc(&nic->freed_punt_packets_by_driver);
				free_punt_pckt_buffer_if_required(nic, idx);
			}
			/*
			 * The entry is empty now, or holds the buffer a small
			 * frame was copied out of, for the refill to give again.
			 */
			memset(d, 0, sizeof(*d));
			nic->read_ptr_ext_desc = do_buffer_ptr_inc(nic, nic->read_ptr_ext_desc,
								   QUESSA_BUF_DESC, 1, 1);
			k++;
		}
refill:
		/* up to a whole lap ahead: a ring filled up is refilled whole */
		while (nic->alloc_ptr_ext_desc !=
		       (nic->read_ptr_ext_desc ^ QUESSA_DESC_WRAP))
			if (v2_common_allocate_ext_skb(nic->pdev, nic, true))
				break;
		if (nic->read_ptr_ext_desc != w)
			break;	/* an incomplete descriptor: wait for the next poll */
		w = get_ext_desc_write_pointer(nic);
		if (check_and_handle_bad_DMA_ptrs(nic, w, n))
			break;
	} while (w != nic->read_ptr_ext_desc);

	mb();
	wr(nic, regs(nic)->ext_allocated_pd_ptr, nic->alloc_ptr_ext_desc);
	if (k) {
		nic->punt_max_packet = max_t(s64, nic->punt_max_packet, k);
		nic->punt_min_packet = min_t(s64, nic->punt_min_packet, k);
		if (k <= n)
			atomic64_inc(&nic->histogram[(k - 1) / (m_desc_buffer_size_bytes / 256)]);
		else
			net_err_ratelimited("processed more than %d packets\n", n);
		atomic64_add(k, &nic->punt_total_packets);
		atomic64_inc(&nic->punt_total_polling_iterations);
	}
}

void v2_common_check_inj_pointer(struct quessa_nic *nic)
{
	unsigned int n = quessa_ring_ndesc(), i, cnt, first;
	struct quessa_buf_entry *moved, few[2 * QUESSA_INJ_REAP];
	unsigned long flags;
	u32 r;

	spin_lock_irqsave(&nic->inj_lock, flags);
	r = get_inject_desc_read_pointer(nic);
	if (r == QUESSA_BAD_PTR) {
		netdev_warn(nic->ndev, "%s: %s: PCI error detected - try again\n",
			    nic->name, __func__);
		r = get_inject_desc_read_pointer(nic);
	}
	if (r == nic->read_ptr_inj_desc) {
		int space = get_desc_buffer_available_space(nic->write_ptr_inj_desc, r, 1);

		spin_unlock_irqrestore(&nic->inj_lock, flags);
		if (space > 0)
			quessa_wake_netif_queue(nic);
		return;
	}
	if (check_and_handle_bad_DMA_ptrs(nic, r, n)) {
		spin_unlock_irqrestore(&nic->inj_lock, flags);
		return;
	}
	first = nic->read_ptr_inj_desc & ~QUESSA_DESC_WRAP;
	cnt = (r & ~QUESSA_DESC_WRAP) > first ? (r & ~QUESSA_DESC_WRAP) - first :
	      (r & ~QUESSA_DESC_WRAP) + n - first;
	/* a few finished frames, as transmit reaps them, need no allocation */
	moved = cnt <= ARRAY_SIZE(few) ? few : kmalloc_array(cnt, sizeof(*moved), GFP_ATOMIC);
	if (!moved) {
		spin_unlock_irqrestore(&nic->inj_lock, flags);
		net_err_ratelimited("%s: %s: kmalloc failed to allocate %d entries for free consumed injects\n",
				    nic->name, __func__, cnt);
		return;
	}
	for (i = 0; i < cnt; i++) {
		struct quessa_buf_entry *e = &nic->inj_buffer_list[(first + i) % n];

		moved[i] = *e;
		e->buf = NULL;
		e->is_skb = 0;
		e->dma_len = 0;
	}
	nic->read_ptr_inj_desc = r;
	spin_unlock_irqrestore(&nic->inj_lock, flags);
	quessa_wake_netif_queue(nic);
	for (i = 0; i < cnt; i++) {
		if (!moved[i].buf)
			continue;
		if (moved[i].dma_len)
			dma_unmap_single(dmadev(nic), moved[i].dma, moved[i].dma_len,
					 moved[i].dma_dir);
		if (moved[i].is_skb) {
			dev_kfree_skb_any(moved[i].buf);
			atomic64_inc(&nic->freed_inject_packets);
		} else {
			kfree(moved[i].buf);
			atomic64_inc(&nic->freed_reallocated_inject_packets);
		}
	}
	if (moved != few)
		kfree(moved);
}

/* Copies and frees the frame; returns the copy (length in *len) or NULL. */
static void *v2_common_h2d(struct quessa_nic *nic, struct sk_buff *skb,
			   bool add_header, u32 *len)
{
	u32 h = add_header ? QUESSA_INJ_HDR_LEN : 0;
	u32 l = h + skb->len;
	u8 *copy;

	copy = kzalloc(ALIGN(l, 16), GFP_ATOMIC);
	if (!copy) {
		atomic64_inc(&nic->failed_reallocated_inject_packets);
		net_err_ratelimited("quessa%d: %s: kmalloc failed\n",
				    nic->qd->index, "v2_common_h2d");
		return NULL;
	}
	atomic64_inc(&nic->reallocated_inject_packets);
	if (quessa_dbg(6))
		pr_info("%s: %s: data=%p\n", nic->name, "v2_common_h2d", copy);
	if (add_header)
		get_inject_header(copy, nic->channel, get_device_family(nic->pdev));
	skb_copy_bits(skb, 0, copy + h, skb->len);
	atomic64_inc(&nic->freed_inject_packets);
	dev_kfree_skb_any(skb);
	if (quessa_dbg(0))
		print_buffer("v2_common_h2d", "actual packet", nic, copy, l, false);
	*len = l;
	return copy;
}

/*
 * Writes the inject header into the frame's own headroom, in front of the
 * frame moved down to the next 8-byte boundary the ASIC can read from:
 * the frame is then sent as it is, with no copy to allocate.  A frame
 * that is not in one piece, or whose head cannot be made its own with the
 * room for this, is left unchanged (returns false) for the copy.
 */
static bool v2_push_inject_header(struct quessa_nic *nic, struct sk_buff *skb)
{
	unsigned int len = skb->len, mis;

	if (skb_is_nonlinear(skb) ||
	    skb_cow_head(skb, QUESSA_INJ_HDR_LEN + QUESSA_INJ_ALIGN - 1))
		return false;
	mis = (unsigned long)(skb->data - QUESSA_INJ_HDR_LEN) & (QUESSA_INJ_ALIGN - 1);
	if (mis) {
		skb_push(skb, mis);
		memmove(skb->data, skb->data + mis, len);
		skb_trim(skb, len);
	}
	get_inject_header(skb_push(skb, QUESSA_INJ_HDR_LEN), nic->channel,
			  get_device_family(nic->pdev));
	/*
	 * The sender's socket is charged no longer than for the copy it
	 * used to get: a held engine must not stall it on its send buffer.
	 */
	skb_orphan(skb);
	return true;
}

static void v2_tx_drop(struct quessa_nic *nic, struct sk_buff *skb, void *copy)
{
	stats_inc(nic, &nic->stats.tx_dropped, 1);
	if (copy) {
		kfree(copy);
		atomic64_inc(&nic->freed_reallocated_inject_packets);
	} else {
		dev_kfree_skb_any(skb);
		atomic64_inc(&nic->freed_inject_packets);
	}
}

/* Free inject descriptors no sender has claimed, under inj_lock. */
static int v2_inj_free(struct quessa_nic *nic)
{
	lockdep_assert_held(&nic->inj_lock);
	return get_desc_buffer_available_space(nic->write_ptr_inj_desc,
					       nic->read_ptr_inj_desc, 1) -
	       (int)nic->inj_claimed;
}

static void v2_inj_unclaim(struct quessa_nic *nic)
{
	unsigned long flags;

	spin_lock_irqsave(&nic->inj_lock, flags);
	nic->inj_claimed--;
	spin_unlock_irqrestore(&nic->inj_lock, flags);
}

netdev_tx_t v2_nic_tx(struct sk_buff *skb, struct net_device *ndev)
{
	struct quessa_nic *nic = netdev_priv(ndev);
	unsigned int idx;
	struct quessa_desc *d;
	void *copy = NULL, *data;
	bool stop = false, add_header, aligned;
	int space, inflight;
	unsigned long flags;
	dma_addr_t dma;
	u32 len = skb->len;

	if (!READ_ONCE(nic->active) || down_trylock(&nic->tx_sem)) {
		atomic64_inc(&nic->total_inject_packets);
		atomic64_inc(&nic->freed_inject_packets);
		dev_kfree_skb_any(skb);
		return NETDEV_TX_OK;
	}
	/*
	 * A descriptor is claimed, in the same step as the look at the free
	 * space, before the frame is touched: two senders cannot both count
	 * on the last one.  Without one the frame goes back to the queue as
	 * it came, and the queue stops until a completion frees descriptors.
	 */
	spin_lock_irqsave(&nic->inj_lock, flags);
	if (v2_inj_free(nic) <= 0) {
		spin_unlock_irqrestore(&nic->inj_lock, flags);
		up(&nic->tx_sem);
		if (quessa_dbg(6))
			pr_info("%s: %s: ring full, netif_stop\n", nic->name, __func__);
		quessa_stop_netif_queue(nic);
		/* a completion between the look and the stop found the queue running */
		if (quessa_inj_space(nic) > 0)
			quessa_wake_netif_queue(nic);
		return NETDEV_TX_BUSY;
	}
	nic->inj_claimed++;
	spin_unlock_irqrestore(&nic->inj_lock, flags);
	atomic64_inc(&nic->total_inject_packets);

	if (quessa_dbg(0))
		print_buffer(__func__, "orig packet", nic, skb->data, skb->len, false);
	add_header = !is_inject_packet(skb->data, skb_headlen(skb)) &&
		     !is_kvl_packet(skb->data, skb_headlen(skb)) &&
		     !nic->fe_mode && !nic->ylm_loopback;
	/* the ASIC reads from 8-byte aligned addresses, one piece per frame */
	aligned = IS_ALIGNED((unsigned long)skb->data, QUESSA_INJ_ALIGN) && !skb_is_nonlinear(skb);
	if (quessa_dbg(6))
		pr_info("%s: %s: need_to_add_inject_header=%d is_data_well_aligned=%d skb.data=%p\n",
			nic->name, "v2_common_h2d", add_header, aligned, skb->data);
	if (add_header && v2_push_inject_header(nic, skb)) {
		add_header = false;
		aligned = true;
		len = skb->len;
	}
	if (add_header || !aligned) {
		copy = v2_common_h2d(nic, skb, add_header, &len);
		if (!copy) {
			v2_inj_unclaim(nic);
			up(&nic->tx_sem);
			net_err_ratelimited("%s: %s: v2_common_h2d failed\n", nic->name,
					    __func__);
			atomic64_inc(&nic->freed_inject_packets);
			dev_kfree_skb_any(skb);
			stats_inc(nic, &nic->stats.tx_dropped, 1);
			return NETDEV_TX_OK;
		}
		skb = NULL;
	}
	data = copy ? copy : skb->data;
	/* the device reads it through its own mapping, never a bare address */
	dma = dma_map_single(dmadev(nic), data, len, DMA_TO_DEVICE);
	if (dma_mapping_error(dmadev(nic), dma)) {
		v2_inj_unclaim(nic);
		up(&nic->tx_sem);
		net_err_ratelimited("%s: %s: dma mapping failed\n", nic->name, __func__);
		v2_tx_drop(nic, skb, copy);
		return NETDEV_TX_OK;
	}

	/* the claimed descriptor is the one at the write pointer now */
	spin_lock_irqsave(&nic->inj_lock, flags);
	if (quessa_dbg(6))
		pr_info("%s: Entering\n", nic->name);
	nic->inj_claimed--;
	idx = nic->write_ptr_inj_desc & ~QUESSA_DESC_WRAP;
	nic->write_ptr_inj_desc = do_buffer_ptr_inc(nic, nic->write_ptr_inj_desc,
						    QUESSA_BUF_DESC, 1, 1);
	space = get_desc_buffer_available_space(nic->write_ptr_inj_desc,
						nic->read_ptr_inj_desc, 1);
	inflight = quessa_ring_ndesc() - space;
	if (space - (int)nic->inj_claimed <= 0) {
		net_warn_ratelimited("%s: %s: no more available space, write_ptr_inj_desc:%x , raw_desc_rd_ptr:%x\n",
				     nic->name, __func__, nic->write_ptr_inj_desc,
				     nic->read_ptr_inj_desc);
		stop = true;
	}
	nic->inj_buffer_list[idx].buf = copy ? copy : (void *)skb;
	nic->inj_buffer_list[idx].is_skb = !copy;
	nic->inj_buffer_list[idx].dma = dma;
	nic->inj_buffer_list[idx].dma_len = len;
	nic->inj_buffer_list[idx].dma_dir = DMA_TO_DEVICE;
	d = &nic->inj_ring[idx];
	memset(d, 0, sizeof(*d));
	d->addr = cpu_to_le64(dma);
	d->kind = V2_INJ_KIND;
	d->size_lo = len & 0xff;
	d->size_hi = (len >> 8) & 0x3f;
	if (quessa_dbg(0))
		print_descriptor(nic, __func__, d);
	mb();
	wr(nic, regs(nic)->inj_wr_pd_ptr, nic->write_ptr_inj_desc);
	spin_unlock_irqrestore(&nic->inj_lock, flags);
	up(&nic->tx_sem);
	if (stop)
		quessa_stop_netif_queue(nic);
	spin_lock_irqsave(&nic->stats_lock, flags);
	nic->stats.tx_packets++;
	nic->stats.tx_bytes += len;
	spin_unlock_irqrestore(&nic->stats_lock, flags);
	/*
	 * Finished frames are reaped in batches: reading the ASIC's inject
	 * pointer costs a bus read, and the poll reaps the rest.  Without
	 * polling, and with the ring full, transmit reaps every time.
	 */
	if (stop || inflight >= QUESSA_INJ_REAP || nic->poll_mode == QUESSA_POLL_NONE)
		v2_common_check_inj_pointer(nic);
	return NETDEV_TX_OK;
}

ssize_t v2_show_if(struct quessa_nic *nic, struct device_attribute *attr,
		   char *buf, int slot)
{
	const struct quessa_regs *r = regs(nic);
	unsigned int n = quessa_ring_ndesc(), bw = m_desc_buffer_size_bytes / 256, i;
	u32 w = get_ext_desc_write_pointer(nic);
	ssize_t len = 0;
	u8 mac[ETH_ALEN];

	u64_to_ether_addr(nic->mac_addr, mac);
	len += sysfs_emit_at(buf, len, "name=%s\n", nic->name);
	len += sysfs_emit_at(buf, len, "Slice=%d\n", nic->channel);
	len += sysfs_emit_at(buf, len, "%sActive\n", nic->active ? "" : "Not ");
	len += sysfs_emit_at(buf, len, "Netif queue %s\n", netif_queue_stopped(nic->ndev) ? "Stopped" : "Started");
	len += sysfs_emit_at(buf, len, "mac_addr=%pM\n", mac);
	len += sysfs_emit_at(buf, len, "Inject_queue_size=%lu\n", (unsigned long)n);
	len += sysfs_emit_at(buf, len, "\tinject_queue_available slots:%d\n",
			     get_desc_buffer_available_space(nic->write_ptr_inj_desc,
							     nic->read_ptr_inj_desc, 1));
	len += sysfs_emit_at(buf, len, "\ttotal_inject_packets=%lld # The number of packets sent from the kernel networking stack to quessa driver\n",
			     (long long)atomic64_read(&nic->total_inject_packets));
	len += sysfs_emit_at(buf, len, "\tfreed_inject_packets=%lld # The number of packets freed by driver after it is consumed by NPU or other error/invalid conditions\n",
			     (long long)atomic64_read(&nic->freed_inject_packets));
	len += sysfs_emit_at(buf, len, "\treallocated_inject_pakcets_by_driver=%lld # The number of packets allocated by driver due to skb misalignment or no inject headers\n",
			     (long long)atomic64_read(&nic->reallocated_inject_packets));
	len += sysfs_emit_at(buf, len, "\tfailed_reallocated_inject_packets=%lld # The number of packets failed to be reallocated by quessa driver\n",
			     (long long)atomic64_read(&nic->failed_reallocated_inject_packets));
	len += sysfs_emit_at(buf, len, "\tfreed_reallocated_inject_packets=%lld # The number of reallocated packets freed by quessa driver\n",
			     (long long)atomic64_read(&nic->freed_reallocated_inject_packets));
	len += sysfs_emit_at(buf, len, "\twrite_ptr_inj_desc=0x%x\n", nic->write_ptr_inj_desc);
	len += sysfs_emit_at(buf, len, "\tread_ptr_inj_desc=0x%x\n", nic->read_ptr_inj_desc);
	len += sysfs_emit_at(buf, len, "Punt_queue_size=%lu\n", (unsigned long)n);
	len += sysfs_emit_at(buf, len, "\tpunt_queue_available_packets=%d\n",
			     n - get_desc_buffer_available_space(w, nic->read_ptr_ext_desc, 1));
	len += sysfs_emit_at(buf, len, "\tpunt_queue_ready_skbs=%d\n",
			     n - get_desc_buffer_available_space(nic->alloc_ptr_ext_desc,
								 nic->read_ptr_ext_desc, 1));
	len += sysfs_emit_at(buf, len, "\ttotal_allocated_punt_packet=%lld # The number of packets allocated by driver for punting\n",
			     (long long)atomic64_read(&nic->total_allocated_punt_packet));
	len += sysfs_emit_at(buf, len, "\tfreed_punt_packets_by_driver=%lld # The number of packets freed by driver for punting due to bad punt packets or pending packets in teardown\n",
			     (long long)atomic64_read(&nic->freed_punt_packets_by_driver));
	len += sysfs_emit_at(buf, len, "\ttotal_successful_punt_packets=%lld #  The number of packets sent to kernel networking stack \n",
			     (long long)atomic64_read(&nic->total_successful_punt_packets));
	len += sysfs_emit_at(buf, len, "\tfailed_allocated_punt_packtes=%lld # The number of punt packets failed to be allocated\n",
			     (long long)atomic64_read(&nic->failed_allocated_punt_packtes));
	len += sysfs_emit_at(buf, len, "\talloc_ptr_ext_desc=0x%x\n", nic->alloc_ptr_ext_desc);
	len += sysfs_emit_at(buf, len, "\tread_ptr_ext_desc=0x%x\n", nic->read_ptr_ext_desc);
	len += sysfs_emit_at(buf, len, "\twrite_ptr_ext_desc=0x%x\n", w);
	len += sysfs_emit_at(buf, len, "%s\n", "Punt queue stats");
	len += sysfs_emit_at(buf, len, "\tpunt_min_packet=%lld # The minimum number of packets found in each punt polling iteration\n",
			     nic->punt_min_packet == S64_MAX ? 0LL : (long long)nic->punt_min_packet);
	len += sysfs_emit_at(buf, len, "\tpunt_max_packet=%lld # The maximum number of packets found in each punt polling iteration\n",
			     (long long)nic->punt_max_packet);
	len += sysfs_emit_at(buf, len, "\tpunt_total_packets=%lld # The total number of punted packets processed\n",
			     (long long)atomic64_read(&nic->punt_total_packets));
	len += sysfs_emit_at(buf, len, "\tpunt_total_polling_iterations=%lld # The total number of punt polling iterations\n",
			     (long long)atomic64_read(&nic->punt_total_polling_iterations));
	len += sysfs_emit_at(buf, len, "\tnumber of bins : %d\n", QUESSA_HIST_BINS);
	for (i = 0; i < QUESSA_HIST_BINS; i++)
		len += sysfs_emit_at(buf, len, "\t%d-%d:%lld\n", i * bw + 1, (i + 1) * bw,
				     nic->histogram ? (long long)atomic64_read(&nic->histogram[i]) : 0LL);
	len += sysfs_emit_at(buf, len, "%s=0x%x\n", "asic->ext_cfg_0", rd(nic, r->ext_cfg));
	len += sysfs_emit_at(buf, len, "%s=0x%x\n", "asic->sbif_ext_dma_pd_base_lsb_reg_0", rd(nic, r->ext_pd_base_lsb));
	len += sysfs_emit_at(buf, len, "%s=0x%x\n", "asic->sbif_ext_dma_pd_base_msb_reg_0", rd(nic, r->ext_pd_base_msb));
	len += sysfs_emit_at(buf, len, "%s=0x%x\n", "asic->sbif_ext_dma_pd_length_reg_0", rd(nic, r->ext_pd_length));
	len += sysfs_emit_at(buf, len, "%s=0x%x\n", "asic->sbif_ext_dma_allocated_pd_ptr_reg_0", rd(nic, r->ext_allocated_pd_ptr));
	len += sysfs_emit_at(buf, len, "%s=0x%x\n", "asic->sbif_ext_dma_drop_cnt_reg_0", rd(nic, r->ext_drop_cnt));
	len += sysfs_emit_at(buf, len, "%s=0x%x\n", "asic->inj_cfg_0", rd(nic, r->inj_cfg));
	len += sysfs_emit_at(buf, len, "%s=0x%x\n", "asic->sbif_inj_dma_pd_base_lsb_reg_0", rd(nic, r->inj_pd_base_lsb));
	len += sysfs_emit_at(buf, len, "%s=0x%x\n", "asic->sbif_inj_dma_pd_base_msb_reg_0", rd(nic, r->inj_pd_base_msb));
	len += sysfs_emit_at(buf, len, "%s=0x%x\n", "asic->sbif_inj_dma_pd_length_reg_0", rd(nic, r->inj_pd_length));
	len += sysfs_emit_at(buf, len, "%s=0x%x\n", "asic->inj_rd_pd_ptr_0", rd(nic, r->inj_rd_pd_ptr));
	len += sysfs_emit_at(buf, len, "%s=0x%x\n", "asic->inj_wr_pd_ptr_0", rd(nic, r->inj_wr_pd_ptr));
	return len;
}
