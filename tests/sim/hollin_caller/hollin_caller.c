// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the modules that use hollinctl's exports (redundancy
 * software in the kernel, the line-card flash programmer).  Steered from
 * /sys/kernel/debug/hollin_caller/:
 *   active_sup   read: ami_active_sup()
 *   slot_id      read: cpld_hollin_my_slot_id()
 *   bp_fallback  read: cpld_hollin_ioctl_get_bp_idprom_fallback_status()
 *   mb_reg       write "OFF" to read MB register OFF with kelvo_cpld_read,
 *                "OFF VAL" (hex) to write it with kelvo_cpld_write; a read
 *                of the file gives the last value read ("0x%08x")
 */
#include <linux/module.h>
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/uaccess.h>

int ami_active_sup(void);
int cpld_hollin_my_slot_id(void);
bool cpld_hollin_ioctl_get_bp_idprom_fallback_status(void);
u32 kelvo_cpld_read(void __iomem *addr);
void kelvo_cpld_write(void __iomem *addr, u32 val);
void __iomem *hollin_cpld_mb_iomem_get(void);

static struct dentry *hollin_caller_dir;
static u32 hollin_caller_last;

static int active_sup_get(void *data, u64 *val)
{
	*val = ami_active_sup();
	return 0;
}
DEFINE_DEBUGFS_ATTRIBUTE(active_sup_fops, active_sup_get, NULL, "%llu\n");

static int slot_id_get(void *data, u64 *val)
{
	*val = cpld_hollin_my_slot_id();
	return 0;
}
DEFINE_DEBUGFS_ATTRIBUTE(slot_id_fops, slot_id_get, NULL, "%llu\n");

static int bp_fallback_get(void *data, u64 *val)
{
	*val = cpld_hollin_ioctl_get_bp_idprom_fallback_status();
	return 0;
}
DEFINE_DEBUGFS_ATTRIBUTE(bp_fallback_fops, bp_fallback_get, NULL, "%llu\n");

static ssize_t mb_reg_write(struct file *f, const char __user *ubuf,
			    size_t len, loff_t *ppos)
{
	void __iomem *mb = hollin_cpld_mb_iomem_get();
	char buf[32];
	u32 off, val;
	int n;

	if (len >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, len))
		return -EFAULT;
	buf[len] = 0;
	n = sscanf(buf, "%x %x", &off, &val);
	if (n < 1 || off & 3 || off >= 0x20000)
		return -EINVAL;
	if (!mb)
		return -ENODEV;
	if (n == 2)
		kelvo_cpld_write(mb + off, val);
	else
		hollin_caller_last = kelvo_cpld_read(mb + off);
	return len;
}

static ssize_t mb_reg_read(struct file *f, char __user *ubuf, size_t len,
			   loff_t *ppos)
{
	char buf[16];
	int n = scnprintf(buf, sizeof(buf), "0x%08x\n", hollin_caller_last);

	return simple_read_from_buffer(ubuf, len, ppos, buf, n);
}

static const struct file_operations mb_reg_fops = {
	.owner = THIS_MODULE,
	.read = mb_reg_read,
	.write = mb_reg_write,
};

static int __init hollin_caller_init(void)
{
	hollin_caller_dir = debugfs_create_dir("hollin_caller", NULL);
	debugfs_create_file("active_sup", 0444, hollin_caller_dir, NULL,
			    &active_sup_fops);
	debugfs_create_file("slot_id", 0444, hollin_caller_dir, NULL,
			    &slot_id_fops);
	debugfs_create_file("bp_fallback", 0444, hollin_caller_dir, NULL,
			    &bp_fallback_fops);
	debugfs_create_file("mb_reg", 0644, hollin_caller_dir, NULL,
			    &mb_reg_fops);
	return 0;
}

static void __exit hollin_caller_exit(void)
{
	debugfs_remove_recursive(hollin_caller_dir);
}

module_init(hollin_caller_init);
module_exit(hollin_caller_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Caller of the hollinctl exports for the guest tests");
