// SPDX-License-Identifier: GPL-2.0
/*
 * Register model of the Hollin route processor's FPGAs on the simulated
 * board.  Attaches to the MB and SB devices created under the names given
 * by "mb=" and "sb=" (each one that exists).
 *
 * MB FPGA:
 *   0x84  sub-interrupt status, active low: writing 1 releases a source
 *         (the bit reads 1 again); writing 0 changes nothing
 *   0x9C, 0xA8  power-supply interrupt status: write one to clear
 *   0x50  EHSA control: every write that raises bit 12 (the notify line
 *         to the peer) counts one pulse in the word at 0x1F000
 *   0x1F008  when not 0, the next read of 0x84 returns the status as it
 *         is and then replaces it by this word (which goes back to 0):
 *         the sources were released on another CPU right after the
 *         demultiplexer saw them
 * SB FPGA:
 *   0x20  power cycle: stores any value, but only the arm word 0xC5C5
 *         cycles the power, counted in the word at 0x1F200
 *   0x12000  the TAM register: every read or write of it made with
 *         interrupts enabled, that is outside the driver's register lock
 *         (which every holder takes with interrupts off), is counted in
 *         the word at 0x1F204
 * SB FPGA, flash reader of the fault tracer:
 *   0x500 written 0x13 starts a read: the status 0x504 then reads done
 *         (bit 15), unless the word at 0x1F0F0 says 1 (never done) or 2
 *         (done with the read FIFO empty, bit 1)
 *   0x50C read FIFO: the bytes stored from 0x1F000 on, one per read
 *         (little-endian within each word), from the start of each read
 */
#include <linux/module.h>
#include <linux/irqflags.h>

#include "simboard.h"

#define MB_EHSA			0x50
#define  MB_NOTIFY_PEER		BIT(12)
#define MB_SUB_STATUS		0x84
#define MB_PSU_INT0		0x9C
#define MB_PSU_INT1		0xA8
#define MB_PULSES		0x1F000
#define MB_SUP_RESET		0x0C
#define  MB_IAP_ARM		0xA51A
#define MB_IAP_COUNT		0x1F004
#define MB_RELEASE_AFTER	0x1F008
#define SB_PWR_CYCLE		0x20
#define  SB_PWR_CYCLE_ARM	0xC5C5
#define SB_PWR_COUNT		0x1F200
#define SB_TAM			0x12000
#define SB_TAM_UNLOCKED		0x1F204

#define SB_FLASH_CTRL		0x500
#define  SB_FLASH_START		0x13
#define SB_FLASH_STATUS		0x504
#define  SB_FLASH_DONE		BIT(15)
#define  SB_FLASH_EMPTY		BIT(1)
#define SB_FLASH_FIFO		0x50C
#define SB_FLASH_DATA		0x1F000
#define SB_FLASH_MODE		0x1F0F0
#define SB_FLASH_BYTES		256

static char *mb = "mb";
module_param(mb, charp, 0444);
MODULE_PARM_DESC(mb, "name of the simulated MB FPGA");
static char *sb = "sb";
module_param(sb, charp, 0444);
MODULE_PARM_DESC(sb, "name of the simulated SB FPGA");

static bool mb_attached, sb_attached;
/* Next byte of the flash read FIFO. */
static atomic_t sb_fifo_pos = ATOMIC_INIT(SB_FLASH_BYTES);

static bool mb_write(struct simboard_dev *sd, int bar, u64 off, u32 val,
		     void *priv)
{
	u32 old;

	if (bar != 0)
		return false;
	switch (off) {
	case MB_SUB_STATUS:
		old = simboard_bar_read32(sd, 0, off);
		simboard_bar_write32(sd, 0, off, old | val);
		return true;
	case MB_PSU_INT0:
	case MB_PSU_INT1:
		old = simboard_bar_read32(sd, 0, off);
		simboard_bar_write32(sd, 0, off, old & ~val);
		return true;
	case MB_SUP_RESET:
		if (val == MB_IAP_ARM)
			simboard_bar_write32(sd, 0, MB_IAP_COUNT,
				simboard_bar_read32(sd, 0, MB_IAP_COUNT) + 1);
		simboard_bar_write32(sd, 0, off, val);
		return true;
	case MB_EHSA:
		old = simboard_bar_read32(sd, 0, off);
		if ((val & MB_NOTIFY_PEER) && !(old & MB_NOTIFY_PEER))
			simboard_bar_write32(sd, 0, MB_PULSES,
				simboard_bar_read32(sd, 0, MB_PULSES) + 1);
		simboard_bar_write32(sd, 0, off, val);
		return true;
	}
	return false;
}

static bool mb_read(struct simboard_dev *sd, int bar, u64 off, u32 *val,
		    void *priv)
{
	u32 next;

	if (bar != 0 || off != MB_SUB_STATUS)
		return false;
	*val = simboard_bar_read32(sd, 0, off);
	next = simboard_bar_read32(sd, 0, MB_RELEASE_AFTER);
	if (next) {
		simboard_bar_write32(sd, 0, off, next);
		simboard_bar_write32(sd, 0, MB_RELEASE_AFTER, 0);
	}
	return true;
}

/* An access to the TAM register outside the register lock is counted. */
static void sb_tam_access(struct simboard_dev *sd)
{
	if (!irqs_disabled())
		simboard_bar_write32(sd, 0, SB_TAM_UNLOCKED,
			simboard_bar_read32(sd, 0, SB_TAM_UNLOCKED) + 1);
}

static bool sb_write(struct simboard_dev *sd, int bar, u64 off, u32 val,
		     void *priv)
{
	u32 st;

	if (bar == 0 && off == SB_TAM) {
		sb_tam_access(sd);
		return false;
	}
	if (bar == 0 && off == SB_PWR_CYCLE) {
		if (val == SB_PWR_CYCLE_ARM)
			simboard_bar_write32(sd, 0, SB_PWR_COUNT,
				simboard_bar_read32(sd, 0, SB_PWR_COUNT) + 1);
		simboard_bar_write32(sd, 0, off, val);
		return true;
	}
	if (bar != 0 || off != SB_FLASH_CTRL)
		return false;
	simboard_bar_write32(sd, 0, off, val);
	if (val != SB_FLASH_START)
		return true;
	switch (simboard_bar_read32(sd, 0, SB_FLASH_MODE)) {
	case 1:
		st = 0;
		break;
	case 2:
		st = SB_FLASH_DONE | SB_FLASH_EMPTY;
		break;
	default:
		st = SB_FLASH_DONE;
		break;
	}
	atomic_set(&sb_fifo_pos, 0);
	simboard_bar_write32(sd, 0, SB_FLASH_STATUS, st);
	return true;
}

static bool sb_read(struct simboard_dev *sd, int bar, u64 off, u32 *val,
		    void *priv)
{
	int pos;

	if (bar == 0 && off == SB_TAM) {
		sb_tam_access(sd);
		return false;
	}
	if (bar != 0 || off != SB_FLASH_FIFO)
		return false;
	pos = atomic_fetch_inc(&sb_fifo_pos);
	if (pos >= SB_FLASH_BYTES) {
		*val = 0xFF;
		return true;
	}
	*val = (simboard_bar_read32(sd, 0, SB_FLASH_DATA + (pos & ~3)) >>
		(8 * (pos & 3))) & 0xFF;
	return true;
}

static const struct simboard_model_ops mb_ops = {
	.mmio_read = mb_read,
	.mmio_write = mb_write,
};

static const struct simboard_model_ops sb_ops = {
	.mmio_read = sb_read,
	.mmio_write = sb_write,
};

static int __init hollinmodel_init(void)
{
	mb_attached = !simboard_model_attach(mb, &mb_ops, NULL);
	sb_attached = !simboard_model_attach(sb, &sb_ops, NULL);
	if (!mb_attached && !sb_attached)
		return -ENODEV;
	return 0;
}

static void __exit hollinmodel_exit(void)
{
	if (sb_attached)
		simboard_model_detach(sb);
	if (mb_attached)
		simboard_model_detach(mb);
}

module_init(hollinmodel_init);
module_exit(hollinmodel_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Register model of the Hollin FPGAs for the simulated board");
