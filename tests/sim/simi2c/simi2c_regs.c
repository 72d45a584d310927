// SPDX-License-Identifier: GPL-2.0
/*
 * Model "regs": an SMBus/PMBus chip with one value per command code, as
 * such chips keep them (a byte, a word or a block, whatever was last
 * written), optionally in pages selected by a page register.
 *
 * On the wire: the first byte written is the command; the bytes after it
 * are its new value.  A read returns the value of the last command from
 * its first byte on (zeros past what was written); an SMBus block read
 * (I2C_M_RECV_LEN) takes the first byte as the count.  A page-register
 * write selects a page; a page beyond the chip's is not acknowledged.
 */
#include <linux/kernel.h>
#include <linux/mm.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "simi2c_priv.h"

#define REGS_PAGES_MAX	4

struct regs_value {
	u8 len;
	u8 val[SIMI2C_MSG_MAX];
};

struct regs_chip {
	unsigned int pages;
	u8 pagereg;
	u8 page;		/* selected page */
	u8 ptr;			/* command of the last write */
	u8 sel_page, sel_cmd;	/* what the "regs" file shows */
	struct regs_value regs[REGS_PAGES_MAX][256];
};

static struct regs_value *regs_at(struct regs_chip *rc, unsigned int page, u8 cmd)
{
	/* the page register itself is not paged */
	if (rc->pages > 1 && cmd == rc->pagereg)
		page = 0;
	return &rc->regs[page][cmd];
}

static int regs_create(struct simi2c_chip *chip, char *opts)
{
	struct regs_chip *rc;
	u32 pages = 1, pagereg = 0;
	char *w;

	while ((w = simi2c_next_word(&opts))) {
		char *val = strchr(w, '=');

		if (!val)
			return -EINVAL;
		*val++ = 0;
		if (!strcmp(w, "pages")) {
			if (simi2c_parse_u32(val, &pages) || !pages ||
			    pages > REGS_PAGES_MAX)
				return -EINVAL;
		} else if (!strcmp(w, "pagereg")) {
			if (simi2c_parse_u32(val, &pagereg) || pagereg > 0xff)
				return -EINVAL;
		} else {
			return -EINVAL;
		}
	}
	rc = kvzalloc(sizeof(*rc), GFP_KERNEL);
	if (!rc)
		return -ENOMEM;
	rc->pages = pages;
	rc->pagereg = pagereg;
	chip->priv = rc;
	return 0;
}

static void regs_destroy(struct simi2c_chip *chip)
{
	kvfree(chip->priv);
}

/* Store @len bytes as the value of @cmd on the selected page. */
static int regs_store(struct regs_chip *rc, u8 cmd, const u8 *buf, unsigned int len)
{
	struct regs_value *r;

	if (rc->pages > 1 && cmd == rc->pagereg && len) {
		if (buf[0] >= rc->pages)
			return -ENXIO;
		rc->page = buf[0];
	}
	r = regs_at(rc, rc->page, cmd);
	len = min_t(unsigned int, len, sizeof(r->val));
	memset(r->val, 0, sizeof(r->val));
	memcpy(r->val, buf, len);
	r->len = len;
	return 0;
}

static int regs_xfer(struct simi2c_chip *chip, struct i2c_msg *msg,
		     unsigned int off, bool first)
{
	struct regs_chip *rc = chip->priv;
	struct regs_value *r;

	if (!(msg->flags & I2C_M_RD)) {
		if (!msg->len)		/* SMBus quick */
			return 0;
		rc->ptr = msg->buf[0];
		if (msg->len == 1)	/* a command alone */
			return 0;
		return regs_store(rc, msg->buf[0], msg->buf + 1, msg->len - 1);
	}

	r = regs_at(rc, rc->page, rc->ptr);
	if (msg->flags & I2C_M_RECV_LEN) {
		u8 n = r->val[0];

		if (!n || n > I2C_SMBUS_BLOCK_MAX)
			return -EPROTO;
		memcpy(msg->buf, r->val, n + 1);
		msg->len = n + 1;
		return 0;
	}
	memset(msg->buf, 0, msg->len);
	memcpy(msg->buf, r->val, min_t(unsigned int, msg->len, sizeof(r->val)));
	return 0;
}

/* regs: "[pPAGE] CMD [BYTE...]": set the value (with bytes) and select it */
static int regs_regs_write(struct simi2c_chip *chip, char *args)
{
	struct regs_chip *rc = chip->priv;
	u8 buf[SIMI2C_MSG_MAX];
	unsigned int n = 0, saved;
	u32 page = rc->page, cmd, v;
	char *w = simi2c_next_word(&args);
	int ret;

	if (w && w[0] == 'p') {
		if (kstrtou32(w + 1, 0, &page) || page >= rc->pages)
			return -EINVAL;
		w = simi2c_next_word(&args);
	}
	if (simi2c_parse_u32(w, &cmd) || cmd > 0xff)
		return -EINVAL;
	while ((w = simi2c_next_word(&args))) {
		if (n == sizeof(buf) || kstrtou32(w, 16, &v) || v > 0xff)
			return -EINVAL;
		buf[n++] = v;
	}
	rc->sel_page = page;
	rc->sel_cmd = cmd;
	if (!n)
		return 0;
	/* store on the named page; a page-register value selects as on the wire */
	saved = rc->page;
	rc->page = page;
	ret = regs_store(rc, cmd, buf, n);
	if (!(rc->pages > 1 && cmd == rc->pagereg))
		rc->page = saved;
	return ret;
}

static void regs_regs_show(struct simi2c_chip *chip, struct seq_file *m)
{
	struct regs_chip *rc = chip->priv;
	struct regs_value *r = regs_at(rc, rc->sel_page, rc->sel_cmd);
	unsigned int i;

	for (i = 0; i < r->len; i++)
		seq_printf(m, i ? " %02x" : "%02x", r->val[i]);
	seq_putc(m, '\n');
}

struct simi2c_model simi2c_regs_model = {
	.name = "regs",
	.help = "SMBus/PMBus register chip [pages=N pagereg=CMD]; regs: ADDR [pPAGE] CMD [BYTE...]",
	.create = regs_create,
	.destroy = regs_destroy,
	.xfer = regs_xfer,
	.regs_write = regs_regs_write,
	.regs_show = regs_regs_show,
};
