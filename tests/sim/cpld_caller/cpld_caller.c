// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for a packet-processor driver that uses the exports of a
 * virtual-CPLD module: the packet-ready control, the link status and the
 * KPP10 ECSR vector.  Steered from /sys/kernel/debug/cpld_caller/:
 *   pkt_rdy      write N: cpld_pkt_rdy_ctrl(N), called with a spinlock
 *                of this module held and interrupts off, as a driver's
 *                interrupt path would
 *   link_status  read: cpld_read_link_status()
 *   kpp_slots    read: one character per slot of cpld_kpp_fv, 1 when set
 *   kpp_rd32     write ADDR (hex): read through slot 3 of the vector and
 *                keep the result for a read of the file ("%d 0x%08x":
 *                result and value); -ENODEV while the slot is empty
 */
#include <linux/module.h>
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>

#include "cpld_kpp.h"

void cpld_pkt_rdy_ctrl(int state);
int cpld_read_link_status(void);

static struct dentry *cpld_caller_dir;
/* Stands for the caller's own lock around its hardware path. */
static DEFINE_SPINLOCK(cpld_caller_lock);
/* Guards the last ECSR read kept for kpp_rd32. */
static DEFINE_MUTEX(cpld_caller_rd32_lock);
static int cpld_caller_rd32_ret = -ENODATA;
static u32 cpld_caller_rd32_val;

static ssize_t pkt_rdy_write(struct file *file, const char __user *ubuf,
			     size_t count, loff_t *ppos)
{
	unsigned long flags;
	int state, ret;

	ret = kstrtoint_from_user(ubuf, count, 0, &state);
	if (ret)
		return ret;
	spin_lock_irqsave(&cpld_caller_lock, flags);
	cpld_pkt_rdy_ctrl(state);
	spin_unlock_irqrestore(&cpld_caller_lock, flags);
	return count;
}

static const struct file_operations pkt_rdy_fops = {
	.owner = THIS_MODULE,
	.write = pkt_rdy_write,
};

static ssize_t link_status_read(struct file *file, char __user *ubuf,
				size_t count, loff_t *ppos)
{
	char buf[8];
	int len = scnprintf(buf, sizeof(buf), "%d\n", cpld_read_link_status());

	return simple_read_from_buffer(ubuf, count, ppos, buf, len);
}

static const struct file_operations link_status_fops = {
	.owner = THIS_MODULE,
	.read = link_status_read,
};

static ssize_t kpp_slots_read(struct file *file, char __user *ubuf,
			      size_t count, loff_t *ppos)
{
	void *const *slot = (void *const *)&cpld_kpp_fv;
	char buf[20];
	int i;

	for (i = 0; i < sizeof(cpld_kpp_fv) / sizeof(void *); i++)
		buf[i] = READ_ONCE(slot[i]) ? '1' : '0';
	buf[i++] = '\n';
	return simple_read_from_buffer(ubuf, count, ppos, buf, i);
}

static const struct file_operations kpp_slots_fops = {
	.owner = THIS_MODULE,
	.read = kpp_slots_read,
};

static ssize_t kpp_rd32_write(struct file *file, const char __user *ubuf,
			      size_t count, loff_t *ppos)
{
	int (*rd32)(u32, u32, int, u64, u32 *) = READ_ONCE(cpld_kpp_fv.ecsr_rd32);
	u64 addr;
	int ret;

	ret = kstrtou64_from_user(ubuf, count, 16, &addr);
	if (ret)
		return ret;
	if (!rd32)
		return -ENODEV;
	mutex_lock(&cpld_caller_rd32_lock);
	cpld_caller_rd32_ret = rd32(0, 0, 1, addr, &cpld_caller_rd32_val);
	mutex_unlock(&cpld_caller_rd32_lock);
	return count;
}

static ssize_t kpp_rd32_read(struct file *file, char __user *ubuf,
			     size_t count, loff_t *ppos)
{
	char buf[32];
	int len;

	mutex_lock(&cpld_caller_rd32_lock);
	len = scnprintf(buf, sizeof(buf), "%d 0x%08x\n", cpld_caller_rd32_ret,
			cpld_caller_rd32_val);
	mutex_unlock(&cpld_caller_rd32_lock);
	return simple_read_from_buffer(ubuf, count, ppos, buf, len);
}

static const struct file_operations kpp_rd32_fops = {
	.owner = THIS_MODULE,
	.read = kpp_rd32_read,
	.write = kpp_rd32_write,
};

static int __init cpld_caller_init(void)
{
	cpld_caller_dir = debugfs_create_dir("cpld_caller", NULL);
	debugfs_create_file("pkt_rdy", 0200, cpld_caller_dir, NULL, &pkt_rdy_fops);
	debugfs_create_file("link_status", 0400, cpld_caller_dir, NULL,
			    &link_status_fops);
	debugfs_create_file("kpp_slots", 0400, cpld_caller_dir, NULL,
			    &kpp_slots_fops);
	debugfs_create_file("kpp_rd32", 0600, cpld_caller_dir, NULL,
			    &kpp_rd32_fops);
	return 0;
}

static void __exit cpld_caller_exit(void)
{
	debugfs_remove_recursive(cpld_caller_dir);
}

module_init(cpld_caller_init);
module_exit(cpld_caller_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Stand-in caller of the virtual-CPLD exports for tests");
