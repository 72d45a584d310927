// SPDX-License-Identifier: GPL-2.0
/*
 * Model of the Pellux I2C controllers on the simulated board: the six
 * controllers of the Skerry FPGA (S0-S5, blocks 0x100-0x1A0) and the six
 * of the baseboard Tamsin CPLD (T0-T5, blocks 0x400-0x4A0), each with the
 * bus behind it.  Attaches to the devices named by "skerry=" and
 * "tamsin=" (defaults "s" and "t"), each one that exists.
 *
 * Registers of a controller (32 bits, from its block):
 *   0x00 control   bit 3 starts a transaction (bit 7 read, bit 11 SMBus:
 *                  the command register goes first, length from bit 16);
 *                  0x10 alone resets the controller
 *   0x04 status    0x50 when ready; bit 0 no acknowledge, bit 8 busy;
 *                  bits 0 and 2 are cleared by writing ones
 *   0x0C address, 0x10 command, 0x14 count of the last transaction,
 *   0x18 data FIFO (writes queue bytes to send, reads take received ones)
 * A transaction runs at once when started.
 *
 * Buses: S5 and T3 carry a PCA9548 at 0x72 (one byte, the channel mask);
 * a chip may sit on a controller's bus or behind one channel of its
 * multiplexer, where it answers only while that channel is selected.
 * Chips:
 *   regs  a register file of "size" bytes (default 256, up to 1024): a
 *         plain write sets the pointer with its first byte and stores the
 *         rest; an SMBus transfer starts at its command byte; reads return
 *         bytes from the pointer on, no further than the end of the file
 *         (the count then falls short)
 *   nak   never acknowledges (as does an address without a chip)
 *   hang  leaves the controller busy and not ready until it is reset
 *
 * Control files in /sys/kernel/debug/pelluxbusmodel/ (BUS is S0-S5 or
 * T0-T5, BUS.N for channel N of its multiplexer; numbers in C notation,
 * bytes in hex):
 *   new_chip  "BUS ADDR KIND [size=N]"
 *   del_chip  "BUS ADDR"
 *   regs      write "BUS ADDR OFF [BYTE...]": store bytes at OFF and
 *             select OFF; read: 16 bytes from the selected offset
 *   ctrl      write "BUS stuck 0|1": busy and not ready until reset or 0;
 *             read: "BUS status=0x.. resets=N mux=0x.." per controller
 *   log       read: one line per transaction, "BUS AA w|r[ CC]:[ BYTES]"
 *             (CC: the command of an SMBus transfer; " nak" or " hang"
 *             at the end); write anything to clear
 */
#include <linux/module.h>
#include <linux/debugfs.h>
#include <linux/kernel.h>
#include <linux/list.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "simboard.h"

static char *skerry = "s";
module_param(skerry, charp, 0444);
MODULE_PARM_DESC(skerry, "name of the simulated Skerry FPGA");
static char *tamsin = "t";
module_param(tamsin, charp, 0444);
MODULE_PARM_DESC(tamsin, "name of the simulated baseboard Tamsin CPLD");

#define NR_CTRL		12
#define FIFO_MAX	2048
#define LOG_LINES	256
#define LOG_LEN		112
#define MUX_ADDR	0x72

#define ST_READY	0x50
#define ST_NAK		BIT(0)
#define ST_BUSY		BIT(8)

enum { K_REGS, K_NAK, K_HANG };
static const char *const kind_names[] = { "regs", "nak", "hang" };

struct pbm_chip {
	struct list_head node;
	int ctrl;
	int chan;		/* -1: on the controller's bus */
	u8 addr;
	int kind;
	u32 size;
	u32 ptr;
	u32 sel;		/* offset selected through the regs file */
	u8 regs[1024];
};

struct pbm_ctrl {
	u32 control, status, address, command, count;
	u8 wfifo[FIFO_MAX];
	u32 wlen;
	u8 rfifo[FIFO_MAX];
	u32 rlen, rpos;
	bool stuck;
	u32 resets;
	bool has_mux;
	u8 mux;
};

/* Guards everything below: taken in the drivers' register accesses. */
static DEFINE_SPINLOCK(pbm_lock);
static struct pbm_ctrl pbm_ctrls[NR_CTRL];
static LIST_HEAD(pbm_chips);
static char pbm_log[LOG_LINES][LOG_LEN];
static unsigned int pbm_log_head, pbm_log_count;
static bool s_attached, t_attached;
static struct dentry *pbm_dir;
/* The chip whose registers the regs file shows. */
static struct pbm_chip *pbm_regs_chip;

static void ctrl_name(int c, char *buf)
{
	sprintf(buf, "%c%d", c < 6 ? 'S' : 'T', c % 6);
}

static struct pbm_chip *find_chip(int c, u8 addr, int chan)
{
	struct pbm_chip *chip;

	list_for_each_entry(chip, &pbm_chips, node)
		if (chip->ctrl == c && chip->addr == addr && chip->chan == chan)
			return chip;
	return NULL;
}

/* The chip that answers at @addr on controller @c now. */
static struct pbm_chip *visible_chip(int c, u8 addr)
{
	struct pbm_chip *chip = find_chip(c, addr, -1);
	int ch;

	if (chip || !pbm_ctrls[c].has_mux)
		return chip;
	for (ch = 0; ch < 8; ch++)
		if (pbm_ctrls[c].mux & BIT(ch)) {
			chip = find_chip(c, addr, ch);
			if (chip)
				return chip;
		}
	return NULL;
}

static void log_xfer(int c, u8 addr, bool rd, bool smbus, u8 cmd,
		     const u8 *bytes, u32 n, const char *end)
{
	char *l = pbm_log[pbm_log_head];
	int len, i;

	ctrl_name(c, l);
	len = strlen(l);
	len += scnprintf(l + len, LOG_LEN - len, " %02x %c", addr, rd ? 'r' : 'w');
	if (smbus)
		len += scnprintf(l + len, LOG_LEN - len, " %02x", cmd);
	len += scnprintf(l + len, LOG_LEN - len, ":");
	for (i = 0; i < n && len < LOG_LEN - 12; i++)
		len += scnprintf(l + len, LOG_LEN - len, " %02x", bytes[i]);
	if (i < n)
		len += scnprintf(l + len, LOG_LEN - len, " ..");
	scnprintf(l + len, LOG_LEN - len, "%s", end);
	pbm_log_head = (pbm_log_head + 1) % LOG_LINES;
	if (pbm_log_count < LOG_LINES)
		pbm_log_count++;
}

static void run_xfer(int c, u32 val)
{
	struct pbm_ctrl *ct = &pbm_ctrls[c];
	bool rd = val & BIT(7), smbus = val & BIT(11);
	u32 len = (val >> 16) & 0x7ff, n = 0, i;
	u8 addr = ct->address & 0x7f, cmd = ct->command & 0xff;
	struct pbm_chip *chip;

	ct->rlen = 0;
	ct->rpos = 0;
	ct->count = 0;
	if (ct->has_mux && addr == MUX_ADDR && !smbus) {
		if (rd) {
			ct->rfifo[0] = ct->mux;
			ct->rlen = n = min(len, 1u);
		} else if (ct->wlen) {
			ct->mux = ct->wfifo[0];
			n = min(len, ct->wlen);
		}
		ct->count = n;
		ct->status = ST_READY;
		log_xfer(c, addr, rd, false, 0, rd ? ct->rfifo : ct->wfifo, n, "");
		goto done;
	}
	chip = visible_chip(c, addr);
	if (!chip || chip->kind == K_NAK) {
		ct->status = ST_READY | ST_NAK;
		log_xfer(c, addr, rd, smbus, cmd, ct->wfifo, rd ? 0 : ct->wlen, " nak");
		goto done;
	}
	if (chip->kind == K_HANG) {
		ct->status = ST_BUSY;
		log_xfer(c, addr, rd, smbus, cmd, ct->wfifo, rd ? 0 : ct->wlen, " hang");
		goto done;
	}
	if (rd) {
		if (smbus)
			chip->ptr = cmd;
		n = chip->ptr < chip->size ? min(len, chip->size - chip->ptr) : 0;
		memcpy(ct->rfifo, chip->regs + chip->ptr, n);
		chip->ptr += n;
		ct->rlen = n;
		log_xfer(c, addr, rd, smbus, cmd, ct->rfifo, n, "");
	} else {
		u32 m = min(len, ct->wlen);

		i = 0;
		if (smbus)
			chip->ptr = cmd;
		else if (m)
			chip->ptr = ct->wfifo[i++];
		for (; i < m; i++)
			if (chip->ptr < chip->size)
				chip->regs[chip->ptr++] = ct->wfifo[i];
		n = m;
		log_xfer(c, addr, rd, smbus, cmd, ct->wfifo, m, "");
	}
	ct->count = n;
	ct->status = ST_READY;
done:
	ct->wlen = 0;
}

/* The blocks, told apart by the model's private word. */
static char pbm_s[] = "s", pbm_t[] = "t";

/* Controller of an access to BAR 0 at @off of the block @priv, or -1. */
static int which(void *priv, int bar, u64 off, int *reg)
{
	if (bar)
		return -1;
	*reg = off & 0x1f;
	if (priv == pbm_s && off >= 0x100 && off < 0x1c0)
		return (off - 0x100) >> 5;
	if (priv == pbm_t && off >= 0x400 && off < 0x4c0)
		return 6 + ((off - 0x400) >> 5);
	return -1;
}

static bool pbm_read(struct simboard_dev *sd, int bar, u64 off, u32 *val,
		     void *priv)
{
	struct pbm_ctrl *ct;
	unsigned long flags;
	int reg, c = which(priv, bar, off, &reg);

	if (c < 0)
		return false;
	ct = &pbm_ctrls[c];
	spin_lock_irqsave(&pbm_lock, flags);
	switch (reg) {
	case 0x00: *val = ct->control; break;
	case 0x04: *val = ct->stuck ? (u32)ST_BUSY : ct->status; break;
	case 0x0c: *val = ct->address; break;
	case 0x10: *val = ct->command; break;
	case 0x14: *val = ct->count; break;
	case 0x18: *val = ct->rpos < ct->rlen ? ct->rfifo[ct->rpos++] : 0; break;
	default: *val = 0; break;
	}
	spin_unlock_irqrestore(&pbm_lock, flags);
	return true;
}

static bool pbm_write(struct simboard_dev *sd, int bar, u64 off, u32 val,
		      void *priv)
{
	struct pbm_ctrl *ct;
	unsigned long flags;
	int reg, c = which(priv, bar, off, &reg);

	if (c < 0)
		return false;
	ct = &pbm_ctrls[c];
	spin_lock_irqsave(&pbm_lock, flags);
	switch (reg) {
	case 0x00:
		ct->control = val;
		if (val == BIT(4)) {
			ct->resets++;
			ct->stuck = false;
			ct->status = ST_READY;
			ct->wlen = ct->rlen = ct->rpos = 0;
		} else if (val & BIT(3)) {
			run_xfer(c, val);
		}
		break;
	case 0x04: ct->status &= ~(val & 0x5); break;
	case 0x0c: ct->address = val; break;
	case 0x10: ct->command = val; break;
	case 0x18:
		if (ct->wlen < FIFO_MAX)
			ct->wfifo[ct->wlen++] = val & 0xff;
		break;
	}
	spin_unlock_irqrestore(&pbm_lock, flags);
	return true;
}

static const struct simboard_model_ops pbm_ops = {
	.mmio_read = pbm_read,
	.mmio_write = pbm_write,
};

/* ---- control files ---- */

static char *get_cmd(const char __user *ubuf, size_t count)
{
	char *buf;

	if (!count || count >= 512)
		return ERR_PTR(-EINVAL);
	buf = memdup_user_nul(ubuf, count);
	if (!IS_ERR(buf))
		strim(buf);
	return buf;
}

/* "S3" or "T5.2": controller and channel (-1: none). */
static int parse_bus(const char *w, int *c, int *chan)
{
	int n;

	if (!w || (w[0] != 'S' && w[0] != 'T') || w[1] < '0' || w[1] > '5')
		return -EINVAL;
	n = (w[0] == 'S' ? 0 : 6) + w[1] - '0';
	*chan = -1;
	if (w[2] == '.') {
		if (w[3] < '0' || w[3] > '7' || w[4] || !pbm_ctrls[n].has_mux)
			return -EINVAL;
		*chan = w[3] - '0';
	} else if (w[2]) {
		return -EINVAL;
	}
	*c = n;
	return 0;
}

static int parse_addr(const char *w, u8 *addr)
{
	u8 a;

	if (!w || kstrtou8(w, 0, &a) || a < 0x03 || a > 0x77)
		return -EINVAL;
	*addr = a;
	return 0;
}

static ssize_t new_chip_write(struct file *f, const char __user *ubuf,
			      size_t count, loff_t *ppos)
{
	char *buf = get_cmd(ubuf, count), *s, *w;
	struct pbm_chip *chip = NULL;
	int c, chan, kind, ret = -EINVAL;
	u32 size = 256;
	u8 addr;

	if (IS_ERR(buf))
		return PTR_ERR(buf);
	s = buf;
	if (parse_bus(strsep(&s, " "), &c, &chan) ||
	    parse_addr(strsep(&s, " "), &addr))
		goto out;
	w = strsep(&s, " ");
	for (kind = 0; kind < ARRAY_SIZE(kind_names); kind++)
		if (w && !strcmp(w, kind_names[kind]))
			break;
	if (kind == ARRAY_SIZE(kind_names))
		goto out;
	while ((w = strsep(&s, " ")) && *w) {
		if (strncmp(w, "size=", 5) || kstrtou32(w + 5, 0, &size) ||
		    !size || size > 1024)
			goto out;
	}
	if (pbm_ctrls[c].has_mux && addr == MUX_ADDR)
		goto out;
	chip = kzalloc(sizeof(*chip), GFP_KERNEL);
	ret = -ENOMEM;
	if (!chip)
		goto out;
	chip->ctrl = c;
	chip->chan = chan;
	chip->addr = addr;
	chip->kind = kind;
	chip->size = size;
	spin_lock_irq(&pbm_lock);
	if (find_chip(c, addr, chan)) {
		ret = -EBUSY;
	} else {
		list_add_tail(&chip->node, &pbm_chips);
		chip = NULL;
		ret = 0;
	}
	spin_unlock_irq(&pbm_lock);
out:
	kfree(chip);
	kfree(buf);
	return ret ? ret : count;
}

static ssize_t del_chip_write(struct file *f, const char __user *ubuf,
			      size_t count, loff_t *ppos)
{
	char *buf = get_cmd(ubuf, count), *s;
	struct pbm_chip *chip = NULL;
	int c, chan, ret = -EINVAL;
	u8 addr;

	if (IS_ERR(buf))
		return PTR_ERR(buf);
	s = buf;
	if (!parse_bus(strsep(&s, " "), &c, &chan) &&
	    !parse_addr(strsep(&s, " "), &addr)) {
		spin_lock_irq(&pbm_lock);
		chip = find_chip(c, addr, chan);
		if (chip)
			list_del(&chip->node);
		if (chip == pbm_regs_chip)
			pbm_regs_chip = NULL;
		spin_unlock_irq(&pbm_lock);
		ret = chip ? 0 : -ENOENT;
		kfree(chip);
	}
	kfree(buf);
	return ret ? ret : count;
}

static ssize_t regs_write(struct file *f, const char __user *ubuf,
			  size_t count, loff_t *ppos)
{
	char *buf = get_cmd(ubuf, count), *s, *w;
	struct pbm_chip *chip;
	u8 bytes[64], addr;
	int c, chan, n = 0, ret = -EINVAL;
	u32 off;

	if (IS_ERR(buf))
		return PTR_ERR(buf);
	s = buf;
	if (parse_bus(strsep(&s, " "), &c, &chan) ||
	    parse_addr(strsep(&s, " "), &addr))
		goto out;
	w = strsep(&s, " ");
	if (!w || kstrtou32(w, 0, &off) || off >= 1024)
		goto out;
	while ((w = strsep(&s, " ")) && *w) {
		if (n == ARRAY_SIZE(bytes) || kstrtou8(w, 16, &bytes[n]))
			goto out;
		n++;
	}
	spin_lock_irq(&pbm_lock);
	chip = find_chip(c, addr, chan);
	if (!chip) {
		ret = -ENOENT;
	} else if (off + n > chip->size) {
		ret = -ERANGE;
	} else {
		memcpy(chip->regs + off, bytes, n);
		chip->sel = off;
		pbm_regs_chip = chip;
		ret = 0;
	}
	spin_unlock_irq(&pbm_lock);
out:
	kfree(buf);
	return ret ? ret : count;
}

static int regs_show(struct seq_file *m, void *v)
{
	struct pbm_chip *chip;
	int i;

	spin_lock_irq(&pbm_lock);
	list_for_each_entry(chip, &pbm_chips, node) {
		if (chip != pbm_regs_chip)
			continue;
		for (i = 0; i < 16 && chip->sel + i < chip->size; i++)
			seq_printf(m, "%s%02x", i ? " " : "", chip->regs[chip->sel + i]);
		seq_putc(m, '\n');
	}
	spin_unlock_irq(&pbm_lock);
	return 0;
}

static int regs_open(struct inode *inode, struct file *f)
{
	return single_open(f, regs_show, NULL);
}

static ssize_t ctrl_write(struct file *f, const char __user *ubuf,
			  size_t count, loff_t *ppos)
{
	char *buf = get_cmd(ubuf, count), *s, *w;
	int c, chan, ret = -EINVAL;
	bool on;

	if (IS_ERR(buf))
		return PTR_ERR(buf);
	s = buf;
	if (!parse_bus(strsep(&s, " "), &c, &chan) && chan < 0) {
		w = strsep(&s, " ");
		if (w && !strcmp(w, "stuck") && s && !kstrtobool(s, &on)) {
			spin_lock_irq(&pbm_lock);
			pbm_ctrls[c].stuck = on;
			spin_unlock_irq(&pbm_lock);
			ret = 0;
		}
	}
	kfree(buf);
	return ret ? ret : count;
}

static int ctrl_show(struct seq_file *m, void *v)
{
	char name[4];
	int c;

	spin_lock_irq(&pbm_lock);
	for (c = 0; c < NR_CTRL; c++) {
		ctrl_name(c, name);
		seq_printf(m, "%s status=0x%02x resets=%u mux=0x%02x\n", name,
			   pbm_ctrls[c].stuck ? (u32)ST_BUSY : pbm_ctrls[c].status,
			   pbm_ctrls[c].resets, pbm_ctrls[c].mux);
	}
	spin_unlock_irq(&pbm_lock);
	return 0;
}

static int ctrl_open(struct inode *inode, struct file *f)
{
	return single_open(f, ctrl_show, NULL);
}

static int log_show(struct seq_file *m, void *v)
{
	unsigned int i, first;

	spin_lock_irq(&pbm_lock);
	first = (pbm_log_head + LOG_LINES - pbm_log_count) % LOG_LINES;
	for (i = 0; i < pbm_log_count; i++)
		seq_printf(m, "%s\n", pbm_log[(first + i) % LOG_LINES]);
	spin_unlock_irq(&pbm_lock);
	return 0;
}

static int log_open(struct inode *inode, struct file *f)
{
	return single_open(f, log_show, NULL);
}

static ssize_t log_write(struct file *f, const char __user *ubuf,
			 size_t count, loff_t *ppos)
{
	spin_lock_irq(&pbm_lock);
	pbm_log_count = 0;
	spin_unlock_irq(&pbm_lock);
	return count;
}

static const struct file_operations new_chip_fops = {
	.owner = THIS_MODULE, .write = new_chip_write,
};
static const struct file_operations del_chip_fops = {
	.owner = THIS_MODULE, .write = del_chip_write,
};
static const struct file_operations regs_fops = {
	.owner = THIS_MODULE, .open = regs_open, .read = seq_read,
	.llseek = seq_lseek, .release = single_release, .write = regs_write,
};
static const struct file_operations ctrl_fops = {
	.owner = THIS_MODULE, .open = ctrl_open, .read = seq_read,
	.llseek = seq_lseek, .release = single_release, .write = ctrl_write,
};
static const struct file_operations log_fops = {
	.owner = THIS_MODULE, .open = log_open, .read = seq_read,
	.llseek = seq_lseek, .release = single_release, .write = log_write,
};

static int __init pbm_init(void)
{
	int c;

	for (c = 0; c < NR_CTRL; c++)
		pbm_ctrls[c].status = ST_READY;
	pbm_ctrls[5].has_mux = true;	/* S5: Skerry 0x1A0 */
	pbm_ctrls[9].has_mux = true;	/* T3: Tamsin 0x460 */

	s_attached = !simboard_model_attach(skerry, &pbm_ops, pbm_s);
	t_attached = !simboard_model_attach(tamsin, &pbm_ops, pbm_t);
	if (!s_attached && !t_attached)
		return -ENODEV;
	pbm_dir = debugfs_create_dir("pelluxbusmodel", NULL);
	debugfs_create_file("new_chip", 0200, pbm_dir, NULL, &new_chip_fops);
	debugfs_create_file("del_chip", 0200, pbm_dir, NULL, &del_chip_fops);
	debugfs_create_file("regs", 0600, pbm_dir, NULL, &regs_fops);
	debugfs_create_file("ctrl", 0600, pbm_dir, NULL, &ctrl_fops);
	debugfs_create_file("log", 0600, pbm_dir, NULL, &log_fops);
	return 0;
}

static void __exit pbm_exit(void)
{
	struct pbm_chip *chip, *tmp;

	debugfs_remove_recursive(pbm_dir);
	if (s_attached)
		simboard_model_detach(skerry);
	if (t_attached)
		simboard_model_detach(tamsin);
	list_for_each_entry_safe(chip, tmp, &pbm_chips, node)
		kfree(chip);
}

module_init(pbm_init);
module_exit(pbm_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Simulated board: Pellux I2C controllers and the chips on their buses");
