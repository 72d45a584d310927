// SPDX-License-Identifier: GPL-2.0
/*
 * Copy-mode DMA backend of the first family.  Per interface four
 * coherent buffers: the punt and inject descriptor rings, the punt data
 * buffer the ASIC writes packets into back to back (8-byte aligned, in
 * line format, wrapping at its end), and the inject data buffer of one
 * 10240-byte slot per inject descriptor.  Every packet is copied between
 * these buffers and socket buffers (fwdnic_pkt.c).
 *
 * Ring pointers are byte offsets with a wrap bit (0x10000 for the
 * descriptor rings, 0x80000000 for the data buffers).
 */
#include <linux/etherdevice.h>
#include <linux/skbuff.h>

#include "fwdnic.h"
#include "fwdnic_pkt.h"
#include "fwdnic_solenne.h"

#define DESC_SIZE_MASK	0x3fff

static u32 rd(struct quessa_nic *nic, u32 off)
{
	return read_sbif_dma_register(nic->pdev, off, nic->channel);
}

static void wr(struct quessa_nic *nic, u32 off, u32 val)
{
	write_sbif_dma_register(nic->pdev, off, nic->channel, val);
}

static u32 wb_len(void)
{
	return m_use_write_back ? QUESSA_DESC_SIZE : 0;
}

/* Ring and data lengths as given to the ASIC. */
static u32 ring_len(void)
{
	return m_desc_buffer_size_bytes - wb_len();
}

static u32 data_len(void)
{
	return quessa_data_buf_size(m_desc_buffer_size_bytes) - wb_len();
}

static u32 desc_size(const struct quessa_desc *d)
{
	return (d->size_lo | (d->size_hi << 8)) & DESC_SIZE_MASK;
}

static struct quessa_desc *desc_at(struct quessa_desc *ring, u32 ptr)
{
	return ring + (ptr & ~QUESSA_DESC_WRAP) / QUESSA_DESC_SIZE;
}

static void count(struct quessa_nic *nic, u64 *ctr)
{
	unsigned long flags;

	spin_lock_irqsave(&nic->stats_lock, flags);
	(*ctr)++;
	spin_unlock_irqrestore(&nic->stats_lock, flags);
}

int solenne_interface_init(struct quessa_nic *nic)
{
	struct pci_dev *pdev = nic->pdev;
	void *va[4] = { };
	dma_addr_t pa[4] = { };
	int ret, i;
	u32 cfg;

	ret = quessa_poll_setup(nic);
	if (ret)
		return ret;

	for (i = 0; i < 4; i++) {
		ret = single_interface_buffer_alloc(pdev, nic,
						    i < 2 ? QUESSA_BUF_DESC : QUESSA_BUF_DATA,
						    &va[i], &pa[i]);
		if (ret)
			break;
	}
	nic->ext_ring = va[0];
	nic->ext_ring_pa = pa[0];
	nic->inj_ring = va[1];
	nic->inj_ring_pa = pa[1];
	nic->ext_data = va[2];
	nic->ext_data_pa = pa[2];
	nic->inj_data = va[3];
	nic->inj_data_pa = pa[3];
	if (ret) {
		interface_teardown(pdev, nic, 0);
		return ret;
	}
	nic->write_ptr_ext_desc = 0;
	nic->read_ptr_ext_desc = 0;
	nic->read_ptr_ext_data = 0;
	nic->write_ptr_inj_desc = 0;
	nic->read_ptr_inj_desc = 0;
	nic->write_ptr_inj_data = 0;
	nic->read_ptr_inj_data = 0;

	wr(nic, SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_PD_BASE_LSB_REG_0, lower_32_bits(pa[0]));
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_PD_BASE_MSB_REG_0, upper_32_bits(pa[0]));
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_PD_LENGTH_REG_0, ring_len());
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_PD_PTR_REG_0, 0);
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_DATA_BASE_LSB_REG_0, lower_32_bits(pa[2]));
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_DATA_BASE_MSB_REG_0, upper_32_bits(pa[2]));
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_DATA_LENGTH_REG_0, data_len());
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_RD_DATA_PTR_REG_0, 0);
	cfg = rd(nic, SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_CFG_REG_0) & SOLENNE_EXT_CFG_KEEP;
	if (m_flow_control)
		cfg |= SOLENNE_EXT_CFG_FLOW;
	if (m_remote)
		cfg |= SOLENNE_EXT_CFG_REMOTE;
	if (m_use_write_back)
		cfg |= SOLENNE_EXT_CFG_WRITE_BACK;
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_CFG_REG_0, cfg);
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_PD_BASE_LSB_REG_0, lower_32_bits(pa[1]));
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_PD_BASE_MSB_REG_0, upper_32_bits(pa[1]));
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_PD_LENGTH_REG_0, ring_len());
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_WR_PD_PTR_REG_0, 0);
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_CFG_REG_0,
	   (m_remote ? SOLENNE_INJ_CFG_REMOTE : 0) |
	   (m_use_write_back ? SOLENNE_INJ_CFG_WRITE_BACK : 0));
	return 0;
}

void solenne_activate_interface(struct quessa_nic *nic)
{
	if (nic->active)
		return;
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_CFG_REG_0,
	   rd(nic, SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_CFG_REG_0) | SOLENNE_EXT_CFG_ENABLE);
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_CFG_REG_0,
	   rd(nic, SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_CFG_REG_0) | SOLENNE_INJ_CFG_ENABLE);
	quessa_nic_activated(nic);
}

void solenne_deactivate_interface(struct quessa_nic *nic)
{
	if (!nic->active)
		return;
	WRITE_ONCE(nic->active, 0);
	if (quessa_dbg(6))
		pr_info("%s: %s: netif_stop\n", nic->name, __func__);
	quessa_stop_netif_queue(nic);
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_CFG_REG_0,
	   rd(nic, SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_CFG_REG_0) & ~SOLENNE_EXT_CFG_ENABLE);
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_CFG_REG_0,
	   rd(nic, SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_CFG_REG_0) & ~SOLENNE_INJ_CFG_ENABLE);
	netdev_info(nic->ndev, "%s: de-activated\n", nic->name);
}

/* A punt descriptor the ASIC has not written yet. */
static bool desc_unwritten(const struct quessa_desc *d)
{
	const u8 *b = (const u8 *)d;

	return !le64_to_cpu(d->addr) || !memchr_inv(b + 8, 0, 8);
}

struct sk_buff *solenne_get_ext_skb(struct quessa_nic *nic,
				    struct quessa_desc *desc)
{
	u64 a = le64_to_cpu(desc->addr);
	u32 len = desc_size(desc), dlen = data_len();
	u64 off = a - nic->ext_data_pa;
	int w = m_add_wrapper_header ? QUESSA_DUMMY_VLAN_LEN : 0;
	struct sk_buff *skb;
	u32 first;
	int r;

	if (a < nic->ext_data_pa || off >= dlen) {
		net_err_ratelimited("%s: %s: invalid data address. desc=%p size_err=%llx phys_addr=%llx buffer=%llx offset=%llx DATA_BUFFER_SIZE_BYTES=%x\n",
				    nic->name, __func__, desc,
				    (unsigned long long)((desc->size_hi << 8) | desc->size_lo),
				    a, (unsigned long long)nic->ext_data_pa,
				    (unsigned long long)off, dlen);
		count(nic, &nic->stats.rx_errors);
		return NULL;
	}
	first = min_t(u32, len, dlen - off);
	if (quessa_dbg(0)) {
		pr_info("%s: %s: desc.phys_addr=%llx desc.size_err=%llx\n", nic->name,
			__func__, a, (unsigned long long)((desc->size_hi << 8) | desc->size_lo));
		pr_info("%s: %s: is_wrap_around=%d\n", nic->name, __func__, first < len);
		print_buffer(__func__, "orig packet", nic, nic->ext_data + off, first, false);
	}
	/* the copies write whole lines: room for the last one and the wrapper */
	skb = netdev_alloc_skb(nic->ndev, ALIGN(len, QUESSA_LINE) + QUESSA_LINE + w);
	if (!skb) {
		net_err_ratelimited("%s: %s: dev_alloc_skb failed\n", nic->name, __func__);
		count(nic, &nic->stats.rx_dropped);
		return NULL;
	}
	if (first < len)
		r = copy_packet_d2h_with_wrap_around(skb->data, nic->ext_data + off, first,
						     nic->ext_data, len - first, w);
	else
		r = copy_packet_d2h(skb->data, nic->ext_data + off, len, w);
	if (r < 0) {
		dev_kfree_skb_any(skb);
		count(nic, &nic->stats.rx_errors);
		net_err_ratelimited("%s: %s: copy_packet_d2h failed %d. desc=%p phys_addr=%llx offset=%llu size=%u desc_size=%u rx_packets=%llu rx_errors=%llu\n",
				    nic->name, __func__, r, desc, a,
				    (unsigned long long)off, len, len,
				    (unsigned long long)nic->stats.rx_packets,
				    (unsigned long long)nic->stats.rx_errors);
		if (net_ratelimit())
			print_buffer(__func__, "failing packet", nic, nic->ext_data + off,
				     first, true);
		return NULL;
	}
	skb_put(skb, r);
	skb->dev = nic->ndev;
	skb->ip_summed = CHECKSUM_UNNECESSARY;
	if (quessa_dbg(0))
		print_buffer(__func__, "actual packet", nic, skb->data, skb->len, false);
	return skb;
}

void solenne_check_ext_pointers(struct quessa_nic *nic)
{
	u32 w = get_ext_desc_write_pointer(nic);

	if (w == nic->write_ptr_ext_desc)
		return;
	if (check_and_handle_bad_DMA_ptrs(nic, w, ring_len()))
		return;
	while (nic->read_ptr_ext_desc != w) {
		struct quessa_desc *d = desc_at(nic->ext_ring, nic->read_ptr_ext_desc);
		u32 s;

		if (quessa_dbg(0))
			print_descriptor(nic, __func__, d);
		if (desc_unwritten(d))
			break;	/* the next poll resumes here */
		s = desc_size(d);
		if (d->size_hi & SOLENNE_ERR_BIT) {
			net_err_ratelimited("%s: %s: error bit is set\n", nic->name, __func__);
			count(nic, &nic->stats.rx_errors);
		} else {
			quessa_nic_rx(nic, d, s);
		}
		nic->read_ptr_ext_desc = do_buffer_ptr_inc(nic, nic->read_ptr_ext_desc,
							   QUESSA_BUF_DESC, QUESSA_DESC_SIZE, 1);
		if (s)
			nic->read_ptr_ext_data = do_buffer_ptr_inc(nic, nic->read_ptr_ext_data,
								   QUESSA_BUF_DATA,
								   ALIGN(s, 8), 1);
		memset(d, 0, sizeof(*d));
		nic->write_ptr_ext_desc = do_buffer_ptr_inc(nic, nic->write_ptr_ext_desc,
							    QUESSA_BUF_DESC,
							    QUESSA_DESC_SIZE, 1);
	}
	mb();
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_RD_DATA_PTR_REG_0, nic->read_ptr_ext_data);
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_PD_PTR_REG_0, nic->read_ptr_ext_desc);
}

void solenne_check_inj_pointer(struct quessa_nic *nic)
{
	unsigned long flags;
	u32 r, idx;

	spin_lock_irqsave(&nic->inj_lock, flags);
	r = get_inject_desc_read_pointer(nic);
	if (r == nic->read_ptr_inj_desc) {
		spin_unlock_irqrestore(&nic->inj_lock, flags);
		return;
	}
	/*
	 * A pointer that is no ring position is never taken as the read
	 * pointer: the free-space count of transmit relies on it.
	 */
	if (check_and_handle_bad_DMA_ptrs(nic, r, ring_len())) {
		spin_unlock_irqrestore(&nic->inj_lock, flags);
		return;
	}
	nic->read_ptr_inj_desc = r;
	idx = (r & ~QUESSA_DESC_WRAP) / QUESSA_DESC_SIZE;
	nic->read_ptr_inj_data = ((r & QUESSA_DESC_WRAP) ? QUESSA_DATA_WRAP : 0) |
				 (idx * SOLENNE_SLOT);
	spin_unlock_irqrestore(&nic->inj_lock, flags);
	quessa_wake_netif_queue(nic);
}

netdev_tx_t solenne_nic_tx(struct sk_buff *skb, struct net_device *ndev)
{
	struct quessa_nic *nic = netdev_priv(ndev);
	struct quessa_desc *d;
	unsigned long flags;
	u32 len = skb->len, slot;
	u8 buf[QUESSA_H2D_HEAD];
	const u8 *head;
	bool stop = false;
	int dlen;

	/* a frame in pieces is copied piece by piece: only its head is read here */
	head = skb_header_pointer(skb, 0, min_t(u32, len, QUESSA_H2D_HEAD), buf);
	if (!head || copy_packet_h2d_check(head, len) < 0) {
		net_err_ratelimited("%s: %s: copy_packet_h2d failed\n", nic->name, __func__);
		goto err;
	}
	/*
	 * Claim, fill and publish under one lock: a descriptor published
	 * by the write pointer must be complete, whichever CPU claimed the
	 * ones before it.
	 */
	spin_lock_irqsave(&nic->inj_lock, flags);
	if (get_desc_buffer_available_space(nic->write_ptr_inj_desc,
					    nic->read_ptr_inj_desc, QUESSA_DESC_SIZE) <= 0) {
		spin_unlock_irqrestore(&nic->inj_lock, flags);
		/*
		 * Another sender took the last slot: the frame, untouched, goes
		 * back to the queue, which stops until a completion.
		 */
		quessa_stop_netif_queue(nic);
		if (quessa_inj_space(nic) > 0)
			quessa_wake_netif_queue(nic);
		return NETDEV_TX_BUSY;
	}
	d = desc_at(nic->inj_ring, nic->write_ptr_inj_desc);
	slot = nic->write_ptr_inj_data & ~QUESSA_DATA_WRAP;
	nic->write_ptr_inj_desc = do_buffer_ptr_inc(nic, nic->write_ptr_inj_desc,
						    QUESSA_BUF_DESC, QUESSA_DESC_SIZE, 1);
	nic->write_ptr_inj_data = do_buffer_ptr_inc(nic, nic->write_ptr_inj_data,
						    QUESSA_BUF_DATA, SOLENNE_SLOT, 0);
	if (get_desc_buffer_available_space(nic->write_ptr_inj_desc,
					    nic->read_ptr_inj_desc, QUESSA_DESC_SIZE) <= 0)
		stop = true;

	dlen = copy_skb_h2d(nic->inj_data + slot, skb, nic->channel);
	if (quessa_dbg(0))
		print_buffer(__func__, "actual packet", nic, nic->inj_data + slot, dlen, false);
	memset(d, 0, sizeof(*d));
	d->size_lo = dlen & 0xff;
	d->size_hi = ((dlen >> 8) & 0x3f) | SOLENNE_INJ_BIT;
	d->addr = cpu_to_le64(nic->inj_data_pa + slot);
	if (quessa_dbg(0))
		print_descriptor(nic, __func__, d);
	mb();
	wr(nic, SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_WR_PD_PTR_REG_0, nic->write_ptr_inj_desc);
	spin_unlock_irqrestore(&nic->inj_lock, flags);
	if (stop) {
		if (quessa_dbg(6))
			pr_info("%s: %s: netif_stop\n", nic->name, __func__);
		quessa_stop_netif_queue(nic);
	}

	spin_lock_irqsave(&nic->stats_lock, flags);
	nic->stats.tx_packets++;
	nic->stats.tx_bytes += len;
	spin_unlock_irqrestore(&nic->stats_lock, flags);
	dev_kfree_skb_any(skb);
	solenne_check_inj_pointer(nic);
	return NETDEV_TX_OK;

err:
	count(nic, &nic->stats.tx_errors);
	dev_kfree_skb_any(skb);
	return NETDEV_TX_OK;
}

ssize_t solenne_show_if(struct quessa_nic *nic, struct device_attribute *attr,
			char *buf, int slot)
{
	static const struct { const char *name; u32 off; } regs[] = {
#define R(x) { #x, x }
		R(SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_CFG_REG_0),
		R(SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_DATA_BASE_LSB_REG_0),
		R(SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_DATA_BASE_MSB_REG_0),
		R(SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_DATA_LENGTH_REG_0),
		R(SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_PD_BASE_LSB_REG_0),
		R(SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_PD_BASE_MSB_REG_0),
		R(SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_PD_LENGTH_REG_0),
		R(SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_RD_DATA_PTR_REG_0),
		R(SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_WR_DATA_PTR_REG_0),
		R(SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_PD_PTR_REG_0),
		R(SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_WR_PD_PTR_REG_0),
		R(SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_CFG_REG_0),
		R(SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_PD_BASE_LSB_REG_0),
		R(SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_PD_BASE_MSB_REG_0),
		R(SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_PD_LENGTH_REG_0),
		R(SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_RD_PD_PTR_REG_0),
		R(SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_WR_PD_PTR_REG_0),
#undef R
	};
	ssize_t len = 0;
	u8 mac[ETH_ALEN];
	int i;

	u64_to_ether_addr(nic->mac_addr, mac);
	len += sysfs_emit_at(buf, len, "name=%s\n", nic->name);
	len += sysfs_emit_at(buf, len, "%sActive\n", nic->active ? "" : "Not ");
	len += sysfs_emit_at(buf, len, "Netif queue %s\n", netif_queue_stopped(nic->ndev) ? "Stopped" : "Started");
	len += sysfs_emit_at(buf, len, "mac_addr=%pM\n", mac);
	len += sysfs_emit_at(buf, len, "write_ptr EXT_DATA=N/A\tEXT_DESC=%x\tINJ_DATA=%x\tINJ_DESC=%x\n",
			     nic->write_ptr_ext_desc, nic->write_ptr_inj_data, nic->write_ptr_inj_desc);
	len += sysfs_emit_at(buf, len, "read_ptr  EXT_DATA=%x\tEXT_DESC=%x\tINJ_DATA=%x\tINJ_DESC=%x\n",
			     nic->read_ptr_ext_data, nic->read_ptr_ext_desc, nic->read_ptr_inj_data,
			     nic->read_ptr_inj_desc);
	for (i = 0; i < ARRAY_SIZE(regs); i++)
		len += sysfs_emit_at(buf, len, "%s=%x\n", regs[i].name, rd(nic, regs[i].off));
	return len;
}
