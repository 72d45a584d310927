// SPDX-License-Identifier: GPL-2.0
/*
 * psocmodel: a PSoC power-supply controller on the simulated I2C adapter
 * (model "psoc").
 *
 * Registers: one value per command code and page (a byte, a word or a
 * block: whatever was last written), as the "regs" model keeps them.  The
 * PAGE register (0x00) is not paged: writing it selects the page of every
 * other command, a page beyond the chip's is not acknowledged; reading it
 * answers the selected page, except that the next "lag" reads answer the
 * page selected before (a controller slow to take a new page).
 *
 * Boot loader: 0xFB (with or without a data byte) enters it and sets the
 * status 0xF3 to 1; 0xEE alone resets the controller: boot loader left,
 * status 0, page 0.  While in the boot loader a write to 0xFC or 0xFD of
 * any length is taken as a packet, and the boot loader answers it on the
 * block read of 0xFD (or 0xFC) with the packet's own data (the count byte clipped to
 * an SMBus block).  Outside the boot loader 0xFC and 0xFD are not
 * acknowledged.
 *
 * The chip keeps the last message written to it, whole, for the "regs"
 * file: the adapter's log shows only the start of long messages.
 */
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "simi2c.h"

#define PSOC_PAGES_MAX	4
#define PSOC_LAST_MAX	300
#define PSOC_PAGE	0x00
#define PSOC_BL_STATUS	0xF3
#define PSOC_BL_ENTER	0xFB
#define PSOC_BL_WRITE	0xFC
#define PSOC_BL_READ	0xFD
#define PSOC_RESET	0xEE

struct psoc_value {
	u8 len;
	u8 val[SIMI2C_MSG_MAX];
};

struct psoc_chip {
	struct psoc_value regs[PSOC_PAGES_MAX][256];
	unsigned int pages;
	u8 page, prev_page;
	unsigned int lag;	/* page read-backs still answering prev_page */
	bool bl;		/* in the boot loader */
	u8 ptr;			/* command of the last write */
	u8 sel_page, sel_cmd;
	bool sel_last;
	u16 last_len;
	u8 last[PSOC_LAST_MAX];
};

static struct psoc_value *psoc_at(struct psoc_chip *pc, unsigned int page, u8 cmd)
{
	/* the boot loader answers on either of its two commands */
	if (cmd == PSOC_BL_WRITE)
		cmd = PSOC_BL_READ;
	if (cmd == PSOC_PAGE || cmd == PSOC_BL_STATUS || cmd == PSOC_BL_READ)
		page = 0;
	return &pc->regs[page][cmd];
}

static void psoc_set(struct psoc_value *r, const u8 *buf, unsigned int len)
{
	len = min_t(unsigned int, len, sizeof(r->val));
	memset(r->val, 0, sizeof(r->val));
	memcpy(r->val, buf, len);
	r->len = len;
}

static int psoc_create(struct simi2c_chip *chip, char *opts)
{
	struct psoc_chip *pc;
	u32 pages = 1;
	char *w, *val;

	while ((w = simi2c_next_word(&opts))) {
		val = strchr(w, '=');
		if (!val)
			return -EINVAL;
		*val++ = 0;
		if (strcmp(w, "pages") || simi2c_parse_u32(val, &pages) || !pages ||
		    pages > PSOC_PAGES_MAX)
			return -EINVAL;
	}
	pc = kvzalloc(sizeof(*pc), GFP_KERNEL);
	if (!pc)
		return -ENOMEM;
	pc->pages = pages;
	chip->priv = pc;
	return 0;
}

static void psoc_destroy(struct simi2c_chip *chip)
{
	kvfree(chip->priv);
}

static void psoc_reset(struct psoc_chip *pc)
{
	u8 zero = 0;

	pc->bl = false;
	pc->page = pc->prev_page = 0;
	psoc_set(psoc_at(pc, 0, PSOC_BL_STATUS), &zero, 1);
}

static int psoc_write(struct psoc_chip *pc, const u8 *buf, unsigned int len)
{
	u8 cmd = buf[0], one = 1, n;

	pc->last_len = min_t(unsigned int, len, PSOC_LAST_MAX);
	memcpy(pc->last, buf, pc->last_len);

	switch (cmd) {
	case PSOC_BL_ENTER:
		pc->bl = true;
		psoc_set(psoc_at(pc, 0, PSOC_BL_STATUS), &one, 1);
		break;
	case PSOC_RESET:
		if (len == 1) {
			psoc_reset(pc);
			return 0;
		}
		break;
	case PSOC_BL_WRITE:
	case PSOC_BL_READ:
		if (!pc->bl)
			return -ENXIO;
		if (len > 1) {
			/* the answer: the packet's data under a clipped count */
			u8 ans[I2C_SMBUS_BLOCK_MAX + 1] = { 0 };

			n = min_t(unsigned int, buf[1], I2C_SMBUS_BLOCK_MAX);
			n = min_t(unsigned int, n, len - 2);
			ans[0] = n;
			memcpy(ans + 1, buf + 2, n);
			psoc_set(psoc_at(pc, 0, PSOC_BL_READ), ans, n + 1);
		}
		pc->ptr = cmd;
		return 0;
	case PSOC_PAGE:
		if (len > 1) {
			if (buf[1] >= pc->pages)
				return -ENXIO;
			if (buf[1] != pc->page)
				pc->prev_page = pc->page;
			pc->page = buf[1];
		}
		break;
	}
	pc->ptr = cmd;
	if (len > 1)
		psoc_set(psoc_at(pc, pc->page, cmd), buf + 1, len - 1);
	return 0;
}

static int psoc_xfer(struct simi2c_chip *chip, struct i2c_msg *msg,
		     unsigned int off, bool first)
{
	struct psoc_chip *pc = chip->priv;
	struct psoc_value *r;

	if (!(msg->flags & I2C_M_RD)) {
		if (!msg->len)
			return 0;
		return psoc_write(pc, msg->buf, msg->len);
	}
	if ((pc->ptr == PSOC_BL_READ || pc->ptr == PSOC_BL_WRITE) && !pc->bl)
		return -ENXIO;
	if (pc->ptr == PSOC_PAGE) {
		u8 page = pc->page;

		if (pc->lag) {
			pc->lag--;
			page = pc->prev_page;
		}
		memset(msg->buf, 0, msg->len);
		msg->buf[0] = page;
		return 0;
	}
	r = psoc_at(pc, pc->page, pc->ptr);
	if (msg->flags & I2C_M_RECV_LEN) {
		u8 n = min_t(u8, r->val[0], I2C_SMBUS_BLOCK_MAX);

		memcpy(msg->buf, r->val, n + 1);
		msg->buf[0] = n;
		msg->len = n + 1;
		return 0;
	}
	memset(msg->buf, 0, msg->len);
	memcpy(msg->buf, r->val, min_t(unsigned int, msg->len, sizeof(r->val)));
	return 0;
}

/*
 * regs: "[pPAGE] CMD [BYTE...]" sets a value (on PAGE, default the
 * selected one; a PAGE value selects as on the wire) and shows it;
 * "lag N": the next N page read-backs answer the page before;
 * "last": show the last message written, "LEN: BYTES".
 */
static int psoc_regs_write(struct simi2c_chip *chip, char *args)
{
	struct psoc_chip *pc = chip->priv;
	u8 buf[SIMI2C_MSG_MAX];
	unsigned int n = 0;
	u32 page = pc->page, cmd, v;
	char *w = simi2c_next_word(&args);

	if (!w)
		return -EINVAL;
	if (!strcmp(w, "last")) {
		pc->sel_last = true;
		return 0;
	}
	if (!strcmp(w, "lag")) {
		w = simi2c_next_word(&args);
		if (!w || simi2c_parse_u32(w, &v))
			return -EINVAL;
		pc->lag = v;
		return 0;
	}
	if (w[0] == 'p') {
		if (kstrtou32(w + 1, 0, &page) || page >= pc->pages)
			return -EINVAL;
		w = simi2c_next_word(&args);
		if (!w)
			return -EINVAL;
	}
	if (simi2c_parse_u32(w, &cmd) || cmd > 0xff)
		return -EINVAL;
	while ((w = simi2c_next_word(&args))) {
		if (n >= sizeof(buf) || kstrtou32(w, 16, &v) || v > 0xff)
			return -EINVAL;
		buf[n++] = v;
	}
	pc->sel_last = false;
	pc->sel_page = page;
	pc->sel_cmd = cmd;
	if (!n)
		return 0;
	if (cmd == PSOC_PAGE) {
		if (buf[0] >= pc->pages)
			return -EINVAL;
		pc->prev_page = pc->page = buf[0];
	}
	psoc_set(psoc_at(pc, page, cmd), buf, n);
	return 0;
}

static void psoc_regs_show(struct simi2c_chip *chip, struct seq_file *m)
{
	struct psoc_chip *pc = chip->priv;
	const struct psoc_value *r;
	unsigned int i;

	if (pc->sel_last) {
		seq_printf(m, "%u:", pc->last_len);
		for (i = 0; i < pc->last_len; i++)
			seq_printf(m, " %02x", pc->last[i]);
		seq_putc(m, '\n');
		return;
	}
	r = psoc_at(pc, pc->sel_page, pc->sel_cmd);
	for (i = 0; i < r->len; i++)
		seq_printf(m, "%s%02x", i ? " " : "", r->val[i]);
	seq_putc(m, '\n');
}

static struct simi2c_model psoc_model = {
	.name = "psoc",
	.help = "PSoC controller [pages=N]; regs: ADDR [pPAGE] CMD [BYTE...] | ADDR lag N | ADDR last",
	.owner = THIS_MODULE,
	.create = psoc_create,
	.destroy = psoc_destroy,
	.xfer = psoc_xfer,
	.regs_write = psoc_regs_write,
	.regs_show = psoc_regs_show,
};

static int __init psocmodel_init(void)
{
	return simi2c_model_register(&psoc_model);
}

static void __exit psocmodel_exit(void)
{
	simi2c_model_unregister(&psoc_model);
}

module_init(psocmodel_init);
module_exit(psocmodel_exit);
MODULE_DESCRIPTION("PSoC controller model for the simulated I2C adapter");
MODULE_LICENSE("GPL");
