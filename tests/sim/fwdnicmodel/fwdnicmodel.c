// SPDX-License-Identifier: GPL-2.0
/*
 * The forwarding ASIC's DMA engine as a model of the simulated board: it
 * fills punt descriptors at its write pointer (into the buffers the
 * driver hands it, up to the driver's allocation pointer), drains inject
 * descriptors from a work item of its own after the driver moves its
 * inject write pointer (as a device would, asynchronously), keeps both
 * pointers in the ASIC's registers with their wrap bit, and produces on
 * request the faults a driver must survive.  It also calls a bound
 * driver's PCIe error-recovery callbacks and the panic notifiers.
 * Control files in /sys/kernel/debug/fwdnicmodel/ (tests/sim/README.md).
 */
#include <linux/crc32.h>
#include <linux/debugfs.h>
#include <linux/delay.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/notifier.h>
#include <linux/panic_notifier.h>
#include <linux/pci.h>
#include <linux/rculist.h>
#include <linux/sched/signal.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/uaccess.h>
#include <linux/workqueue.h>
#include <asm/unaligned.h>

#include "simboard.h"
#include "fwdnicmodel_regs.h"

#define FM_LOG		64	/* injected packets kept */
#define FM_LOG_BYTES	64	/* bytes kept of each */
#define FM_NAME		32

struct fm_chan {
	bool hold;		/* inject descriptors wait for "drain" */
	bool moving;		/* the punt write pointer never settles */
	u32 punted, dropped, injected;
	u32 punt_laps, inject_laps;	/* times a pointer passed the ring's end */
	u32 drains;		/* inject drains that found descriptors */
	u32 full_waits;		/* bursts that found no room and waited */
};

/* The registers that program one ring, and the engine's pointer in it. */
struct fm_ring {
	u32 setup[6];		/* base and length registers (0: none) */
	u32 ptr;		/* the engine's descriptor pointer */
	u32 data_ptr;		/* copy mode: its data write pointer */
	u32 keep;		/* bits of the pointer a restart keeps */
};

struct fm_dev {
	struct list_head node;			/* fm_devs, RCU */
	char name[FM_NAME];
	const struct fm_family *fam;
	const struct fm_zc_regs *r;		/* zero-copy families */
	int bar;
	struct fm_chan ch[FM_MAX_CH];
	struct fm_ring rings[2];		/* punt, inject */
	u32 resets[8];				/* last writes to the reset register */
	unsigned int nresets;
	struct delayed_work move_work;
	/*
	 * Inject drains run here, as the device's own engine would, never
	 * inside the driver's register write (and its locks).
	 */
	struct work_struct drain_work;
	unsigned long drain_pending;		/* channel bits */
	struct fm_dev *dead_next;		/* module exit */
};

struct fm_log_entry {
	char name[FM_NAME];
	int ch;
	u32 len;
	u32 crc;		/* of the whole packet */
	u8 data[FM_LOG_BYTES];
};

static LIST_HEAD(fm_devs);
static DEFINE_MUTEX(fm_mutex);		/* attach, detach */
static DEFINE_SPINLOCK(fm_lock);	/* channel state, the log */
static DEFINE_SPINLOCK(fm_drain_lock);	/* one inject drain at a time; process context */
static DEFINE_SPINLOCK(fm_unit_lock);	/* copy mode: the punt unit being built */
static DECLARE_WAIT_QUEUE_HEAD(fm_injected_wq);	/* "wait": a packet went */
static struct fm_log_entry fm_log[FM_LOG];
/* writes of "scribble": landed, refused (no bus mastering), stray (freed memory) */
static atomic_t fm_scribbled[3];
static unsigned int fm_log_head, fm_log_count;
static struct dentry *fm_dir;
static struct workqueue_struct *fm_wq;	/* the engines' inject drains */

/*
 * The register set a channel uses: with no stride between channels (the
 * seventh family) every channel is the one engine, counted as channel 0.
 */
static int fm_engine(const struct fm_dev *fd, int ch)
{
	return fd->fam->stride ? ch : 0;
}

static u32 reg(struct simboard_dev *sd, struct fm_dev *fd, u32 off, int ch)
{
	return simboard_bar_read32(sd, fd->bar, off + fd->fam->stride * ch);
}

static void reg_set(struct simboard_dev *sd, struct fm_dev *fd, u32 off, int ch,
		    u32 v)
{
	simboard_bar_write32(sd, fd->bar, off + fd->fam->stride * ch, v);
}

/* All the bits of @mask are set in @v (some enables are two bits). */
static bool on(u32 v, u32 mask)
{
	return mask && (v & mask) == mask;
}

/* Position of a descriptor pointer on a lap of two rings. */
static u32 lap_pos(u32 p, u32 n)
{
	return (p & ~FM_DESC_WRAP) + ((p & FM_DESC_WRAP) ? n : 0);
}

/* The next descriptor; *@laps counts the passes over the ring's end. */
static u32 advance(u32 p, u32 n, u32 *laps)
{
	u32 idx = (p & ~FM_DESC_WRAP) + 1;

	if (idx < n)
		return (p & FM_DESC_WRAP) | idx;
	(*laps)++;
	return (p & FM_DESC_WRAP) ^ FM_DESC_WRAP;
}

/* A ring base: bits 31..12 in the low register, 63..32 in the high one. */
static u64 ring_base(struct simboard_dev *sd, struct fm_dev *fd, u32 lsb, u32 msb,
		     int ch)
{
	return ((u64)reg(sd, fd, lsb, ch) << 12) | ((u64)reg(sd, fd, msb, ch) << 32);
}

static u32 desc_size(const struct fm_desc *d)
{
	return (d->size_lo | (d->size_hi << 8)) & FM_SIZE_BITS;
}

/* ---- inject: drain descriptors from the read pointer to the write pointer ---- */

/* Whole packets read by the engine, under fm_drain_lock. */
static u8 fm_pkt[FM_SIZE_BITS + 1];	/* the largest size a descriptor holds */

static void fm_log_packet(struct fm_dev *fd, int ch, const u8 *data, u32 len,
			  bool ok)
{
	struct fm_log_entry *e;
	unsigned long flags;

	spin_lock_irqsave(&fm_lock, flags);
	e = &fm_log[fm_log_head];
	fm_log_head = (fm_log_head + 1) % FM_LOG;
	if (fm_log_count < FM_LOG)
		fm_log_count++;
	strscpy(e->name, fd->name, sizeof(e->name));
	e->ch = ch;
	e->len = ok ? len : 0;
	memset(e->data, 0, sizeof(e->data));
	if (ok)
		memcpy(e->data, data, min_t(u32, len, FM_LOG_BYTES));
	e->crc = ok ? ~crc32_le(~0, data, len) : 0;
	fd->ch[ch].injected++;
	spin_unlock_irqrestore(&fm_lock, flags);
	if (wq_has_sleeper(&fm_injected_wq))
		wake_up(&fm_injected_wq);
}

/*
 * Zero copy: each descriptor (byte 10 = 3) points at a whole packet; a
 * descriptor of another kind or size 0 is logged as an empty packet.
 */
static void fm_drain(struct simboard_dev *sd, struct fm_dev *fd, int ch)
{
	const struct fm_zc_regs *r = fd->r;
	u32 n = reg(sd, fd, r->inj_pd_length, ch);
	u64 base = ring_base(sd, fd, r->inj_pd_base_lsb, r->inj_pd_base_msb, ch);
	u32 rp = reg(sd, fd, r->inj_rd_pd_ptr, ch);
	u32 wp = reg(sd, fd, r->inj_wr_pd_ptr, ch);
	u32 cfg = reg(sd, fd, r->inj_cfg, ch);

	lockdep_assert_held(&fm_drain_lock);
	if (!n || n > 4096 || (wp & ~FM_DESC_WRAP) >= n ||
	    (rp & ~FM_DESC_WRAP) >= n || !on(cfg, r->inj_enable))
		return;
	if (rp != wp)
		fd->ch[fm_engine(fd, ch)].drains++;
	while (rp != wp) {
		struct fm_desc d;
		bool ok;
		u32 len;

		if (simboard_dma_read(sd, base + (rp & ~FM_DESC_WRAP) * FM_DESC_BYTES,
				      &d, sizeof(d)))
			break;
		len = desc_size(&d);
		ok = len && d.kind == 3 &&
		     !simboard_dma_read(sd, le64_to_cpu(d.addr), fm_pkt, len);
		fm_log_packet(fd, fm_engine(fd, ch), fm_pkt, len, ok);
		rp = advance(rp, n, &fd->ch[fm_engine(fd, ch)].inject_laps);
	}
	reg_set(sd, fd, r->inj_rd_pd_ptr, ch, rp);
	/* write-back: the pointer also goes into the slot after the ring */
	if (on(cfg, r->inj_write_back))
		simboard_dma_write(sd, base + n * FM_DESC_BYTES, &rp, sizeof(rp));
}

static void fm_copy_drain(struct simboard_dev *sd, struct fm_dev *fd, int ch);

static void fm_drain_one(struct simboard_dev *sd, struct fm_dev *fd, int ch)
{
	spin_lock(&fm_drain_lock);
	if (fd->fam->copy_mode)
		fm_copy_drain(sd, fd, ch);
	else
		fm_drain(sd, fd, ch);
	spin_unlock(&fm_drain_lock);
}

/* The engine's own context: drain every channel whose write pointer moved. */
static void fm_drain_work(struct work_struct *work)
{
	struct fm_dev *fd = container_of(work, struct fm_dev, drain_work);
	struct simboard_dev *sd;
	int ch;

	rcu_read_lock();
	sd = simboard_lookup(fd->name);
	for (ch = 0; sd && ch < fd->fam->nics; ch++) {
		if (!test_and_clear_bit(ch, &fd->drain_pending) ||
		    READ_ONCE(fd->ch[ch].hold))
			continue;
		fm_drain_one(sd, fd, ch);
	}
	rcu_read_unlock();
}

/* The register the host writes to hand the engine inject descriptors. */
static u32 fm_inj_doorbell(const struct fm_dev *fd)
{
	return fd->fam->copy_mode ? SOL_INJ_WR_PD_PTR : fd->r->inj_wr_pd_ptr;
}

/* The channel whose register @reg lies at BAR offset @off, or -1. */
static int fm_reg_chan(const struct fm_dev *fd, u32 reg, u64 off)
{
	u32 stride = fd->fam->stride;

	if (!reg || off < reg)
		return -1;
	if (!stride)
		return off == reg ? 0 : -1;
	if ((off - reg) % stride || (off - reg) / stride >= fd->fam->nics)
		return -1;
	return (off - reg) / stride;
}

/*
 * Programming a ring (its base or its length) restarts the engine at the
 * ring's first descriptor.  The zero-copy punt write pointer keeps its
 * lap bit, which the driver reads before it programs a ring so that both
 * sides agree on the lap; the other pointers start again from 0, as the
 * driver's own do.  Returns false, writing nothing, for another register.
 */
static bool fm_ring_write(struct simboard_dev *sd, struct fm_dev *fd, u64 off,
			  u32 val)
{
	const struct fm_ring *rg;
	int i, ch;

	for (rg = fd->rings; rg < fd->rings + ARRAY_SIZE(fd->rings); rg++) {
		for (i = 0; i < ARRAY_SIZE(rg->setup); i++) {
			ch = fm_reg_chan(fd, rg->setup[i], off);
			if (ch < 0)
				continue;
			simboard_bar_write32(sd, fd->bar, off, val);
			reg_set(sd, fd, rg->ptr, ch, reg(sd, fd, rg->ptr, ch) & rg->keep);
			if (rg->data_ptr)
				reg_set(sd, fd, rg->data_ptr, ch, 0);
			return true;
		}
	}
	return false;
}

/* The punt and the inject ring of a family, as fm_ring_write() sees them. */
static void fm_rings_init(struct fm_dev *fd)
{
	const struct fm_zc_regs *r = fd->r;
	struct fm_ring zc[] = {
		{ { r->ext_pd_base_lsb, r->ext_pd_base_msb, r->ext_pd_length },
		  r->ext_wr_pd_ptr, 0, FM_DESC_WRAP },
		{ { r->inj_pd_base_lsb, r->inj_pd_base_msb, r->inj_pd_length },
		  r->inj_rd_pd_ptr, 0, 0 },
	}, copy[] = {
		{ { SOL_EXT_PD_BASE_LSB, SOL_EXT_PD_BASE_MSB, SOL_EXT_PD_LENGTH,
		    SOL_EXT_DATA_BASE_LSB, SOL_EXT_DATA_BASE_MSB, SOL_EXT_DATA_LENGTH },
		  SOL_EXT_WR_PD_PTR, SOL_EXT_WR_DATA_PTR, 0 },
		{ { SOL_INJ_PD_BASE_LSB, SOL_INJ_PD_BASE_MSB, SOL_INJ_PD_LENGTH },
		  SOL_INJ_RD_PD_PTR, 0, 0 },
	};

	BUILD_BUG_ON(sizeof(zc) != sizeof(fd->rings) || sizeof(copy) != sizeof(fd->rings));
	memcpy(fd->rings, fd->fam->copy_mode ? copy : zc, sizeof(fd->rings));
}

static bool fm_mmio_write(struct simboard_dev *sd, int bar, u64 off, u32 val,
			  void *priv)
{
	struct fm_dev *fd = priv;
	unsigned long flags;
	int ch;

	if (bar != fd->bar)
		return false;
	if (off == fd->fam->reset_reg) {
		spin_lock_irqsave(&fm_lock, flags);
		fd->resets[fd->nresets++ % ARRAY_SIZE(fd->resets)] = val;
		spin_unlock_irqrestore(&fm_lock, flags);
		return false;
	}
	ch = fm_reg_chan(fd, fm_inj_doorbell(fd), off);
	if (ch >= 0) {
		simboard_bar_write32(sd, bar, off, val);
		set_bit(ch, &fd->drain_pending);
		/* beside the CPU that rang, where there is another one */
		queue_work(fm_wq, &fd->drain_work);
		return true;
	}
	return fm_ring_write(sd, fd, off, val);
}

static const struct simboard_model_ops fm_ops = {
	.mmio_write = fm_mmio_write,
};

/* ---- punt ---- */

struct fm_punt {
	int ch;
	bool err;
	bool half;		/* copy mode: line header of 8 bytes */
	u16 port;		/* copy mode: destination system port */
	int size;		/* -1: the packet's length */
	bool wait;		/* no room: -ENOSPC, not a drop (flow control) */
	u32 len;
	u8 *data;
};

static void fm_count_drop(struct simboard_dev *sd, struct fm_dev *fd, int ch)
{
	fd->ch[fm_engine(fd, ch)].dropped++;
	if (!fd->fam->copy_mode && fd->r->ext_drop_cnt)
		reg_set(sd, fd, fd->r->ext_drop_cnt, ch,
			reg(sd, fd, fd->r->ext_drop_cnt, ch) + 1);
}

/*
 * Zero copy: the packet goes into the buffer of the descriptor at the
 * write pointer, then its size and error bit; the host's allocation
 * pointer says how far descriptors hold buffers.
 */
static int fm_punt(struct simboard_dev *sd, struct fm_dev *fd, struct fm_punt *p)
{
	const struct fm_zc_regs *r = fd->r;
	int ch = p->ch;
	u32 n = reg(sd, fd, r->ext_pd_length, ch);
	u64 base = ring_base(sd, fd, r->ext_pd_base_lsb, r->ext_pd_base_msb, ch);
	u32 w = reg(sd, fd, r->ext_wr_pd_ptr, ch);
	u32 alloc = reg(sd, fd, r->ext_allocated_pd_ptr, ch);
	u32 cfg = reg(sd, fd, r->ext_cfg, ch);
	u32 size = p->size < 0 ? p->len : p->size;
	bool room;
	struct fm_desc d;
	u64 addr, at;
	int ret;

	if (!n || n > 4096 || (w & ~FM_DESC_WRAP) >= n)
		return -EINVAL;
	room = (lap_pos(alloc, n) + 2 * n - lap_pos(w, n)) % (2 * n) != 0;
	/*
	 * DMA off, or no descriptor with a buffer: the ASIC drops it (a
	 * flow-controlled sender waits for a buffer instead).
	 */
	if (p->wait && on(cfg, r->ext_enable) && !room)
		return -ENOSPC;
	if (!on(cfg, r->ext_enable) || !room) {
		fm_count_drop(sd, fd, ch);
		return -EAGAIN;
	}
	at = base + (w & ~FM_DESC_WRAP) * FM_DESC_BYTES;
	ret = simboard_dma_read(sd, at, &d, sizeof(d));
	if (ret)
		return ret;
	addr = le64_to_cpu(d.addr);
	if (addr && p->len) {
		ret = simboard_dma_write(sd, addr, p->data,
					 min_t(u32, p->len, FM_MAX_FRAME));
		if (ret)
			return ret;
	}
	/* bits 7..6 of byte 9 other than the error bit stay as they are */
	d.size_lo = size & 0xff;
	d.size_hi = (d.size_hi & 0x80) | ((size >> 8) & 0x3f) | (p->err ? FM_DESC_ERR : 0);
	ret = simboard_dma_write(sd, at + 8, &d.size_lo, 2);
	if (ret)
		return ret;
	w = advance(w, n, &fd->ch[fm_engine(fd, ch)].punt_laps);
	reg_set(sd, fd, r->ext_wr_pd_ptr, ch, w);
	/* write-back: the pointer also goes into the slot after the ring */
	if (on(cfg, r->ext_write_back))
		simboard_dma_write(sd, base + n * FM_DESC_BYTES, &w, sizeof(w));
	fd->ch[fm_engine(fd, ch)].punted++;
	return 0;
}

/* ---- copy mode (the first family): rings of bytes, data buffers of lines ---- */

/* One 16-byte line in the other byte order: byte k is byte 15 - k. */
static void fm_reverse_line(u8 *dst, const u8 *src)
{
	u64 lo = get_unaligned((const u64 *)src), hi = get_unaligned((const u64 *)(src + 8));

	put_unaligned(swab64(hi), (u64 *)dst);
	put_unaligned(swab64(lo), (u64 *)(dst + 8));
}

/* Device lines back to host bytes: @n, a multiple of 16. */
static void fm_reverse_lines(u8 *dst, const u8 *src, u32 n)
{
	u32 i;

	for (i = 0; i < n; i += 16)
		fm_reverse_line(dst + i, src + i);
}

/*
 * @n host bytes as device lines: whole lines while more than 4 bytes
 * remain (the last one padded with zeros), then 1 to 4 bytes as a half
 * line of 8 reversed bytes.  Returns the bytes written.
 */
static u32 fm_to_lines(u8 *dst, const u8 *src, u32 n)
{
	u8 last[16] = { };
	u32 i, rem;

	for (i = 0; i + 16 <= n; i += 16)
		fm_reverse_line(dst + i, src + i);
	rem = n - i;
	if (!rem)
		return i;
	memcpy(last, src + i, rem);
	if (rem > 4) {
		fm_reverse_line(dst + i, last);
		return i + 16;
	}
	put_unaligned(swab64(get_unaligned((const u64 *)last)), (u64 *)(dst + i));
	return i + 8;
}

/* Copy-mode bases are whole addresses, low and high 32 bits. */
static u64 sol_base(struct simboard_dev *sd, struct fm_dev *fd, u32 lsb, u32 msb,
		    int ch)
{
	return reg(sd, fd, lsb, ch) | ((u64)reg(sd, fd, msb, ch) << 32);
}

/* Byte offset + wrap bit @wrap, advanced by @inc in a buffer of @len bytes. */
static u32 sol_advance(u32 p, u32 inc, u32 len, u32 wrap, u32 *laps)
{
	u32 off = (p & ~wrap) + inc;

	if (off < len)
		return (p & wrap) | off;
	if (laps)
		(*laps)++;
	return ((p & wrap) ^ wrap) | (off - len);
}

/* Bytes used between a writer and a reader on a buffer of @len bytes. */
static u32 sol_used(u32 w, u32 r, u32 len, u32 wrap)
{
	u32 wo = w & ~wrap, ro = r & ~wrap;

	return (w & wrap) == (r & wrap) ? wo - ro : len - ro + wo;
}

/*
 * The device's unit in front of a punted packet: a 16-byte line header
 * (byte 15: its length, 16 or 8; bytes 14 and 13: the destination system
 * port), then the packet in lines; with an 8-byte header the packet's
 * first 8 bytes share the first line.  Written 8-byte aligned at the data
 * write pointer, wrapping at the buffer's end.
 */
static int fm_copy_punt(struct simboard_dev *sd, struct fm_dev *fd, struct fm_punt *p)
{
	int ch = p->ch;
	u32 rlen = reg(sd, fd, SOL_EXT_PD_LENGTH, ch);
	u32 dlen = reg(sd, fd, SOL_EXT_DATA_LENGTH, ch);
	u64 rbase = sol_base(sd, fd, SOL_EXT_PD_BASE_LSB, SOL_EXT_PD_BASE_MSB, ch);
	u64 dbase = sol_base(sd, fd, SOL_EXT_DATA_BASE_LSB, SOL_EXT_DATA_BASE_MSB, ch);
	u32 w = reg(sd, fd, SOL_EXT_WR_PD_PTR, ch);
	u32 r = reg(sd, fd, SOL_EXT_PD_PTR, ch);
	u32 dw = reg(sd, fd, SOL_EXT_WR_DATA_PTR, ch);
	u32 dr = reg(sd, fd, SOL_EXT_RD_DATA_PTR, ch);
	u32 cfg = reg(sd, fd, SOL_EXT_CFG, ch);
	u32 hl = p->half ? 8 : 16, unit, off, first, i, span;
	static u8 dev[16 + FM_MAX_FRAME + 16];	/* the unit, under fm_unit_lock */
	struct fm_desc d = { };
	bool room;
	int ret;

	if (!rlen || rlen > 0x10000 || rlen % FM_DESC_BYTES || !dlen ||
	    (w & ~FM_DESC_WRAP) >= rlen)
		return -EINVAL;
	if (p->half && p->len < 8)
		return -EINVAL;
	unit = 16 + p->len - (p->half ? 8 : 0);
	room = sol_used(w, r, rlen, FM_DESC_WRAP) + FM_DESC_BYTES < rlen &&
	       sol_used(dw, dr, dlen, FM_DATA_WRAP) + ALIGN(unit, 8) + 8 <= dlen;
	/*
	 * DMA off, no free descriptor or no room for the unit: dropped (a
	 * flow-controlled sender waits for room instead)
	 */
	if (p->wait && on(cfg, SOL_EXT_ENABLE) && !room)
		return -ENOSPC;
	if (!on(cfg, SOL_EXT_ENABLE) || !room) {
		fm_count_drop(sd, fd, ch);
		return -EAGAIN;
	}
	spin_lock(&fm_unit_lock);
	/* the line header as it lies in the buffer, then the lines */
	memset(dev, 0x5a, 13);
	dev[15] = hl;
	dev[14] = p->port >> 8;
	dev[13] = p->port & 0xff;
	if (p->half)
		for (i = 0; i < 8; i++)
			dev[i] = p->data[7 - i];
	span = 16 + fm_to_lines(dev + 16, p->data + (p->half ? 8 : 0),
				p->len - (p->half ? 8 : 0));
	off = dw & ~FM_DATA_WRAP;
	first = min(span, dlen - off);
	ret = simboard_dma_write(sd, dbase + off, dev, first);
	if (!ret && first < span)
		ret = simboard_dma_write(sd, dbase, dev + first, span - first);
	if (ret)
		goto out;
	d.addr = cpu_to_le64(dbase + off);
	d.size_lo = unit & 0xff;
	d.size_hi = ((unit >> 8) & 0x3f) | (p->err ? FM_DESC_ERR : 0);
	if (p->size >= 0) {
		d.size_lo = p->size & 0xff;
		d.size_hi = (d.size_hi & ~0x3f) | ((p->size >> 8) & 0x3f);
	}
	ret = simboard_dma_write(sd, rbase + (w & ~FM_DESC_WRAP), &d, sizeof(d));
	if (ret)
		goto out;
	dw = sol_advance(dw, ALIGN(unit, 8), dlen, FM_DATA_WRAP, NULL);
	w = sol_advance(w, FM_DESC_BYTES, rlen, FM_DESC_WRAP, &fd->ch[ch].punt_laps);
	reg_set(sd, fd, SOL_EXT_WR_DATA_PTR, ch, dw);
	reg_set(sd, fd, SOL_EXT_WR_PD_PTR, ch, w);
	if (on(cfg, SOL_EXT_WRITE_BACK))
		simboard_dma_write(sd, rbase + rlen, &w, sizeof(w));
	fd->ch[ch].punted++;
out:
	spin_unlock(&fm_unit_lock);
	return ret;
}

/* Inject: descriptors from the read to the write pointer, slots in lines. */
static void fm_copy_drain(struct simboard_dev *sd, struct fm_dev *fd, int ch)
{
	u32 rlen = reg(sd, fd, SOL_INJ_PD_LENGTH, ch);
	u64 rbase = sol_base(sd, fd, SOL_INJ_PD_BASE_LSB, SOL_INJ_PD_BASE_MSB, ch);
	u32 w = reg(sd, fd, SOL_INJ_WR_PD_PTR, ch);
	u32 r = reg(sd, fd, SOL_INJ_RD_PD_PTR, ch);
	u32 cfg = reg(sd, fd, SOL_INJ_CFG, ch);
	static u8 lines[FM_MAX_FRAME + 16];

	lockdep_assert_held(&fm_drain_lock);
	if (!rlen || rlen > 0x10000 || rlen % FM_DESC_BYTES ||
	    (w & ~FM_DESC_WRAP) >= rlen || (r & ~FM_DESC_WRAP) >= rlen ||
	    !on(cfg, SOL_INJ_ENABLE))
		return;
	if (r != w)
		fd->ch[ch].drains++;
	while (r != w) {
		struct fm_desc d;
		bool ok;
		u32 len;

		if (simboard_dma_read(sd, rbase + (r & ~FM_DESC_WRAP), &d, sizeof(d)))
			break;
		len = desc_size(&d);
		ok = len && len <= FM_MAX_FRAME && (d.size_hi & FM_DESC_INJ) &&
		     !simboard_dma_read(sd, le64_to_cpu(d.addr), lines, ALIGN(len, 16));
		if (ok)
			fm_reverse_lines(fm_pkt, lines, ALIGN(len, 16));
		fm_log_packet(fd, ch, fm_pkt, len, ok);
		r = sol_advance(r, FM_DESC_BYTES, rlen, FM_DESC_WRAP, &fd->ch[ch].inject_laps);
	}
	reg_set(sd, fd, SOL_INJ_RD_PD_PTR, ch, r);
	if (on(cfg, SOL_INJ_WRITE_BACK))
		simboard_dma_write(sd, rbase + rlen, &r, sizeof(r));
}

/* The engine's punt write pointer register. */
static u32 fm_punt_wr(const struct fm_dev *fd)
{
	return fd->fam->copy_mode ? SOL_EXT_WR_PD_PTR : fd->r->ext_wr_pd_ptr;
}

/* A punt write pointer that keeps moving: flips its low bit every 2 ms. */
static void fm_move(struct work_struct *work)
{
	struct fm_dev *fd = container_of(to_delayed_work(work), struct fm_dev,
					 move_work);
	struct simboard_dev *sd;
	bool again = false;
	int ch;

	rcu_read_lock();
	sd = simboard_lookup(fd->name);
	for (ch = 0; sd && ch < fd->fam->nics; ch++) {
		if (!READ_ONCE(fd->ch[ch].moving))
			continue;
		reg_set(sd, fd, fm_punt_wr(fd), ch, reg(sd, fd, fm_punt_wr(fd), ch) ^ 1);
		again = true;
	}
	rcu_read_unlock();
	if (again)
		schedule_delayed_work(&fd->move_work, msecs_to_jiffies(2));
}

/* ---- late writes ---- */

/*
 * The engine writes again where it was pointed: a completion still under
 * way when the host stopped it, or an engine that ignores the stop.  It
 * writes the 16 bytes at bus address @addr (0: the punt ring channel @ch's
 * registers point at) with what they hold, so that a write that lands
 * changes nothing.  A write that would land in memory the kernel has freed
 * is not made and counts as stray; one the board refuses (no bus
 * mastering) counts as refused.
 */
static int fm_scribble(struct simboard_dev *sd, struct fm_dev *fd, int ch, u64 addr)
{
	u8 buf[FM_DESC_BYTES];
	int ret;

	if (!addr)
		addr = fd->fam->copy_mode ?
		       sol_base(sd, fd, SOL_EXT_PD_BASE_LSB, SOL_EXT_PD_BASE_MSB, ch) :
		       ring_base(sd, fd, fd->r->ext_pd_base_lsb, fd->r->ext_pd_base_msb, ch);
	if (!addr)
		return -ENXIO;
	ret = simboard_dma_probe(sd, addr, sizeof(buf));
	if (ret == -EIO) {
		atomic_inc(&fm_scribbled[1]);
		return 0;
	}
	if (ret < 0)
		return ret;
	if (ret) {
		atomic_inc(&fm_scribbled[2]);
		return 0;
	}
	ret = simboard_dma_read(sd, addr, buf, sizeof(buf)) ?:
	      simboard_dma_write(sd, addr, buf, sizeof(buf));
	if (!ret)
		atomic_inc(&fm_scribbled[0]);
	return ret;
}

/* ---- control files ---- */

static struct fm_dev *fm_find(const char *name)
{
	struct fm_dev *fd;

	list_for_each_entry_rcu(fd, &fm_devs, node, lockdep_is_held(&fm_mutex))
		if (!strcmp(fd->name, name))
			return fd;
	return NULL;
}

static char *fm_cmd(const char __user *ubuf, size_t count)
{
	char *buf;

	if (!count || count > 2 * FM_MAX_FRAME + 256)
		return ERR_PTR(-EINVAL);
	buf = memdup_user_nul(ubuf, count);
	if (!IS_ERR(buf))
		strim(buf);
	return buf;
}

static char *word(char **s)
{
	char *w;

	do {
		w = strsep(s, " \t\n");
	} while (w && !*w);
	return w;
}

static void fm_free(struct fm_dev *fd)
{
	int ch;

	for (ch = 0; ch < FM_MAX_CH; ch++)
		WRITE_ONCE(fd->ch[ch].moving, false);
	cancel_delayed_work_sync(&fd->move_work);
	cancel_work_sync(&fd->drain_work);
	kfree(fd);
}

/* "NAME DEVICE_ID [bar=2]" */
static ssize_t attach_write(struct file *file, const char __user *ubuf,
			    size_t count, loff_t *ppos)
{
	const struct fm_family *fam = NULL;
	char *buf, *s, *name, *id, *opt;
	struct fm_dev *fd, *old;
	int i, ret = -EINVAL;
	u16 device;

	buf = fm_cmd(ubuf, count);
	if (IS_ERR(buf))
		return PTR_ERR(buf);
	s = buf;
	name = word(&s);
	id = word(&s);
	opt = word(&s);
	if (!name || strlen(name) >= FM_NAME || !id || kstrtou16(id, 0, &device))
		goto out;
	for (i = 0; i < ARRAY_SIZE(fm_families); i++)
		if (fm_families[i].device == device)
			fam = &fm_families[i];
	if (!fam)
		goto out;
	fd = kzalloc(sizeof(*fd), GFP_KERNEL);
	ret = -ENOMEM;
	if (!fd)
		goto out;
	strscpy(fd->name, name, sizeof(fd->name));
	fd->fam = fam;
	fd->r = &fam->r;
	fm_rings_init(fd);
	fd->bar = opt && !strcmp(opt, "bar=2") ? 2 : 0;
	INIT_DELAYED_WORK(&fd->move_work, fm_move);
	INIT_WORK(&fd->drain_work, fm_drain_work);
	mutex_lock(&fm_mutex);
	/* A device created again under the same name replaces the old one. */
	old = fm_find(name);
	if (old) {
		simboard_model_detach(name);
		list_del_rcu(&old->node);
	}
	ret = simboard_model_attach(name, &fm_ops, fd);
	if (!ret)
		list_add_tail_rcu(&fd->node, &fm_devs);
	mutex_unlock(&fm_mutex);
	if (old) {
		synchronize_rcu();
		fm_free(old);
	}
	if (ret)
		kfree(fd);
out:
	kfree(buf);
	return ret ?: count;
}

static ssize_t detach_write(struct file *file, const char __user *ubuf,
			    size_t count, loff_t *ppos)
{
	struct fm_dev *fd;
	char *buf;

	buf = fm_cmd(ubuf, count);
	if (IS_ERR(buf))
		return PTR_ERR(buf);
	mutex_lock(&fm_mutex);
	fd = fm_find(buf);
	if (fd) {
		simboard_model_detach(buf);
		list_del_rcu(&fd->node);
	}
	mutex_unlock(&fm_mutex);
	kfree(buf);
	if (!fd)
		return -ENOENT;
	synchronize_rcu();
	fm_free(fd);
	return count;
}

/* One punt on channel @p->ch, in the family's way. */
static int fm_punt_any(struct simboard_dev *sd, struct fm_dev *fd, struct fm_punt *p)
{
	return fd->fam->copy_mode ? fm_copy_punt(sd, fd, p) : fm_punt(sd, fd, p);
}

/* A burst gives up when the driver frees no descriptor for this long. */
#define FM_BURST_STALL	(2 * HZ)

/*
 * "burst": @count packets in a row, as an ASIC under flow control sends
 * them: when the ring has no room, wait (outside the RCU section) for the
 * driver to free descriptors.  Returns 0 when all went, -ETIMEDOUT when
 * the ring stayed full for FM_BURST_STALL, or the punt's error; the
 * channel's punted counter says how many went.
 */
static int fm_burst(const char *name, struct fm_punt *p, unsigned int count)
{
	unsigned long last = jiffies;
	struct simboard_dev *sd;
	struct fm_dev *fd;
	unsigned int done = 0;
	int ret = 0;

	p->wait = true;
	while (done < count) {
		rcu_read_lock();
		fd = fm_find(name);
		sd = fd ? simboard_lookup(name) : NULL;
		if (!sd || p->ch >= fd->fam->nics)
			ret = -ENODEV;
		else
			ret = fm_punt_any(sd, fd, p);
		rcu_read_unlock();
		if (!ret) {
			done++;
			last = jiffies;
			cond_resched();
			continue;
		}
		if (ret != -ENOSPC)
			break;
		rcu_read_lock();
		fd = fm_find(name);
		if (fd)
			fd->ch[fm_engine(fd, p->ch)].full_waits++;
		rcu_read_unlock();
		if (time_after(jiffies, last + FM_BURST_STALL)) {
			ret = -ETIMEDOUT;
			break;
		}
		if (signal_pending(current)) {
			ret = -EINTR;
			break;
		}
		usleep_range(20, 50);
	}
	return ret;
}

/* The injected count of channel @ch of @name, or -1 without the device. */
static s64 fm_injected(const char *name, unsigned int ch)
{
	struct fm_dev *fd;
	s64 n = -1;

	rcu_read_lock();
	fd = fm_find(name);
	if (fd && ch < fd->fam->nics)
		n = READ_ONCE(fd->ch[fm_engine(fd, ch)].injected);
	rcu_read_unlock();
	return n;
}

/*
 * "wait": until channel @ch of @name has injected @want packets in all;
 * -ETIMEDOUT when its count stays the same for FM_BURST_STALL.
 */
static int fm_wait_injected(const char *name, unsigned int ch, u32 want)
{
	s64 n = fm_injected(name, ch), last = n;
	unsigned long since = jiffies;

	while (n >= 0 && n < want) {
		if (wait_event_interruptible_timeout(fm_injected_wq,
						     fm_injected(name, ch) != last,
						     HZ / 10) < 0)
			return -EINTR;
		n = fm_injected(name, ch);
		if (n != last)
			since = jiffies;
		else if (time_after(jiffies, since + FM_BURST_STALL))
			return -ETIMEDOUT;
		last = n;
	}
	return n < 0 ? -ENODEV : 0;
}

/*
 * One command on channel CH of device NAME:
 *   punt NAME CH [err] [size=N] HEX   a packet (size= writes N as its size)
 *   burst NAME CH COUNT [err] [size=N] HEX
 *                                     COUNT packets, waiting for room
 *   ptr NAME CH VALUE                 the punt write pointer register, raw
 *   move NAME CH 0|1                  a punt write pointer that keeps moving
 *   hold NAME CH 0|1                  inject descriptors wait (1) or drain
 *   drain NAME CH                     drain the inject descriptors now
 *   wait NAME CH COUNT                until the channel has injected COUNT
 *                                     packets in all
 *   scribble NAME CH [ADDR]           write again the 16 bytes at bus
 *                                     address ADDR, or at the channel's
 *                                     punt ring (fm_scribble)
 */
static ssize_t ctl_write(struct file *file, const char __user *ubuf,
			 size_t count, loff_t *ppos)
{
	char *buf, *s, *op, *name, *w;
	struct simboard_dev *sd;
	struct fm_punt p = { .size = -1 };
	struct fm_dev *fd;
	unsigned int ch, nburst = 0;
	bool burst;
	u64 addr = 0;
	u32 v = 0;
	int ret = -EINVAL;

	buf = fm_cmd(ubuf, count);
	if (IS_ERR(buf))
		return PTR_ERR(buf);
	s = buf;
	op = word(&s);
	name = word(&s);
	w = word(&s);
	if (!op || !name || !w || kstrtouint(w, 0, &ch) || ch >= FM_MAX_CH)
		goto out;
	p.ch = ch;
	burst = !strcmp(op, "burst");
	if (burst) {
		w = word(&s);
		if (!w || kstrtouint(w, 0, &nburst) || !nburst)
			goto out;
	}
	if (!strcmp(op, "punt") || burst) {
		while ((w = word(&s))) {
			if (!strcmp(w, "err"))
				p.err = true;
			else if (!strcmp(w, "half"))
				p.half = true;
			else if (!strncmp(w, "port=", 5)) {
				if (kstrtou16(w + 5, 0, &p.port))
					goto out;
			} else if (!strncmp(w, "size=", 5)) {
				if (kstrtoint(w + 5, 0, &p.size) || p.size < 0 ||
				    p.size > 0x3fff)
					goto out;
			} else
				break;
		}
		p.len = w ? strlen(w) / 2 : 0;
		if (p.len > FM_MAX_FRAME || (w && strlen(w) % 2))
			goto out;
		p.data = kmalloc(max_t(u32, p.len, 1), GFP_KERNEL);
		if (!p.data) {
			ret = -ENOMEM;
			goto out;
		}
		if (p.len && hex2bin(p.data, w, p.len))
			goto out;
	} else if (!strcmp(op, "drain")) {
		/* no argument */
	} else if (!strcmp(op, "scribble")) {
		w = word(&s);
		if (w && kstrtou64(w, 0, &addr))
			goto out;
	} else {
		w = word(&s);
		if (!w || kstrtou32(w, 0, &v))
			goto out;
	}

	if (burst) {
		ret = fm_burst(name, &p, nburst);
		goto out;
	}
	if (!strcmp(op, "wait")) {
		ret = fm_wait_injected(name, ch, v);
		goto out;
	}
	rcu_read_lock();
	fd = fm_find(name);
	sd = fd ? simboard_lookup(name) : NULL;
	if (fd)
		ch = fm_engine(fd, ch);
	if (!sd || ch >= fd->fam->nics) {
		ret = -ENODEV;
	} else if (!strcmp(op, "punt")) {
		ret = fm_punt_any(sd, fd, &p);
	} else if (!strcmp(op, "ptr")) {
		reg_set(sd, fd, fm_punt_wr(fd), ch, v);
		ret = 0;
	} else if (!strcmp(op, "move")) {
		WRITE_ONCE(fd->ch[ch].moving, !!v);
		if (v)
			schedule_delayed_work(&fd->move_work, 0);
		ret = 0;
	} else if (!strcmp(op, "hold")) {
		WRITE_ONCE(fd->ch[ch].hold, !!v);
		ret = 0;
	} else if (!strcmp(op, "drain")) {
		fm_drain_one(sd, fd, ch);
		ret = 0;
	} else if (!strcmp(op, "scribble")) {
		ret = fm_scribble(sd, fd, ch, addr);
	}
	rcu_read_unlock();
out:
	kfree(p.data);
	kfree(buf);
	return ret ?: count;
}

/* Per attached device and channel with traffic: counters; then the resets. */
static int state_show(struct seq_file *m, void *v)
{
	struct fm_dev *fd;
	unsigned int i;
	int ch;

	rcu_read_lock();
	list_for_each_entry_rcu(fd, &fm_devs, node) {
		seq_printf(m, "%s %04x resets", fd->name, fd->fam->device);
		for (i = fd->nresets > 8 ? fd->nresets - 8 : 0; i < fd->nresets; i++)
			seq_printf(m, " %u", fd->resets[i % 8]);
		seq_puts(m, "\n");
		for (ch = 0; ch < fd->fam->nics; ch++) {
			struct fm_chan *c = &fd->ch[ch];

			if (c->punted || c->dropped || c->injected)
				seq_printf(m, "%s %d punted %u dropped %u injected %u\n",
					   fd->name, ch, c->punted, c->dropped,
					   c->injected);
		}
	}
	rcu_read_unlock();
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(state);

/*
 * Per busy channel, how the engine met its rings: how often its punt
 * write pointer and inject read pointer passed the end of their ring, how
 * many inject drains found descriptors, how often a burst found the punt
 * ring without room and waited: "NAME CH punt N inject N drains N
 * full-waits N".
 */
static int rings_show(struct seq_file *m, void *v)
{
	struct fm_dev *fd;
	int ch;

	rcu_read_lock();
	list_for_each_entry_rcu(fd, &fm_devs, node) {
		for (ch = 0; ch < fd->fam->nics; ch++) {
			struct fm_chan *c = &fd->ch[ch];

			if (c->punted || c->injected)
				seq_printf(m, "%s %d punt %u inject %u drains %u full-waits %u\n",
					   fd->name, ch, c->punt_laps, c->inject_laps,
					   c->drains, c->full_waits);
		}
	}
	rcu_read_unlock();
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(rings);

/*
 * Injected packets, oldest first: "NAME CH LEN HEX crc=CRC" (HEX: the first
 * 64 bytes; CRC: the CRC-32 of the whole packet, as crc32(1) prints it).
 */
static int injected_show(struct seq_file *m, void *v)
{
	unsigned int i, first;

	spin_lock_irq(&fm_lock);
	first = (fm_log_head + FM_LOG - fm_log_count) % FM_LOG;
	for (i = 0; i < fm_log_count; i++) {
		struct fm_log_entry *e = &fm_log[(first + i) % FM_LOG];

		seq_printf(m, "%s %d %u %*phN crc=%08x\n", e->name, e->ch, e->len,
			   (int)min_t(u32, e->len, FM_LOG_BYTES), e->data, e->crc);
	}
	spin_unlock_irq(&fm_lock);
	return 0;
}

static int injected_open(struct inode *inode, struct file *file)
{
	return single_open(file, injected_show, NULL);
}

static ssize_t injected_write(struct file *file, const char __user *ubuf,
			      size_t count, loff_t *ppos)
{
	spin_lock_irq(&fm_lock);
	fm_log_count = 0;
	spin_unlock_irq(&fm_lock);
	return count;
}

static const struct file_operations injected_fops = {
	.owner = THIS_MODULE,
	.open = injected_open,
	.read = seq_read,
	.write = injected_write,
	.llseek = seq_lseek,
	.release = single_release,
};

/*
 * "DOMAIN:BUS:SLOT.FN STEP": call the bound driver's error-recovery step
 * as the PCIe error recovery would: detected-normal, detected-frozen,
 * detected-perm, mmio, slot_reset, resume.  The result of the step is
 * kept for reading (the pci_ers_result_t number, or -1 for resume).
 */
static int aer_result;

static ssize_t aer_write(struct file *file, const char __user *ubuf,
			 size_t count, loff_t *ppos)
{
	unsigned int dom, bus, slot, fn;
	const struct pci_error_handlers *eh;
	char *buf, *s, *addr, *step;
	struct pci_dev *pdev;
	int ret = -EINVAL;

	buf = fm_cmd(ubuf, count);
	if (IS_ERR(buf))
		return PTR_ERR(buf);
	s = buf;
	addr = word(&s);
	step = word(&s);
	if (!addr || !step || sscanf(addr, "%x:%x:%x.%x", &dom, &bus, &slot, &fn) != 4)
		goto out;
	pdev = pci_get_domain_bus_and_slot(dom, bus, PCI_DEVFN(slot, fn));
	ret = -ENODEV;
	if (!pdev)
		goto out;
	device_lock(&pdev->dev);
	eh = pdev->driver ? pdev->driver->err_handler : NULL;
	ret = -EOPNOTSUPP;
	if (eh) {
		ret = 0;
		if (!strcmp(step, "detected-normal"))
			aer_result = eh->error_detected(pdev, pci_channel_io_normal);
		else if (!strcmp(step, "detected-frozen"))
			aer_result = eh->error_detected(pdev, pci_channel_io_frozen);
		else if (!strcmp(step, "detected-perm"))
			aer_result = eh->error_detected(pdev, pci_channel_io_perm_failure);
		else if (!strcmp(step, "mmio"))
			aer_result = eh->mmio_enabled(pdev);
		else if (!strcmp(step, "slot_reset"))
			aer_result = eh->slot_reset(pdev);
		else if (!strcmp(step, "resume")) {
			eh->resume(pdev);
			aer_result = -1;
		} else
			ret = -EINVAL;
	}
	device_unlock(&pdev->dev);
	pci_dev_put(pdev);
out:
	kfree(buf);
	return ret ?: count;
}

static ssize_t aer_read(struct file *file, char __user *ubuf, size_t count,
			loff_t *ppos)
{
	char out[16];
	int n = scnprintf(out, sizeof(out), "%d\n", aer_result);

	return simple_read_from_buffer(ubuf, count, ppos, out, n);
}

/* "landed N refused N stray N" of the scribble writes; a write clears them. */
static ssize_t scribbled_read(struct file *file, char __user *ubuf, size_t count,
			      loff_t *ppos)
{
	char out[64];
	int n = scnprintf(out, sizeof(out), "landed %d refused %d stray %d\n",
			  atomic_read(&fm_scribbled[0]), atomic_read(&fm_scribbled[1]),
			  atomic_read(&fm_scribbled[2]));

	return simple_read_from_buffer(ubuf, count, ppos, out, n);
}

static ssize_t scribbled_write(struct file *file, const char __user *ubuf,
			       size_t count, loff_t *ppos)
{
	int i;

	for (i = 0; i < ARRAY_SIZE(fm_scribbled); i++)
		atomic_set(&fm_scribbled[i], 0);
	return count;
}

/* Run the panic notifier chain as a panic would (without panicking). */
static ssize_t panic_write(struct file *file, const char __user *ubuf,
			   size_t count, loff_t *ppos)
{
	atomic_notifier_call_chain(&panic_notifier_list, 0, "fwdnicmodel");
	return count;
}

SIMBOARD_FOPS(attach, NULL, attach_write);
SIMBOARD_FOPS(detach, NULL, detach_write);
SIMBOARD_FOPS(ctl, NULL, ctl_write);
SIMBOARD_FOPS(aer, aer_read, aer_write);
SIMBOARD_FOPS(panic, NULL, panic_write);
SIMBOARD_FOPS(scribbled, scribbled_read, scribbled_write);

static int __init fm_init(void)
{
	/*
	 * Unbound: a drain runs where the scheduler finds room, mostly not on
	 * the CPU whose driver rang (a device works beside the CPU, not on it).
	 */
	fm_wq = alloc_workqueue("fwdnicmodel", WQ_UNBOUND, 0);
	if (!fm_wq)
		return -ENOMEM;
	fm_dir = debugfs_create_dir("fwdnicmodel", NULL);
	debugfs_create_file("attach", 0200, fm_dir, NULL, &attach_fops);
	debugfs_create_file("detach", 0200, fm_dir, NULL, &detach_fops);
	debugfs_create_file("ctl", 0200, fm_dir, NULL, &ctl_fops);
	debugfs_create_file("state", 0444, fm_dir, NULL, &state_fops);
	debugfs_create_file("rings", 0444, fm_dir, NULL, &rings_fops);
	debugfs_create_file("injected", 0600, fm_dir, NULL, &injected_fops);
	debugfs_create_file("aer", 0600, fm_dir, NULL, &aer_fops);
	debugfs_create_file("panic", 0200, fm_dir, NULL, &panic_fops);
	debugfs_create_file("scribbled", 0600, fm_dir, NULL, &scribbled_fops);
	return 0;
}

static void __exit fm_exit(void)
{
	struct fm_dev *fd, *tmp, *dead = NULL;

	debugfs_remove_recursive(fm_dir);
	mutex_lock(&fm_mutex);
	list_for_each_entry_safe(fd, tmp, &fm_devs, node) {
		simboard_model_detach(fd->name);
		list_del_rcu(&fd->node);
		fd->dead_next = dead;
		dead = fd;
	}
	mutex_unlock(&fm_mutex);
	synchronize_rcu();
	while (dead) {
		fd = dead;
		dead = fd->dead_next;
		fm_free(fd);
	}
	destroy_workqueue(fm_wq);
}

module_init(fm_init);
module_exit(fm_exit);

MODULE_DESCRIPTION("Simulated forwarding-ASIC DMA engine for the fwdnic tests");
MODULE_LICENSE("GPL");
