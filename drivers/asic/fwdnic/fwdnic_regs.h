/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Forwarding ASIC families: device ids, interface counts, the per-channel
 * register stride and the DMA register layout of each family, and the ring
 * pointer arithmetic shared by the driver and its DMA rings.  Plain data
 * and pure functions: the KUnit tests and the simulated ASIC include this
 * header as well.
 */
#ifndef _FWDNIC_REGS_H
#define _FWDNIC_REGS_H

#include <linux/types.h>

/* Family numbers, as they go into packet headers. */
enum quessa_family {
	QUESSA_SOLENNE = 0,
	QUESSA_MARRAK,
	QUESSA_VETRIN,
	QUESSA_OSKEL,
	QUESSA_TESSALY,
	QUESSA_LUMENOR,
	QUESSA_BREVIK,
	QUESSA_KESTRA,
	QUESSA_NUM_FAMILIES
};

#define QUESSA_MAX_NICS		32
#define QUESSA_DEFAULT_NICS	6	/* device ids of no family */
#define QUESSA_DEFAULT_STRIDE	8
#define QUESSA_DEFAULT_IRQ_STATUS 0x1000000

/* DMA register offsets (BAR relative) and configuration bits of a family. */
struct quessa_regs {
	u32 ext_cfg;
	u32 inj_cfg;
	u32 ext_wr_pd_ptr;
	u32 inj_rd_pd_ptr;
	u32 inj_wr_pd_ptr;
	u32 ext_pd_base_lsb;
	u32 ext_pd_base_msb;
	u32 ext_pd_length;
	u32 ext_allocated_pd_ptr;
	u32 ext_drop_cnt;
	u32 inj_pd_base_lsb;
	u32 inj_pd_base_msb;
	u32 inj_pd_length;
	u32 ext_enable;
	u32 flow_control_enable;
	u32 fc_threshold_shift;
	u32 fc_threshold_width;
	u32 fc_threshold_shift_1;
	u32 fc_threshold_width_1;
	u32 fc_threshold_shift_2;
	u32 fc_threshold_width_2;
	u32 ext_extra;
	u32 ext_remote;
	u32 ext_write_back;
	u32 inj_enable;
	u32 inj_remote;
	u32 inj_write_back;
	u32 reset_reg;
};

struct quessa_family_info {
	u16 device;		/* PCI device id (any vendor) */
	const char *name;	/* as logged at set-up */
	u8 nics;		/* interface slots */
	u8 stride;		/* bytes per channel added to every register */
	bool retained;		/* keeps a removed interface's punt ring */
	u32 irq_status;		/* legacy interrupt status register */
	struct quessa_regs regs;
};

/* Tessaly and Lumenor differ only in ext_extra. */
#define QUESSA_TESSALY_REGS(_extra) {					\
	.ext_cfg = 0x2005CC, .inj_cfg = 0x200F18,			\
	.ext_wr_pd_ptr = 0x2002CC, .inj_rd_pd_ptr = 0x200C18,		\
	.inj_wr_pd_ptr = 0x200D18, .ext_pd_base_lsb = 0x2000CC,		\
	.ext_pd_base_msb = 0x2001CC, .ext_pd_length = 0x2004CC,		\
	.ext_allocated_pd_ptr = 0x2003CC, .ext_drop_cnt = 0x2006D0,	\
	.inj_pd_base_lsb = 0x200A18, .inj_pd_base_msb = 0x200B18,	\
	.inj_pd_length = 0x200E18,					\
	.ext_enable = 0x1, .flow_control_enable = 0x2,			\
	.fc_threshold_shift_1 = 4, .fc_threshold_width_1 = 6,		\
	.fc_threshold_shift_2 = 10, .fc_threshold_width_2 = 6,		\
	.ext_extra = (_extra), .ext_remote = 0x10000,			\
	.ext_write_back = 0x20000, .inj_enable = 0x1, .inj_remote = 0x2,\
	.inj_write_back = 0x4, .reset_reg = 0x200000 }

static const struct quessa_family_info quessa_families[QUESSA_NUM_FAMILIES] = {
	[QUESSA_SOLENNE] = {
		.device = 0xABCD, .name = "SOLENNE", .nics = 6, .stride = 8,
		.irq_status = 0x1000000,
		.regs = { .ext_cfg = 0x10004AC, .inj_cfg = 0x1000628,
			  .ext_wr_pd_ptr = 0x100032C, .inj_rd_pd_ptr = 0x10005C8,
			  .inj_wr_pd_ptr = 0x1000598, .reset_reg = 0x1000120 },
	},
	[QUESSA_MARRAK] = {
		.device = 0xA001, .name = "MARRAK", .nics = 6, .stride = 8,
		.irq_status = 0x800498,
		.regs = { .ext_cfg = 0x8001D8, .inj_cfg = 0x800338,
			  .ext_wr_pd_ptr = 0x800148, .inj_rd_pd_ptr = 0x8002A8,
			  .inj_wr_pd_ptr = 0x8002D8, .ext_pd_base_lsb = 0x8000E8,
			  .ext_pd_base_msb = 0x800118, .ext_pd_length = 0x8001A8,
			  .ext_allocated_pd_ptr = 0x800178, .ext_drop_cnt = 0x80020C,
			  .inj_pd_base_lsb = 0x800248, .inj_pd_base_msb = 0x800278,
			  .inj_pd_length = 0x800308,
			  .ext_enable = 0x1, .flow_control_enable = 0x2,
			  .fc_threshold_shift = 2, .fc_threshold_width = 6,
			  .ext_remote = 0x100, .ext_write_back = 0x200,
			  .inj_enable = 0x1, .inj_remote = 0x2, .inj_write_back = 0x4,
			  .reset_reg = 0x800000 },
	},
	[QUESSA_VETRIN] = {
		.device = 0xA005, .name = "VETRIN", .nics = 16, .stride = 4,
		.retained = true, .irq_status = 0x200728,
		.regs = { .ext_cfg = 0x200210, .inj_cfg = 0x20049C,
			  .ext_wr_pd_ptr = 0x200150, .inj_rd_pd_ptr = 0x2003DC,
			  .inj_wr_pd_ptr = 0x20041C, .ext_pd_base_lsb = 0x2000D0,
			  .ext_pd_base_msb = 0x200110, .ext_pd_length = 0x2001D0,
			  .ext_allocated_pd_ptr = 0x200190, .ext_drop_cnt = 0x200254,
			  .inj_pd_base_lsb = 0x20035C, .inj_pd_base_msb = 0x20039C,
			  .inj_pd_length = 0x20045C,
			  .ext_enable = 0x20001, .flow_control_enable = 0x2,
			  .fc_threshold_shift_1 = 4, .fc_threshold_width_1 = 6,
			  .fc_threshold_shift_2 = 10, .fc_threshold_width_2 = 6,
			  .ext_remote = 0x10000, .ext_write_back = 0x40000,
			  .inj_enable = 0x5, .inj_remote = 0x2, .inj_write_back = 0x8,
			  .reset_reg = 0x200000 },
	},
	[QUESSA_OSKEL] = {
		.device = 0xA006, .name = "OSKEL", .nics = 32, .stride = 4,
		.retained = true, .irq_status = 0x201494,
		.regs = { .ext_cfg = 0x2005D0, .inj_cfg = 0x200F1C,
			  .ext_wr_pd_ptr = 0x2002D0, .inj_rd_pd_ptr = 0x200C1C,
			  .inj_wr_pd_ptr = 0x200D1C, .ext_pd_base_lsb = 0x2000D0,
			  .ext_pd_base_msb = 0x2001D0, .ext_pd_length = 0x2004D0,
			  .ext_allocated_pd_ptr = 0x2003D0, .ext_drop_cnt = 0x2006D4,
			  .inj_pd_base_lsb = 0x200A1C, .inj_pd_base_msb = 0x200B1C,
			  .inj_pd_length = 0x200E1C,
			  .ext_enable = 0x20001, .flow_control_enable = 0x2,
			  .fc_threshold_shift_1 = 4, .fc_threshold_width_1 = 6,
			  .fc_threshold_shift_2 = 10, .fc_threshold_width_2 = 6,
			  .ext_remote = 0x10000, .ext_write_back = 0x40000,
			  .inj_enable = 0x5, .inj_remote = 0x2, .inj_write_back = 0x8,
			  .reset_reg = 0x200000 },
	},
	[QUESSA_TESSALY] = {
		.device = 0xA004, .name = "TESSALY", .nics = 6, .stride = 32,
		.retained = true, .irq_status = 0x2013E4,
		.regs = QUESSA_TESSALY_REGS(0),
	},
	[QUESSA_LUMENOR] = {
		.device = 0xA003, .name = "LUMENOR", .nics = 8, .stride = 32,
		.retained = true, .irq_status = 0x2013E4,
		.regs = QUESSA_TESSALY_REGS(0x8),
	},
	[QUESSA_BREVIK] = {
		.device = 0xA007, .name = "BREVIK", .nics = 7, .stride = 0,
		.retained = true, .irq_status = 0x200274,
		.regs = { .ext_cfg = 0x2000DC, .inj_cfg = 0x20014C,
			  .ext_wr_pd_ptr = 0x2000D0, .inj_rd_pd_ptr = 0x200140,
			  .inj_wr_pd_ptr = 0x200144, .ext_pd_base_lsb = 0x2000C8,
			  .ext_pd_base_msb = 0x2000CC, .ext_pd_length = 0x2000D8,
			  .ext_allocated_pd_ptr = 0x2000D4, .ext_drop_cnt = 0,
			  .inj_pd_base_lsb = 0x200138, .inj_pd_base_msb = 0x20013C,
			  .inj_pd_length = 0x200148,
			  .ext_enable = 0x1, .flow_control_enable = 0x2,
			  .fc_threshold_shift = 4, .fc_threshold_width = 6,
			  .ext_remote = 0x10000, .ext_write_back = 0x20000,
			  .inj_enable = 0x1, .inj_remote = 0x2, .inj_write_back = 0x4,
			  .reset_reg = 0x200000 },
	},
	[QUESSA_KESTRA] = {
		.device = 0xA008, .name = "KESTRA", .nics = 16, .stride = 16,
		.retained = true, .irq_status = 0x2019C4,
		.regs = { .ext_cfg = 0x2009D0, .inj_cfg = 0x20131C,
			  .ext_wr_pd_ptr = 0x2006D0, .inj_rd_pd_ptr = 0x20101C,
			  .inj_wr_pd_ptr = 0x20111C, .ext_pd_base_lsb = 0x2004D0,
			  .ext_pd_base_msb = 0x2005D0, .ext_pd_length = 0x2008D0,
			  .ext_allocated_pd_ptr = 0x2007D0, .ext_drop_cnt = 0x200AD4,
			  .inj_pd_base_lsb = 0x200E1C, .inj_pd_base_msb = 0x200F1C,
			  .inj_pd_length = 0x20121C,
			  .ext_enable = 0x1, .flow_control_enable = 0x2,
			  .fc_threshold_shift_1 = 4, .fc_threshold_width_1 = 7,
			  .fc_threshold_shift_2 = 11, .fc_threshold_width_2 = 7,
			  .ext_extra = 0x8, .ext_remote = 0x40000,
			  .ext_write_back = 0x80000, .inj_enable = 0x1,
			  .inj_remote = 0x2, .inj_write_back = 0x4,
			  .reset_reg = 0x200000 },
	},
};

/* Family of a PCI device id, or -1 for an id of no family. */
static inline int quessa_family_of(u16 device)
{
	int f;

	for (f = 0; f < QUESSA_NUM_FAMILIES; f++)
		if (quessa_families[f].device == device)
			return f;
	return -1;
}

static inline unsigned int quessa_family_nics(u16 device)
{
	int f = quessa_family_of(device);

	return f < 0 ? QUESSA_DEFAULT_NICS : quessa_families[f].nics;
}

/* Bytes added to every register offset for DMA channel @ch. */
static inline u32 quessa_channel_stride(u16 device, unsigned int ch)
{
	int f = quessa_family_of(device);

	return (f < 0 ? QUESSA_DEFAULT_STRIDE : quessa_families[f].stride) * ch;
}

static inline u32 quessa_irq_status_reg(u16 device)
{
	int f = quessa_family_of(device);

	return f < 0 ? QUESSA_DEFAULT_IRQ_STATUS : quessa_families[f].irq_status;
}

static inline u32 quessa_field(u32 val, u32 shift, u32 width)
{
	return width ? (val & ((1u << width) - 1)) << shift : 0;
}

/*
 * Punt DMA configuration written at interface set-up (enable bits clear):
 * flow control, the threshold in the family's one field (Marrak, Brevik)
 * or in both fields, the family's extra bits, system memory, write-back.
 */
static inline u32 quessa_ext_cfg_value(const struct quessa_regs *r, bool flow,
				       u32 threshold, bool remote, bool write_back)
{
	u32 e = r->ext_extra;

	if (flow)
		e |= r->flow_control_enable;
	if (r->fc_threshold_width) {
		e |= quessa_field(threshold, r->fc_threshold_shift,
				  r->fc_threshold_width);
	} else {
		e |= quessa_field(threshold, r->fc_threshold_shift_1,
				  r->fc_threshold_width_1);
		e |= quessa_field(threshold, r->fc_threshold_shift_2,
				  r->fc_threshold_width_2);
	}
	if (remote)
		e |= r->ext_remote;
	if (write_back)
		e |= r->ext_write_back;
	return e;
}

static inline u32 quessa_inj_cfg_value(const struct quessa_regs *r, bool remote,
				       bool write_back)
{
	return (remote ? r->inj_remote : 0) | (write_back ? r->inj_write_back : 0);
}

/* ---- rings ---- */

#define QUESSA_DESC_SIZE	16
#define QUESSA_MAX_PKT		10240
#define QUESSA_DESC_WRAP	0x10000u	/* descriptor pointers */
#define QUESSA_DATA_WRAP	0x80000000u	/* data (byte offset) pointers */
#define QUESSA_BAD_PTR		0xffffffffu
#define QUESSA_REG_RETRY	0xbadbadbau	/* read once more */

/* One 16-byte descriptor of a punt or inject ring (little-endian). */
struct quessa_desc {
	__le64 addr;
	u8 size_lo;
	u8 size_hi;	/* bits 5..0: size 13..8; bit 6: error (punt) */
	u8 kind;	/* inject: 3 */
	u8 pad[5];
};

enum { QUESSA_BUF_DESC = 0, QUESSA_BUF_DATA = 1 };

/* Descriptor buffer sizes accepted: multiples of 256 from 256 to 64 KiB. */
#define QUESSA_DESC_BUF_MIN	256
#define QUESSA_DESC_BUF_MAX	0x10000
#define QUESSA_DESC_BUF_ALIGN	256

static inline bool quessa_desc_buf_size_ok(unsigned int n)
{
	return n >= QUESSA_DESC_BUF_MIN && n <= QUESSA_DESC_BUF_MAX &&
	       !(n % QUESSA_DESC_BUF_ALIGN);
}

/* Copy-mode data buffer: room for n largest packets, whole pages. */
static inline u32 quessa_data_buf_size(u32 desc_bytes)
{
	return ((desc_bytes / QUESSA_DESC_SIZE) * QUESSA_MAX_PKT + 4095) & ~4095u;
}

/*
 * Bytes allocated for a copy-mode data buffer: one line more than the
 * ASIC is given.  A punted unit starts on an 8-byte boundary and its last
 * 16-byte line may reach past the end it was told of (with write-back the
 * ASIC is told of 16 bytes less anyway).
 */
static inline u32 quessa_data_alloc_size(u32 desc_bytes)
{
	return quessa_data_buf_size(desc_bytes) + QUESSA_DESC_SIZE;
}

/*
 * Advance a ring pointer by @inc.  The ring holds @desc_bytes / 16
 * descriptors; an increment of 1 counts descriptors whatever the type,
 * other increments count bytes of the descriptor ring or the data buffer
 * (16 bytes less when the ASIC writes its pointer into the last slot).
 * Passing the end flips the wrap bit; the position then continues past
 * the start (@contig) or restarts at 0.
 */
static inline u32 quessa_ptr_advance(u32 ptr, int type, u32 inc, bool contig,
				     u32 desc_bytes, bool write_back)
{
	u32 wrap = type == QUESSA_BUF_DATA ? QUESSA_DATA_WRAP : QUESSA_DESC_WRAP;
	u32 pos = ptr & ~wrap;
	u32 size, np;

	if (inc == 1)
		size = desc_bytes / QUESSA_DESC_SIZE;
	else
		size = (type == QUESSA_BUF_DATA ? quessa_data_buf_size(desc_bytes) :
			desc_bytes) - (write_back ? QUESSA_DESC_SIZE : 0);
	np = pos + inc;
	if (np < size)
		return np | (ptr & wrap);
	return ((ptr & wrap) ^ wrap) | (contig ? np - size : 0);
}

/*
 * Free slots between a writer at @wr and a reader at @rd of a ring of
 * @mult x @ndesc units: the whole ring when they are equal, nothing when
 * the writer is a lap ahead at the same index.
 */
static inline int quessa_ring_space(u32 wr, u32 rd, int mult, u32 ndesc)
{
	int space = (int)(rd & ~QUESSA_DESC_WRAP) - (int)(wr & ~QUESSA_DESC_WRAP);

	if ((wr & QUESSA_DESC_WRAP) == (rd & QUESSA_DESC_WRAP))
		space += mult * ndesc;
	return space;
}

#endif /* _FWDNIC_REGS_H */
