// SPDX-License-Identifier: GPL-2.0
/*
 * The simulated I2C adapter: one adapter "simi2c" that speaks plain I2C
 * messages (the I2C core emulates SMBus on top, block reads included),
 * hands each message to the model of the chip at its address, fails
 * transfers on request and keeps a log of what went over the wire.
 * README.md in the parent folder describes the control files.
 */
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/wait.h>

#include "simi2c_priv.h"

DEFINE_MUTEX(simi2c_lock);
LIST_HEAD(simi2c_chips);
static LIST_HEAD(simi2c_models);
u32 simi2c_func = SIMI2C_FUNC_ALL;

/* ---- wire log: a ring of the last SIMI2C_LOG_LINES messages ---- */

#define SIMI2C_LOG_LINES	1024
#define SIMI2C_LOG_BYTES	36

struct simi2c_log_entry {
	u16 addr;
	u8 read;
	u8 nak;
	u8 len;		/* bytes of the message (data[] holds the first ones) */
	u8 data[SIMI2C_LOG_BYTES];
};

static struct simi2c_log_entry *simi2c_log;
static unsigned int simi2c_log_head, simi2c_log_count, simi2c_log_lost;

static void simi2c_log_msg(const struct i2c_msg *msg, bool nak)
{
	struct simi2c_log_entry *e;

	e = &simi2c_log[(simi2c_log_head + simi2c_log_count) % SIMI2C_LOG_LINES];
	if (simi2c_log_count == SIMI2C_LOG_LINES) {
		simi2c_log_head = (simi2c_log_head + 1) % SIMI2C_LOG_LINES;
		simi2c_log_lost++;
	} else {
		simi2c_log_count++;
	}
	e->addr = msg->addr;
	e->read = !!(msg->flags & I2C_M_RD);
	e->nak = nak;
	e->len = min_t(u16, msg->len, 255);
	/* a NAKed read carries no data */
	if (nak && e->read)
		e->len = 0;
	memcpy(e->data, msg->buf, min_t(unsigned int, e->len, SIMI2C_LOG_BYTES));
}

void simi2c_log_show(struct seq_file *m)
{
	unsigned int i, j;

	mutex_lock(&simi2c_lock);
	if (simi2c_log_lost)
		seq_printf(m, "# %u older lines dropped\n", simi2c_log_lost);
	for (i = 0; i < simi2c_log_count; i++) {
		const struct simi2c_log_entry *e =
			&simi2c_log[(simi2c_log_head + i) % SIMI2C_LOG_LINES];

		seq_printf(m, "%02x %c", e->addr, e->read ? 'r' : 'w');
		for (j = 0; j < min_t(unsigned int, e->len, SIMI2C_LOG_BYTES); j++)
			seq_printf(m, " %02x", e->data[j]);
		if (e->len > SIMI2C_LOG_BYTES)
			seq_puts(m, " ..");
		seq_puts(m, e->nak ? " nak\n" : "\n");
	}
	mutex_unlock(&simi2c_lock);
}

void simi2c_log_clear(void)
{
	mutex_lock(&simi2c_lock);
	simi2c_log_head = simi2c_log_count = simi2c_log_lost = 0;
	mutex_unlock(&simi2c_lock);
}

/* ---- chips and models ---- */

/* The chip that answers at @addr.  Caller holds simi2c_lock. */
struct simi2c_chip *simi2c_find(u16 addr)
{
	struct simi2c_chip *chip;

	list_for_each_entry(chip, &simi2c_chips, node)
		if (addr >= chip->addr && addr < chip->addr + chip->naddr)
			return chip;
	return NULL;
}

static struct simi2c_model *simi2c_find_model(const char *name)
{
	struct simi2c_model *model;

	list_for_each_entry(model, &simi2c_models, node)
		if (!strcmp(model->name, name))
			return model;
	return NULL;
}

int simi2c_model_register(struct simi2c_model *model)
{
	int ret = 0;

	mutex_lock(&simi2c_lock);
	if (simi2c_find_model(model->name))
		ret = -EEXIST;
	else
		list_add_tail(&model->node, &simi2c_models);
	mutex_unlock(&simi2c_lock);
	return ret;
}
EXPORT_SYMBOL_GPL(simi2c_model_register);

/*
 * A chip holds a reference on its model's module, so a model module
 * cannot leave while chips of its model exist.
 */
void simi2c_model_unregister(struct simi2c_model *model)
{
	mutex_lock(&simi2c_lock);
	list_del(&model->node);
	mutex_unlock(&simi2c_lock);
}
EXPORT_SYMBOL_GPL(simi2c_model_unregister);

void simi2c_models_show(struct seq_file *m)
{
	struct simi2c_model *model;

	mutex_lock(&simi2c_lock);
	list_for_each_entry(model, &simi2c_models, node)
		seq_printf(m, "%s: %s\n", model->name, model->help);
	mutex_unlock(&simi2c_lock);
}

static bool simi2c_overlaps(u16 addr, u16 naddr)
{
	struct simi2c_chip *chip;

	list_for_each_entry(chip, &simi2c_chips, node)
		if (addr < chip->addr + chip->naddr && chip->addr < addr + naddr)
			return true;
	return false;
}

int simi2c_new_chip(const char *name, u16 addr, char *opts)
{
	struct simi2c_model *model;
	struct simi2c_chip *chip;
	int ret;

	chip = kzalloc(sizeof(*chip), GFP_KERNEL);
	if (!chip)
		return -ENOMEM;
	chip->addr = addr;
	chip->naddr = 1;

	mutex_lock(&simi2c_lock);
	model = simi2c_find_model(name);
	if (!model || !try_module_get(model->owner)) {
		ret = -ENOENT;
		goto out_free;
	}
	chip->model = model;
	ret = model->create(chip, opts);
	if (ret)
		goto out_put;
	/* 7-bit addresses, the reserved ones at both ends excluded */
	if (addr < 0x08 || addr + chip->naddr - 1 > 0x77) {
		ret = -EINVAL;
		goto out_destroy;
	}
	if (simi2c_overlaps(addr, chip->naddr)) {
		ret = -EBUSY;
		goto out_destroy;
	}
	list_add_tail(&chip->node, &simi2c_chips);
	mutex_unlock(&simi2c_lock);
	return 0;

out_destroy:
	if (model->destroy)
		model->destroy(chip);
out_put:
	module_put(model->owner);
out_free:
	mutex_unlock(&simi2c_lock);
	kfree(chip);
	return ret;
}

static void simi2c_free_chip(struct simi2c_chip *chip)
{
	const struct simi2c_model *model = chip->model;

	list_del(&chip->node);
	if (model->destroy)
		model->destroy(chip);
	module_put(model->owner);
	kfree(chip);
}

int simi2c_del_chip(u16 addr)
{
	struct simi2c_chip *chip;
	int ret = -ENOENT;

	mutex_lock(&simi2c_lock);
	chip = simi2c_find(addr);
	if (chip && chip->addr == addr) {
		simi2c_free_chip(chip);
		ret = 0;
	}
	mutex_unlock(&simi2c_lock);
	return ret;
}

/* ---- the adapter ---- */

/* ---- injected failures ---- */

#define SIMI2C_FAILS	8

/*
 * The next @left transfers whose first message goes to @addr (and, with
 * @cmd >= 0, writes @cmd as its first byte) are not acknowledged.
 */
static struct simi2c_failure {
	u16 addr;
	unsigned int left;
	int cmd;
} simi2c_fails[SIMI2C_FAILS];

int simi2c_set_failure(u16 addr, unsigned int n, int cmd)
{
	struct simi2c_failure *f, *free = NULL;
	int ret = 0;

	mutex_lock(&simi2c_lock);
	for (f = simi2c_fails; f < simi2c_fails + SIMI2C_FAILS; f++) {
		if (f->left && f->addr == addr)
			break;
		if (!f->left && !free)
			free = f;
	}
	if (f == simi2c_fails + SIMI2C_FAILS)
		f = free;
	if (f) {
		f->addr = addr;
		f->left = n;
		f->cmd = cmd;
	} else if (n) {
		ret = -ENOSPC;
	}
	mutex_unlock(&simi2c_lock);
	return ret;
}

void simi2c_failures_show(struct seq_file *m)
{
	struct simi2c_failure *f;

	mutex_lock(&simi2c_lock);
	for (f = simi2c_fails; f < simi2c_fails + SIMI2C_FAILS; f++) {
		if (!f->left)
			continue;
		if (f->cmd >= 0)
			seq_printf(m, "0x%02x %u 0x%02x\n", f->addr, f->left, f->cmd);
		else
			seq_printf(m, "0x%02x %u\n", f->addr, f->left);
	}
	mutex_unlock(&simi2c_lock);
}

/* Does an injected failure take this transfer?  Caller holds simi2c_lock. */
static bool simi2c_take_failure(const struct i2c_msg *msg)
{
	struct simi2c_failure *f;

	for (f = simi2c_fails; f < simi2c_fails + SIMI2C_FAILS; f++) {
		if (!f->left || f->addr != msg->addr)
			continue;
		if (f->cmd >= 0 &&
		    ((msg->flags & I2C_M_RD) || !msg->len || msg->buf[0] != f->cmd))
			continue;
		f->left--;
		return true;
	}
	return false;
}

/* ---- a transfer held on the wire ---- */

/*
 * A transfer whose first message writes @cmd to @addr waits, before it
 * reaches the chip, until the hold is released: the adapter (its bus lock)
 * stays taken meanwhile, as by a slow chip, while the control files stay
 * usable.  A hold nobody releases lets go after SIMI2C_HOLD_MAX.
 */
#define SIMI2C_HOLD_MAX		(30 * HZ)

static DEFINE_SPINLOCK(simi2c_hold_lock);	/* simi2c_hold */
static DECLARE_WAIT_QUEUE_HEAD(simi2c_hold_wq);
static struct {
	enum simi2c_hold_state state;
	u16 addr;
	u8 cmd;
} simi2c_hold;

void simi2c_hold_set(u16 addr, u8 cmd)
{
	spin_lock(&simi2c_hold_lock);
	simi2c_hold.addr = addr;
	simi2c_hold.cmd = cmd;
	simi2c_hold.state = SIMI2C_HOLD_ARMED;
	spin_unlock(&simi2c_hold_lock);
}

void simi2c_hold_release(void)
{
	spin_lock(&simi2c_hold_lock);
	simi2c_hold.state = SIMI2C_HOLD_NONE;
	spin_unlock(&simi2c_hold_lock);
	wake_up_all(&simi2c_hold_wq);
}

enum simi2c_hold_state simi2c_hold_get(u16 *addr, u8 *cmd)
{
	enum simi2c_hold_state st;

	spin_lock(&simi2c_hold_lock);
	st = simi2c_hold.state;
	*addr = simi2c_hold.addr;
	*cmd = simi2c_hold.cmd;
	spin_unlock(&simi2c_hold_lock);
	return st;
}

static bool simi2c_hold_over(void)
{
	return READ_ONCE(simi2c_hold.state) != SIMI2C_HOLD_HELD;
}

static void simi2c_hold_wait(const struct i2c_msg *msg)
{
	bool held = false;

	spin_lock(&simi2c_hold_lock);
	if (simi2c_hold.state == SIMI2C_HOLD_ARMED && msg->addr == simi2c_hold.addr &&
	    !(msg->flags & I2C_M_RD) && msg->len && msg->buf[0] == simi2c_hold.cmd) {
		simi2c_hold.state = SIMI2C_HOLD_HELD;
		held = true;
	}
	spin_unlock(&simi2c_hold_lock);
	if (held && !wait_event_timeout(simi2c_hold_wq, simi2c_hold_over(),
					SIMI2C_HOLD_MAX))
		simi2c_hold_release();
}

static int simi2c_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs, int num)
{
	struct simi2c_chip *chip;
	int i, ret;

	simi2c_hold_wait(&msgs[0]);
	mutex_lock(&simi2c_lock);
	if (simi2c_take_failure(&msgs[0])) {
		simi2c_log_msg(&msgs[0], true);
		ret = -ENXIO;
		goto out;
	}
	for (i = 0; i < num; i++) {
		struct i2c_msg *msg = &msgs[i];

		/* ten-bit addressing is not played */
		chip = (msg->flags & I2C_M_TEN) ? NULL : simi2c_find(msg->addr);
		if (!chip) {
			simi2c_log_msg(msg, true);
			ret = -ENXIO;
			goto out;
		}
		ret = chip->model->xfer(chip, msg, msg->addr - chip->addr, i == 0);
		simi2c_log_msg(msg, ret < 0);
		if (ret < 0)
			goto out;
	}
	ret = num;
out:
	mutex_unlock(&simi2c_lock);
	return ret;
}

static u32 simi2c_functionality(struct i2c_adapter *adap)
{
	return READ_ONCE(simi2c_func);
}

static const struct i2c_algorithm simi2c_algorithm = {
	.master_xfer = simi2c_xfer,
	.functionality = simi2c_functionality,
};

struct i2c_adapter simi2c_adapter = {
	.owner = THIS_MODULE,
	.algo = &simi2c_algorithm,
	.name = "simi2c",
};

/* ---- control-word helpers for the models ---- */

char *simi2c_next_word(char **s)
{
	char *w;

	do {
		w = strsep(s, " \t\n");
	} while (w && !*w);
	return w;
}
EXPORT_SYMBOL_GPL(simi2c_next_word);

int simi2c_parse_u32(const char *s, u32 *v)
{
	return s ? kstrtou32(s, 0, v) : -EINVAL;
}
EXPORT_SYMBOL_GPL(simi2c_parse_u32);

static int __init simi2c_init(void)
{
	int ret;

	simi2c_log = kcalloc(SIMI2C_LOG_LINES, sizeof(*simi2c_log), GFP_KERNEL);
	if (!simi2c_log)
		return -ENOMEM;
	simi2c_model_register(&simi2c_regs_model);
	simi2c_model_register(&simi2c_bmcfpga_model);
	ret = i2c_add_adapter(&simi2c_adapter);
	if (ret)
		goto out_free;
	ret = simi2c_debugfs_init();
	if (ret)
		goto out_del;
	return 0;

out_del:
	i2c_del_adapter(&simi2c_adapter);
out_free:
	kfree(simi2c_log);
	return ret;
}

static void __exit simi2c_exit(void)
{
	struct simi2c_chip *chip, *tmp;

	simi2c_debugfs_exit();
	simi2c_hold_release();
	/* clients on the adapter unbind here */
	i2c_del_adapter(&simi2c_adapter);
	mutex_lock(&simi2c_lock);
	list_for_each_entry_safe(chip, tmp, &simi2c_chips, node)
		simi2c_free_chip(chip);
	mutex_unlock(&simi2c_lock);
	kfree(simi2c_log);
}

module_init(simi2c_init);
module_exit(simi2c_exit);
MODULE_DESCRIPTION("Simulated I2C adapter with scripted chip models (test only)");
MODULE_LICENSE("GPL");
