// SPDX-License-Identifier: GPL-2.0
/*
 * Model "bmcfpga": the board-management FPGA's 32-bit registers behind
 * nine consecutive addresses A..A+8 (registers and data least significant
 * byte first):
 *
 *   A        command byte: 0 writes the data bytes to the register named
 *            by the address bytes, 1 loads the data bytes from it
 *   A+1..4   register address bytes 0..3 (one byte each), or all four
 *            at once at A+1
 *   A+5..8   data bytes 0..3 (one byte each, written or read), or all four
 *            at once at A+5: a 4-byte write stores the register named by
 *            the address, a 4-byte read returns it
 *
 * With legacy=1 the FPGA knows only the byte-wise method and does not
 * acknowledge 4-byte messages.  Registers never written read 0.
 */
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <asm/unaligned.h>

#include "simi2c_priv.h"

#define BMC_NREGS	64

struct bmc_chip {
	bool legacy;
	u8 a[4], d[4];
	u32 sel;			/* register the "regs" file shows */
	unsigned int n;
	struct { u32 reg, val; } tbl[BMC_NREGS];
};

static u32 bmc_get(struct bmc_chip *bc, u32 reg)
{
	unsigned int i;

	for (i = 0; i < bc->n; i++)
		if (bc->tbl[i].reg == reg)
			return bc->tbl[i].val;
	return 0;
}

static int bmc_set(struct bmc_chip *bc, u32 reg, u32 val)
{
	unsigned int i;

	for (i = 0; i < bc->n; i++)
		if (bc->tbl[i].reg == reg)
			break;
	if (i == BMC_NREGS)
		return -ENOSPC;
	if (i == bc->n)
		bc->n++;
	bc->tbl[i].reg = reg;
	bc->tbl[i].val = val;
	return 0;
}

static int bmc_create(struct simi2c_chip *chip, char *opts)
{
	struct bmc_chip *bc;
	u32 legacy = 0;
	char *w;

	while ((w = simi2c_next_word(&opts))) {
		if (strncmp(w, "legacy=", 7) || simi2c_parse_u32(w + 7, &legacy))
			return -EINVAL;
	}
	bc = kzalloc(sizeof(*bc), GFP_KERNEL);
	if (!bc)
		return -ENOMEM;
	bc->legacy = legacy;
	chip->priv = bc;
	chip->naddr = 9;
	return 0;
}

static void bmc_destroy(struct simi2c_chip *chip)
{
	kfree(chip->priv);
}

static int bmc_xfer(struct simi2c_chip *chip, struct i2c_msg *msg,
		    unsigned int off, bool first)
{
	struct bmc_chip *bc = chip->priv;
	bool rd = msg->flags & I2C_M_RD;

	if (msg->len == 4 && !bc->legacy && (off == 1 || off == 5)) {
		if (off == 1 && !rd) {
			memcpy(bc->a, msg->buf, 4);
			return 0;
		}
		if (off == 5 && rd) {
			put_unaligned_le32(bmc_get(bc, get_unaligned_le32(bc->a)), msg->buf);
			return 0;
		}
		if (off == 5)
			return bmc_set(bc, get_unaligned_le32(bc->a),
				       get_unaligned_le32(msg->buf));
		return -ENXIO;
	}
	if (msg->len != 1)
		return -ENXIO;
	if (off == 0) {
		if (rd)
			return -ENXIO;
		if (msg->buf[0] == 0)
			return bmc_set(bc, get_unaligned_le32(bc->a),
				       get_unaligned_le32(bc->d));
		if (msg->buf[0] == 1) {
			put_unaligned_le32(bmc_get(bc, get_unaligned_le32(bc->a)), bc->d);
			return 0;
		}
		return -ENXIO;
	}
	if (off <= 4) {
		if (rd)
			return -ENXIO;
		bc->a[off - 1] = msg->buf[0];
		return 0;
	}
	if (rd)
		msg->buf[0] = bc->d[off - 5];
	else
		bc->d[off - 5] = msg->buf[0];
	return 0;
}

/* regs: "REG [VALUE]": set the register (with a value) and select it */
static int bmc_regs_write(struct simi2c_chip *chip, char *args)
{
	struct bmc_chip *bc = chip->priv;
	u32 reg, val;
	char *w;

	if (simi2c_parse_u32(simi2c_next_word(&args), &reg))
		return -EINVAL;
	w = simi2c_next_word(&args);
	if (w && simi2c_parse_u32(w, &val))
		return -EINVAL;
	bc->sel = reg;
	return w ? bmc_set(bc, reg, val) : 0;
}

static void bmc_regs_show(struct simi2c_chip *chip, struct seq_file *m)
{
	struct bmc_chip *bc = chip->priv;

	seq_printf(m, "0x%08x\n", bmc_get(bc, bc->sel));
}

struct simi2c_model simi2c_bmcfpga_model = {
	.name = "bmcfpga",
	.help = "board-management FPGA at ADDR..ADDR+8 [legacy=1]; regs: ADDR REG [VALUE]",
	.create = bmc_create,
	.destroy = bmc_destroy,
	.xfer = bmc_xfer,
	.regs_write = bmc_regs_write,
	.regs_show = bmc_regs_show,
};
