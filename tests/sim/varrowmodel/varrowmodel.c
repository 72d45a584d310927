// SPDX-License-Identifier: GPL-2.0
/*
 * Register model of the Varrow route processor's FPGAs on the simulated
 * board.  Attaches to the Pavlin and Orlen devices created under the
 * names given by "pavlin=" and "orlen=" (each one that exists).
 *
 * Pavlin FPGA:
 *   0xC4  sub-interrupt status, active low: writing 1 releases a source
 *         (the bit reads 1 again); writing 0 changes nothing
 *   0x7C  EHSA control: every write that raises bit 12 (the notify line
 *         to the peer) counts one pulse in the word at 0x1F000
 *   0x8C  supervisor reset: stores any value; the arm word 0xA51A is
 *         counted in the word at 0x1F004
 *   0x90  remote supervisor reset: stores any value; the arm word 0x5AA5
 *         is counted in the word at 0x1F008
 * Orlen FPGA:
 *   0x20  power cycle: stores any value; the arm word 0xC5C5 is counted
 *         in the word at 0x1F200
 *   0x600 flash reader: written 0x13 starts a read: the status 0x604
 *         then reads done (bit 15), unless the word at 0x1F0F0 says 1
 *         (never done) or 2 (done with the read FIFO empty, bit 1)
 *   0x60C read FIFO: the bytes stored from 0x1F000 on, one per read
 *         (little-endian within each word), from the start of each read
 */
#include <linux/module.h>

#include "simboard.h"

#define PAV_EHSA		0x7C
#define  PAV_NOTIFY_PEER	BIT(12)
#define PAV_SUP_RESET		0x8C
#define  PAV_SUP_RESET_ARM	0xA51A
#define PAV_REMOTE_RESET	0x90
#define  PAV_REMOTE_RESET_ARM	0x5AA5
#define PAV_SUB_STATUS		0xC4
#define PAV_PULSES		0x1F000
#define PAV_RESETS		0x1F004
#define PAV_REMOTE_RESETS	0x1F008

#define ORL_PWR_CYCLE		0x20
#define  ORL_PWR_CYCLE_ARM	0xC5C5
#define ORL_PWR_COUNT		0x1F200
#define ORL_FLASH_CTRL		0x600
#define  ORL_FLASH_START	0x13
#define ORL_FLASH_STATUS	0x604
#define  ORL_FLASH_DONE		BIT(15)
#define  ORL_FLASH_EMPTY	BIT(1)
#define ORL_FLASH_FIFO		0x60C
#define ORL_FLASH_DATA		0x1F000
#define ORL_FLASH_MODE		0x1F0F0
#define ORL_FLASH_BYTES		256

static char *pavlin = "pavlin";
module_param(pavlin, charp, 0444);
MODULE_PARM_DESC(pavlin, "name of the simulated Pavlin FPGA");
static char *orlen = "orlen";
module_param(orlen, charp, 0444);
MODULE_PARM_DESC(orlen, "name of the simulated Orlen FPGA");

static bool pavlin_attached, orlen_attached;
/* Next byte of the flash read FIFO. */
static atomic_t orlen_fifo_pos = ATOMIC_INIT(ORL_FLASH_BYTES);

static void count(struct simboard_dev *sd, u64 off)
{
	simboard_bar_write32(sd, 0, off, simboard_bar_read32(sd, 0, off) + 1);
}

static bool pavlin_write(struct simboard_dev *sd, int bar, u64 off, u32 val,
			 void *priv)
{
	u32 old;

	if (bar != 0)
		return false;
	switch (off) {
	case PAV_SUB_STATUS:
		old = simboard_bar_read32(sd, 0, off);
		simboard_bar_write32(sd, 0, off, old | val);
		return true;
	case PAV_EHSA:
		old = simboard_bar_read32(sd, 0, off);
		if ((val & PAV_NOTIFY_PEER) && !(old & PAV_NOTIFY_PEER))
			count(sd, PAV_PULSES);
		break;
	case PAV_SUP_RESET:
		if (val == PAV_SUP_RESET_ARM)
			count(sd, PAV_RESETS);
		break;
	case PAV_REMOTE_RESET:
		if (val == PAV_REMOTE_RESET_ARM)
			count(sd, PAV_REMOTE_RESETS);
		break;
	default:
		return false;
	}
	simboard_bar_write32(sd, 0, off, val);
	return true;
}

static bool orlen_write(struct simboard_dev *sd, int bar, u64 off, u32 val,
			void *priv)
{
	u32 st;

	if (bar == 0 && off == ORL_PWR_CYCLE) {
		if (val == ORL_PWR_CYCLE_ARM)
			count(sd, ORL_PWR_COUNT);
		simboard_bar_write32(sd, 0, off, val);
		return true;
	}
	if (bar != 0 || off != ORL_FLASH_CTRL)
		return false;
	simboard_bar_write32(sd, 0, off, val);
	if (val != ORL_FLASH_START)
		return true;
	switch (simboard_bar_read32(sd, 0, ORL_FLASH_MODE)) {
	case 1:
		st = 0;
		break;
	case 2:
		st = ORL_FLASH_DONE | ORL_FLASH_EMPTY;
		break;
	default:
		st = ORL_FLASH_DONE;
		break;
	}
	atomic_set(&orlen_fifo_pos, 0);
	simboard_bar_write32(sd, 0, ORL_FLASH_STATUS, st);
	return true;
}

static bool orlen_read(struct simboard_dev *sd, int bar, u64 off, u32 *val,
		       void *priv)
{
	int pos;

	if (bar != 0 || off != ORL_FLASH_FIFO)
		return false;
	pos = atomic_fetch_inc(&orlen_fifo_pos);
	if (pos >= ORL_FLASH_BYTES) {
		*val = 0xFF;
		return true;
	}
	*val = (simboard_bar_read32(sd, 0, ORL_FLASH_DATA + (pos & ~3)) >>
		(8 * (pos & 3))) & 0xFF;
	return true;
}

static const struct simboard_model_ops pavlin_ops = {
	.mmio_write = pavlin_write,
};

static const struct simboard_model_ops orlen_ops = {
	.mmio_read = orlen_read,
	.mmio_write = orlen_write,
};

static int __init varrowmodel_init(void)
{
	pavlin_attached = !simboard_model_attach(pavlin, &pavlin_ops, NULL);
	orlen_attached = !simboard_model_attach(orlen, &orlen_ops, NULL);
	if (!pavlin_attached && !orlen_attached)
		return -ENODEV;
	return 0;
}

static void __exit varrowmodel_exit(void)
{
	if (orlen_attached)
		simboard_model_detach(orlen);
	if (pavlin_attached)
		simboard_model_detach(pavlin);
}

module_init(varrowmodel_init);
module_exit(varrowmodel_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Register model of the Varrow FPGAs for the simulated board");
