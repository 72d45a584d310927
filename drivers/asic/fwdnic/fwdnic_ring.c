// SPDX-License-Identifier: GPL-2.0
/*
 * Ring pointers and interface buffers shared by the DMA backends: pointer
 * advance and free space, reading the ASIC's pointers, the check for
 * impossible pointers, ring allocation, and the end of an interface's
 * buffers (wait for the ASIC to stop writing, free or retain the punt
 * ring, free what the buffer lists still hold).
 */
#include <linux/delay.h>
#include <linux/dma-mapping.h>
#include <linux/kmemleak.h>
#include <linux/skbuff.h>
#include <linux/slab.h>

#include "fwdnic.h"

#define TEARDOWN_READS		1000
#define TEARDOWN_STABLE		15

unsigned int quessa_ndesc(void)
{
	return m_desc_buffer_size_bytes / QUESSA_DESC_SIZE;
}

/*
 * Descriptors the ASIC may fill: with write-back the last 16-byte slot of
 * each ring holds the pointer the ASIC writes there, and is no descriptor.
 */
unsigned int quessa_ring_ndesc(void)
{
	return quessa_ndesc() - (m_use_write_back ? 1 : 0);
}

/* Bytes allocated for a ring (type 0) or a copy-mode data buffer (type 1). */
static u32 buf_size(int type)
{
	return type == QUESSA_BUF_DATA ?
	       quessa_data_alloc_size(m_desc_buffer_size_bytes) :
	       m_desc_buffer_size_bytes;
}

u32 do_buffer_ptr_inc(struct quessa_nic *nic, u32 ptr, int type, u32 inc,
		      int contig)
{
	u32 bytes = m_desc_buffer_size_bytes;
	u32 np;

	/* descriptor counts stop before the write-back slot too */
	if (inc == 1 && m_use_write_back)
		bytes -= QUESSA_DESC_SIZE;
	np = quessa_ptr_advance(ptr, type, inc, contig, bytes, m_use_write_back);

	if (quessa_dbg(6)) {
		pr_info("%s: %s: ptr=%x buf_type=%d increment=%d contig_wrap=%d\n",
			nic->name, __func__, ptr, type, inc, contig);
		pr_info("%s: %s: ptr=%x\n", nic->name, __func__, np);
	}
	return np;
}

int get_desc_buffer_available_space(u32 wr, u32 rd, int mult)
{
	return quessa_ring_space(wr, rd, mult, quessa_ring_ndesc());
}

/* The last 16-byte slot of a ring, where the ASIC writes its pointer. */
static u32 *ring_write_back_slot(struct quessa_desc *ring)
{
	return (u32 *)(ring + quessa_ndesc() - 1);
}

static u32 ring_write_back(struct quessa_desc *ring)
{
	return READ_ONCE(*ring_write_back_slot(ring));
}

u32 get_ext_desc_write_pointer(struct quessa_nic *nic)
{
	if (m_use_write_back)
		return ring_write_back(nic->ext_ring);
	return read_sbif_dma_register(nic->pdev, nic->qd->spec->r->ext_wr_pd_ptr,
				      nic->channel);
}

u32 get_inject_desc_read_pointer(struct quessa_nic *nic)
{
	if (m_use_write_back)
		return ring_write_back(nic->inj_ring);
	return read_sbif_dma_register(nic->pdev, nic->qd->spec->r->inj_rd_pd_ptr,
				      nic->channel);
}

/*
 * Before a new punt ring is programmed: take the lap the ASIC's punt write
 * pointer is on into the read pointer, so that both sides agree on it.
 * The lap comes from the register even with write-back, since the new
 * ring's write-back slot holds nothing the ASIC wrote; that slot then
 * starts as the read pointer ("nothing new") until the ASIC writes its
 * own pointer there.
 */
void quessa_ext_ring_take_lap(struct quessa_nic *nic)
{
	u32 w = read_sbif_dma_register(nic->pdev, nic->qd->spec->r->ext_wr_pd_ptr,
				       nic->channel);

	nic->read_ptr_ext_desc = (nic->read_ptr_ext_desc & ~QUESSA_DESC_WRAP) |
				 (w & QUESSA_DESC_WRAP);
	if (m_use_write_back)
		WRITE_ONCE(*ring_write_back_slot(nic->ext_ring), nic->read_ptr_ext_desc);
}

int check_and_handle_bad_DMA_ptrs(struct quessa_nic *nic, u32 ptr, u32 limit)
{
	if (ptr == QUESSA_BAD_PTR) {
		netdev_warn(nic->ndev, "%s: %s: PCI error detected - deactivating interface\n",
			    nic->name, __func__);
		WRITE_ONCE(nic->active, 0);
		return 1;
	}
	if ((ptr & ~QUESSA_DESC_WRAP) >= limit) {
		/* every poll would say it again */
		if (net_ratelimit())
			netdev_warn(nic->ndev, "%s: %s: Illegal DMA buffer ptr was read: %x\n",
				    nic->name, __func__, ptr);
		return 1;
	}
	return 0;
}

/* Free inject descriptors (copy mode's pointers count bytes). */
int quessa_inj_space(struct quessa_nic *nic)
{
	int unit = nic->qd->family == QUESSA_SOLENNE ? QUESSA_DESC_SIZE : 1;
	unsigned long flags;
	int space;

	spin_lock_irqsave(&nic->inj_lock, flags);
	space = get_desc_buffer_available_space(nic->write_ptr_inj_desc,
						nic->read_ptr_inj_desc, unit) / unit -
		(int)nic->inj_claimed;
	spin_unlock_irqrestore(&nic->inj_lock, flags);
	return space;
}

int single_interface_buffer_alloc(struct pci_dev *pdev, struct quessa_nic *nic,
				  int type, void **va, dma_addr_t *pa)
{
	u32 size = buf_size(type);
	void *p = dma_alloc_coherent(&pdev->dev, size, pa, GFP_KERNEL);

	if (!p) {
		netdev_err(nic->ndev, "%s: %s: dma_alloc_coherent failed\n",
			   nic->name, __func__);
		return -ENOMEM;
	}
	if ((unsigned long)p & 4095) {
		netdev_err(nic->ndev, "%s: %s: got unaligned address %p\n",
			   nic->name, __func__, p);
		dma_free_coherent(&pdev->dev, size, p, *pa);
		return -ENOMEM;
	}
	if (quessa_dbg(0))
		netdev_info(nic->ndev, "%s: %s: %p/%llx\n", nic->name, __func__, p,
			    (unsigned long long)*pa);
	*va = p;
	return 0;
}

void free_punt_inject_descriptor(struct pci_dev *pdev, struct quessa_buf_entry *e,
				 const char *name)
{
	if (!e->buf)
		return;
	if (quessa_dbg(6))
		pr_info("%s: %s: desc=%p is_skb=%d data=%p\n", name, __func__, e,
			e->is_skb, e->buf);
	if (e->dma_len && pdev)
		dma_unmap_single(&pdev->dev, e->dma, e->dma_len, e->dma_dir);
	e->dma_len = 0;
	if (e->is_skb)
		dev_kfree_skb_any(e->buf);
	else
		kfree(e->buf);
	e->buf = NULL;
	e->is_skb = 0;
}

void free_punt_pckt_buffer_if_required(struct quessa_nic *nic, unsigned int idx)
{
	if (nic->ext_skb_list)
		free_punt_inject_descriptor(nic->pdev, &nic->ext_skb_list[idx],
					    nic->name);
}

static void free_list(struct pci_dev *pdev, struct quessa_buf_entry *list,
		      const char *name, atomic64_t *skbs, atomic64_t *others)
{
	unsigned int i;

	for (i = 0; i < quessa_ndesc(); i++) {
		if (!list[i].buf)
			continue;
		if (list[i].is_skb && skbs)
			atomic64_inc(skbs);
		else if (!list[i].is_skb && others)
			atomic64_inc(others);
		free_punt_inject_descriptor(pdev, &list[i], name);
	}
	kfree(list);
}

/*
 * The ASIC may still write the punt ring and the buffers it hands out:
 * they leave the interface for the device's list of abandoned rings,
 * freed once bus mastering is off.  Without memory for the record they
 * stay allocated for good.
 */
static void abandon_punt_ring(struct quessa_nic *nic)
{
	struct quessa_abandoned *a = kzalloc(sizeof(*a), GFP_KERNEL);

	if (!a) {
		if (nic->ext_skb_list)
			kmemleak_not_leak(nic->ext_skb_list);
		return;
	}
	a->kept.ring = nic->ext_ring;
	a->kept.ring_pa = nic->ext_ring_pa;
	a->kept.list = nic->ext_skb_list;
	strscpy(a->kept.name, nic->name, sizeof(a->kept.name));
	a->data = nic->ext_data;
	a->data_pa = nic->ext_data_pa;
	lockdep_assert_held(&nic->qd->nics_mutexlock);
	list_add_tail(&a->node, &nic->qd->abandoned);
}

void quessa_free_abandoned(struct quessa_data *qd)
{
	struct quessa_abandoned *a, *n;

	mutex_lock(&qd->nics_mutexlock);
	list_for_each_entry_safe(a, n, &qd->abandoned, node) {
		free_old_dma_buffs_entry(qd->pdev, &a->kept);
		if (a->data)
			dma_free_coherent(&qd->pdev->dev, buf_size(QUESSA_BUF_DATA),
					  a->data, a->data_pa);
		list_del(&a->node);
		kfree(a);
	}
	mutex_unlock(&qd->nics_mutexlock);
}

void interface_buffers_free_advanced(struct pci_dev *pdev,
				     struct quessa_nic *nic, int keep_punt_ring)
{
	struct quessa_data *qd = nic->qd;
	struct quessa_retained *r = NULL;

	/*
	 * A punt ring the ASIC was given is kept, with its buffers, until
	 * the channel is programmed again or the device goes: the ASIC may
	 * still write it.  Until then the channel's older kept ring is what
	 * the ASIC points at, and stays; a ring it never saw is freed.
	 */
	if (qd->retained && nic->ext_ring_given)
		r = &qd->retained[nic->channel];
	/* before the ring, its buffers and its data buffer leave the nic */
	if (keep_punt_ring)
		abandon_punt_ring(nic);
	if (!keep_punt_ring && nic->ext_ring) {
		if (r) {
			free_old_dma_buffs_entry(pdev, r);
			r->ring = nic->ext_ring;
			r->ring_pa = nic->ext_ring_pa;
		} else {
			dma_free_coherent(&pdev->dev, m_desc_buffer_size_bytes,
					  nic->ext_ring, nic->ext_ring_pa);
		}
	}
	nic->ext_ring = NULL;
	nic->ext_ring_given = false;
	nic->ext_ring_pa = 0;
	nic->write_ptr_ext_desc = 0;
	nic->read_ptr_ext_desc = 0;

	if (nic->inj_ring)
		dma_free_coherent(&pdev->dev, m_desc_buffer_size_bytes,
				  nic->inj_ring, nic->inj_ring_pa);
	nic->inj_ring = NULL;
	nic->inj_ring_pa = 0;
	nic->write_ptr_inj_desc = 0;
	nic->read_ptr_inj_desc = 0;

	/* copy mode: the punt data buffer goes with the punt ring */
	if (!keep_punt_ring && nic->ext_data)
		dma_free_coherent(&pdev->dev, buf_size(QUESSA_BUF_DATA),
				  nic->ext_data, nic->ext_data_pa);
	nic->ext_data = NULL;
	nic->ext_data_pa = 0;
	if (nic->inj_data)
		dma_free_coherent(&pdev->dev, buf_size(QUESSA_BUF_DATA),
				  nic->inj_data, nic->inj_data_pa);
	nic->inj_data = NULL;
	nic->inj_data_pa = 0;
	nic->read_ptr_ext_data = 0;
	nic->write_ptr_inj_data = 0;
	nic->read_ptr_inj_data = 0;

	if (!keep_punt_ring && nic->ext_skb_list && !g_disable_skb_teardown) {
		if (r) {
			if (r->list)
				free_list(pdev, r->list, r->name, NULL, NULL);
			r->list = nic->ext_skb_list;
			strscpy(r->name, nic->name, sizeof(r->name));
		} else {
			free_list(pdev, nic->ext_skb_list, nic->name,
				  &nic->freed_punt_packets_by_driver,
				  &nic->freed_punt_packets_by_driver);
		}
	}
	nic->ext_skb_list = NULL;

	if (nic->inj_buffer_list)
		free_list(pdev, nic->inj_buffer_list, nic->name,
			  &nic->freed_inject_packets,
			  &nic->failed_reallocated_inject_packets);
	nic->inj_buffer_list = NULL;

	kfree(nic->histogram);
	nic->histogram = NULL;
}

void interface_buffers_free(struct pci_dev *pdev, struct quessa_nic *nic)
{
	interface_buffers_free_advanced(pdev, nic, 0);
}

/*
 * The ASIC may still be writing the punt ring: wait until its write
 * pointer has stayed the same for 15 readings 10 ms apart.  If it never
 * settles, the ring is left allocated (and forgotten) rather than freed
 * under the ASIC's writes.
 */
static void verify_no_asic_dma_access(struct pci_dev *pdev, struct quessa_nic *nic)
{
	u32 p0, prev, cur = 0;
	int i, stable = 0;

	/* without bus mastering the device reaches no memory: nothing to wait for */
	if (!nic->ext_ring || !pdev->is_busmaster) {
		interface_buffers_free_advanced(pdev, nic, 0);
		return;
	}
	p0 = prev = get_ext_desc_write_pointer(nic);
	for (i = 0; i < TEARDOWN_READS; i++) {
		usleep_range(10000, 10100);
		cur = get_ext_desc_write_pointer(nic);
		if (cur == prev) {
			if (++stable >= TEARDOWN_STABLE) {
				interface_buffers_free_advanced(pdev, nic, 0);
				return;
			}
		} else {
			stable = 0;
		}
		prev = cur;
	}
	netdev_err(nic->ndev, "%s: %s: Unexpected access from ASIC to EXT desc DMA buffer: Expected write ptr: %x, Current write ptr: %x, retries num = %d\n",
		   nic->name, __func__, p0, cur, TEARDOWN_READS);
	interface_buffers_free_advanced(pdev, nic, 1);
}

void interface_teardown(struct pci_dev *pdev, struct quessa_nic *nic, int flags)
{
	nic->qd->spec->deactivate_interface(nic);
	verify_no_asic_dma_access(pdev, nic);
}

void free_old_dma_buffs_entry(struct pci_dev *pdev, struct quessa_retained *r)
{
	if (r->ring)
		dma_free_coherent(&pdev->dev, m_desc_buffer_size_bytes, r->ring,
				  r->ring_pa);
	if (r->list)
		free_list(pdev, r->list, r->name, NULL, NULL);
	memset(r, 0, sizeof(*r));
}

void free_old_dma_buffs(struct quessa_data *qd)
{
	unsigned int i;

	if (!qd->retained)
		return;
	for (i = 0; i < qd->nnics; i++)
		free_old_dma_buffs_entry(qd->pdev, &qd->retained[i]);
	kfree(qd->retained);
	qd->retained = NULL;
}
