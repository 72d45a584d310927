// SPDX-License-Identifier: GPL-2.0
/*
 * Control files of the simulated I2C adapter in debugfs (simi2c/): put a
 * chip model at an address, take it away, set and read its registers,
 * fail its next transfers, read the wire log and narrow the adapter's
 * functionality.  README.md in the parent folder describes them.
 */
#include <linux/debugfs.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "simi2c_priv.h"

static struct dentry *simi2c_dir;
/* chip whose register the "regs" file shows; under simi2c_lock */
static u16 simi2c_regs_addr;

#define SIMI2C_CMD_MAX	512

static char *get_cmd(const char __user *ubuf, size_t count)
{
	if (!count || count > SIMI2C_CMD_MAX)
		return ERR_PTR(-EINVAL);
	return memdup_user_nul(ubuf, count);
}

static int parse_addr(const char *s, u16 *addr)
{
	u32 v;

	if (simi2c_parse_u32(s, &v) || v > 0x7f)
		return -EINVAL;
	*addr = v;
	return 0;
}

/* Run @fn on the words of one written line; the line is consumed whole. */
static ssize_t run_cmd(const char __user *ubuf, size_t count,
		       int (*fn)(char *line))
{
	char *cmd = get_cmd(ubuf, count);
	int ret;

	if (IS_ERR(cmd))
		return PTR_ERR(cmd);
	ret = fn(cmd);
	kfree(cmd);
	return ret ?: count;
}

/* new_chip: "MODEL ADDR [key=value ...]" */
static int new_chip_cmd(char *line)
{
	char *model = simi2c_next_word(&line);
	u16 addr;

	if (!model || parse_addr(simi2c_next_word(&line), &addr))
		return -EINVAL;
	return simi2c_new_chip(model, addr, line ?: "");
}

/* del_chip: "ADDR" (the chip's first address) */
static int del_chip_cmd(char *line)
{
	u16 addr;

	if (parse_addr(simi2c_next_word(&line), &addr))
		return -EINVAL;
	return simi2c_del_chip(addr);
}

/* regs: "ADDR WORDS..." handed to the chip's model */
static int regs_cmd(char *line)
{
	struct simi2c_chip *chip;
	u16 addr;
	int ret;

	if (parse_addr(simi2c_next_word(&line), &addr))
		return -EINVAL;
	mutex_lock(&simi2c_lock);
	chip = simi2c_find(addr);
	if (!chip || chip->addr != addr) {
		ret = -ENOENT;
	} else {
		ret = chip->model->regs_write(chip, line ?: "");
		if (!ret)
			simi2c_regs_addr = addr;
	}
	mutex_unlock(&simi2c_lock);
	return ret;
}

/* fail: "ADDR N [CMD]" */
static int fail_cmd(char *line)
{
	char *cmdw;
	u32 n, cmd = 0;
	u16 addr;

	if (parse_addr(simi2c_next_word(&line), &addr) ||
	    simi2c_parse_u32(simi2c_next_word(&line), &n))
		return -EINVAL;
	cmdw = simi2c_next_word(&line);
	if (cmdw && (simi2c_parse_u32(cmdw, &cmd) || cmd > 0xff))
		return -EINVAL;
	return simi2c_set_failure(addr, n, cmdw ? (int)cmd : -1);
}

/* hold: "ADDR CMD" arms the hold, "release" ends it */
static int hold_cmd(char *line)
{
	char *w = simi2c_next_word(&line);
	u32 cmd;
	u16 addr;

	if (w && !strcmp(w, "release")) {
		simi2c_hold_release();
		return 0;
	}
	if (parse_addr(w, &addr) || simi2c_parse_u32(simi2c_next_word(&line), &cmd) ||
	    cmd > 0xff)
		return -EINVAL;
	simi2c_hold_set(addr, cmd);
	return 0;
}

static int func_cmd(char *line)
{
	u32 v;

	if (simi2c_parse_u32(simi2c_next_word(&line), &v))
		return -EINVAL;
	if (v & ~SIMI2C_FUNC_ALL)
		return -EINVAL;
	WRITE_ONCE(simi2c_func, v);
	return 0;
}

static int log_cmd(char *line)
{
	simi2c_log_clear();
	return 0;
}

#define CMD_WRITE(_name)						\
static ssize_t _name##_write(struct file *file, const char __user *ubuf, \
			     size_t count, loff_t *ppos)		\
{									\
	return run_cmd(ubuf, count, _name##_cmd);			\
}

CMD_WRITE(new_chip)
CMD_WRITE(del_chip)
CMD_WRITE(regs)
CMD_WRITE(fail)
CMD_WRITE(func)
CMD_WRITE(log)
CMD_WRITE(hold)

static int regs_show(struct seq_file *m, void *v)
{
	struct simi2c_chip *chip;

	mutex_lock(&simi2c_lock);
	chip = simi2c_find(simi2c_regs_addr);
	if (chip && chip->addr == simi2c_regs_addr)
		chip->model->regs_show(chip, m);
	mutex_unlock(&simi2c_lock);
	return 0;
}

static int fail_show(struct seq_file *m, void *v)
{
	simi2c_failures_show(m);
	return 0;
}

static int chips_show(struct seq_file *m, void *v)
{
	struct simi2c_chip *chip;

	mutex_lock(&simi2c_lock);
	list_for_each_entry(chip, &simi2c_chips, node)
		seq_printf(m, "0x%02x %u %s\n", chip->addr, chip->naddr,
			   chip->model->name);
	mutex_unlock(&simi2c_lock);
	return 0;
}

static int models_show(struct seq_file *m, void *v)
{
	simi2c_models_show(m);
	return 0;
}

static int log_show(struct seq_file *m, void *v)
{
	simi2c_log_show(m);
	return 0;
}

static int func_show(struct seq_file *m, void *v)
{
	seq_printf(m, "0x%08x\n", READ_ONCE(simi2c_func));
	return 0;
}

static int hold_show(struct seq_file *m, void *v)
{
	static const char * const names[] = { "none", "armed", "held" };
	enum simi2c_hold_state st;
	u16 addr;
	u8 cmd;

	st = simi2c_hold_get(&addr, &cmd);
	if (st == SIMI2C_HOLD_NONE)
		seq_puts(m, "none\n");
	else
		seq_printf(m, "%s 0x%02x 0x%02x\n", names[st], addr, cmd);
	return 0;
}

static int adapter_show(struct seq_file *m, void *v)
{
	seq_printf(m, "%d\n", simi2c_adapter.nr);
	return 0;
}

#define SHOW_OPEN(_name)						\
static int _name##_open(struct inode *inode, struct file *file)		\
{									\
	return single_open(file, _name##_show, NULL);			\
}

SHOW_OPEN(regs)
SHOW_OPEN(fail)
SHOW_OPEN(chips)
SHOW_OPEN(models)
SHOW_OPEN(log)
SHOW_OPEN(func)
SHOW_OPEN(adapter)
SHOW_OPEN(hold)

#define RW_FOPS(_name) {						\
	.owner = THIS_MODULE, .open = _name##_open, .read = seq_read,	\
	.llseek = seq_lseek, .release = single_release,			\
	.write = _name##_write }
#define RO_FOPS(_name) {						\
	.owner = THIS_MODULE, .open = _name##_open, .read = seq_read,	\
	.llseek = seq_lseek, .release = single_release }
#define WO_FOPS(_name) { .owner = THIS_MODULE, .write = _name##_write }

static const struct file_operations regs_fops = RW_FOPS(regs);
static const struct file_operations fail_fops = RW_FOPS(fail);
static const struct file_operations log_fops = RW_FOPS(log);
static const struct file_operations func_fops = RW_FOPS(func);
static const struct file_operations hold_fops = RW_FOPS(hold);
static const struct file_operations chips_fops = RO_FOPS(chips);
static const struct file_operations models_fops = RO_FOPS(models);
static const struct file_operations adapter_fops = RO_FOPS(adapter);
static const struct file_operations new_chip_fops = WO_FOPS(new_chip);
static const struct file_operations del_chip_fops = WO_FOPS(del_chip);

int simi2c_debugfs_init(void)
{
	simi2c_dir = debugfs_create_dir("simi2c", NULL);
	if (IS_ERR(simi2c_dir))
		return PTR_ERR(simi2c_dir);
	debugfs_create_file("adapter", 0444, simi2c_dir, NULL, &adapter_fops);
	debugfs_create_file("models", 0444, simi2c_dir, NULL, &models_fops);
	debugfs_create_file("chips", 0444, simi2c_dir, NULL, &chips_fops);
	debugfs_create_file("new_chip", 0200, simi2c_dir, NULL, &new_chip_fops);
	debugfs_create_file("del_chip", 0200, simi2c_dir, NULL, &del_chip_fops);
	debugfs_create_file("regs", 0600, simi2c_dir, NULL, &regs_fops);
	debugfs_create_file("fail", 0600, simi2c_dir, NULL, &fail_fops);
	debugfs_create_file("log", 0600, simi2c_dir, NULL, &log_fops);
	debugfs_create_file("functionality", 0600, simi2c_dir, NULL, &func_fops);
	debugfs_create_file("hold", 0600, simi2c_dir, NULL, &hold_fops);
	return 0;
}

void simi2c_debugfs_exit(void)
{
	debugfs_remove_recursive(simi2c_dir);
}
