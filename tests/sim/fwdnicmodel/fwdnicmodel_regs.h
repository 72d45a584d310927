/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The forwarding ASIC's punt/inject DMA registers as the hardware
 * description gives them, for the engine model only.  Kept apart from
 * the driver's own tables on purpose: the model must see a driver that
 * writes the wrong register, or the right register of the wrong channel.
 */
#ifndef _FWDNICMODEL_REGS_H
#define _FWDNICMODEL_REGS_H

#include <linux/types.h>

#define FM_MAX_CH		32	/* interface slots of the largest family */

/* Ring pointers: an index (or byte offset) and a bit that flips each lap. */
#define FM_DESC_WRAP		0x10000u
#define FM_DATA_WRAP		0x80000000u
#define FM_DESC_BYTES		16
#define FM_MAX_FRAME		10240	/* the largest frame a punt buffer holds */
#define FM_SIZE_BITS		0x3fff	/* 14-bit descriptor size */

/* Descriptor byte 9: size bits 13..8 in bits 5..0, then these. */
#define FM_DESC_ERR		0x40	/* punt: the packet is bad */
#define FM_DESC_INJ		0x80	/* copy-mode inject: set in every descriptor */

/* One 16-byte descriptor as it lies in host memory (little-endian). */
struct fm_desc {
	__le64 addr;
	u8 size_lo;
	u8 size_hi;
	u8 kind;		/* zero-copy inject: 3 */
	u8 zero[5];
};

/* Per-channel DMA registers of a zero-copy family (BAR offsets of channel 0). */
struct fm_zc_regs {
	u32 ext_cfg;
	u32 inj_cfg;
	u32 ext_wr_pd_ptr;		/* the engine's punt write pointer */
	u32 inj_rd_pd_ptr;		/* the engine's inject read pointer */
	u32 inj_wr_pd_ptr;		/* the host's inject write pointer */
	u32 ext_pd_base_lsb;		/* punt ring address bits 31..12 */
	u32 ext_pd_base_msb;		/* bits 63..32 */
	u32 ext_pd_length;		/* descriptors */
	u32 ext_allocated_pd_ptr;	/* descriptors that hold a buffer */
	u32 ext_drop_cnt;		/* 0: the family has none */
	u32 inj_pd_base_lsb;
	u32 inj_pd_base_msb;
	u32 inj_pd_length;
	/* configuration bits: all of a mask's bits set means on */
	u32 ext_enable;
	u32 ext_write_back;
	u32 inj_enable;
	u32 inj_write_back;
};

struct fm_family {
	const char *name;
	u16 device;		/* PCI device id, any vendor */
	u8 nics;		/* DMA channels */
	u8 stride;		/* bytes between the register sets of channels */
	bool copy_mode;		/* the first family: data buffers and lines */
	u32 reset_reg;
	struct fm_zc_regs r;	/* zero-copy families */
};

/* Tessaly and Lumenor have the same DMA registers. */
#define FM_TESSALY_REGS {						\
	.ext_cfg = 0x2005CC, .inj_cfg = 0x200F18,			\
	.ext_wr_pd_ptr = 0x2002CC, .inj_rd_pd_ptr = 0x200C18,		\
	.inj_wr_pd_ptr = 0x200D18,					\
	.ext_pd_base_lsb = 0x2000CC, .ext_pd_base_msb = 0x2001CC,	\
	.ext_pd_length = 0x2004CC, .ext_allocated_pd_ptr = 0x2003CC,	\
	.ext_drop_cnt = 0x2006D0,					\
	.inj_pd_base_lsb = 0x200A18, .inj_pd_base_msb = 0x200B18,	\
	.inj_pd_length = 0x200E18,					\
	.ext_enable = 0x1, .ext_write_back = 0x20000,			\
	.inj_enable = 0x1, .inj_write_back = 0x4 }

static const struct fm_family fm_families[] = {
	{ "solenne", 0xABCD, 6, 8, true, 0x1000120 },
	{ "marrak", 0xA001, 6, 8, false, 0x800000, {
		.ext_cfg = 0x8001D8, .inj_cfg = 0x800338,
		.ext_wr_pd_ptr = 0x800148, .inj_rd_pd_ptr = 0x8002A8,
		.inj_wr_pd_ptr = 0x8002D8,
		.ext_pd_base_lsb = 0x8000E8, .ext_pd_base_msb = 0x800118,
		.ext_pd_length = 0x8001A8, .ext_allocated_pd_ptr = 0x800178,
		.ext_drop_cnt = 0x80020C,
		.inj_pd_base_lsb = 0x800248, .inj_pd_base_msb = 0x800278,
		.inj_pd_length = 0x800308,
		.ext_enable = 0x1, .ext_write_back = 0x200,
		.inj_enable = 0x1, .inj_write_back = 0x4 } },
	{ "vetrin", 0xA005, 16, 4, false, 0x200000, {
		.ext_cfg = 0x200210, .inj_cfg = 0x20049C,
		.ext_wr_pd_ptr = 0x200150, .inj_rd_pd_ptr = 0x2003DC,
		.inj_wr_pd_ptr = 0x20041C,
		.ext_pd_base_lsb = 0x2000D0, .ext_pd_base_msb = 0x200110,
		.ext_pd_length = 0x2001D0, .ext_allocated_pd_ptr = 0x200190,
		.ext_drop_cnt = 0x200254,
		.inj_pd_base_lsb = 0x20035C, .inj_pd_base_msb = 0x20039C,
		.inj_pd_length = 0x20045C,
		.ext_enable = 0x20001, .ext_write_back = 0x40000,
		.inj_enable = 0x5, .inj_write_back = 0x8 } },
	{ "oskel", 0xA006, 32, 4, false, 0x200000, {
		.ext_cfg = 0x2005D0, .inj_cfg = 0x200F1C,
		.ext_wr_pd_ptr = 0x2002D0, .inj_rd_pd_ptr = 0x200C1C,
		.inj_wr_pd_ptr = 0x200D1C,
		.ext_pd_base_lsb = 0x2000D0, .ext_pd_base_msb = 0x2001D0,
		.ext_pd_length = 0x2004D0, .ext_allocated_pd_ptr = 0x2003D0,
		.ext_drop_cnt = 0x2006D4,
		.inj_pd_base_lsb = 0x200A1C, .inj_pd_base_msb = 0x200B1C,
		.inj_pd_length = 0x200E1C,
		.ext_enable = 0x20001, .ext_write_back = 0x40000,
		.inj_enable = 0x5, .inj_write_back = 0x8 } },
	{ "tessaly", 0xA004, 6, 32, false, 0x200000, FM_TESSALY_REGS },
	{ "lumenor", 0xA003, 8, 32, false, 0x200000, FM_TESSALY_REGS },
	/* every channel of the seventh family uses the one register set */
	{ "brevik", 0xA007, 7, 0, false, 0x200000, {
		.ext_cfg = 0x2000DC, .inj_cfg = 0x20014C,
		.ext_wr_pd_ptr = 0x2000D0, .inj_rd_pd_ptr = 0x200140,
		.inj_wr_pd_ptr = 0x200144,
		.ext_pd_base_lsb = 0x2000C8, .ext_pd_base_msb = 0x2000CC,
		.ext_pd_length = 0x2000D8, .ext_allocated_pd_ptr = 0x2000D4,
		.inj_pd_base_lsb = 0x200138, .inj_pd_base_msb = 0x20013C,
		.inj_pd_length = 0x200148,
		.ext_enable = 0x1, .ext_write_back = 0x20000,
		.inj_enable = 0x1, .inj_write_back = 0x4 } },
	{ "kestra", 0xA008, 16, 16, false, 0x200000, {
		.ext_cfg = 0x2009D0, .inj_cfg = 0x20131C,
		.ext_wr_pd_ptr = 0x2006D0, .inj_rd_pd_ptr = 0x20101C,
		.inj_wr_pd_ptr = 0x20111C,
		.ext_pd_base_lsb = 0x2004D0, .ext_pd_base_msb = 0x2005D0,
		.ext_pd_length = 0x2008D0, .ext_allocated_pd_ptr = 0x2007D0,
		.ext_drop_cnt = 0x200AD4,
		.inj_pd_base_lsb = 0x200E1C, .inj_pd_base_msb = 0x200F1C,
		.inj_pd_length = 0x20121C,
		.ext_enable = 0x1, .ext_write_back = 0x80000,
		.inj_enable = 0x1, .inj_write_back = 0x4 } },
};

/*
 * The first family's copy-mode registers (channel i at + 8 x i): rings
 * of byte pointers, data buffers the engine writes packets into (punt)
 * and reads them from (inject).
 */
enum {
	SOL_EXT_CFG		= 0x010004AC,	/* bit 0 enable, 18 write-back */
	SOL_EXT_DATA_BASE_LSB	= 0x010003BC,
	SOL_EXT_DATA_BASE_MSB	= 0x010003EC,
	SOL_EXT_DATA_LENGTH	= 0x0100047C,	/* bytes */
	SOL_EXT_PD_BASE_LSB	= 0x010002CC,
	SOL_EXT_PD_BASE_MSB	= 0x010002FC,
	SOL_EXT_PD_LENGTH	= 0x0100038C,	/* bytes */
	SOL_EXT_RD_DATA_PTR	= 0x0100044C,	/* the host's */
	SOL_EXT_WR_DATA_PTR	= 0x0100041C,	/* the engine's */
	SOL_EXT_PD_PTR		= 0x0100035C,	/* the host's read pointer */
	SOL_EXT_WR_PD_PTR	= 0x0100032C,	/* the engine's write pointer */
	SOL_INJ_CFG		= 0x01000628,	/* bit 0 enable, 2 write-back */
	SOL_INJ_PD_BASE_LSB	= 0x01000538,
	SOL_INJ_PD_BASE_MSB	= 0x01000568,
	SOL_INJ_PD_LENGTH	= 0x010005F8,	/* bytes */
	SOL_INJ_RD_PD_PTR	= 0x010005C8,	/* the engine's */
	SOL_INJ_WR_PD_PTR	= 0x01000598,	/* the host's */
};

#define SOL_EXT_ENABLE		0x1
#define SOL_EXT_WRITE_BACK	0x40000
#define SOL_INJ_ENABLE		0x1
#define SOL_INJ_WRITE_BACK	0x4

#endif /* _FWDNICMODEL_REGS_H */
