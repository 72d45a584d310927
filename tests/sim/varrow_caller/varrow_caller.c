// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the modules that use varrowctl's exports (redundancy
 * software in the kernel, the line-card flash programmer).  Steered from
 * /sys/kernel/debug/varrow_caller/:
 *   active_sup   read: ami_active_sup()
 *   pavlin_reg   write "OFF" to read Pavlin register OFF (through
 *                cpld_iomem) with kelvo_cpld_read, "OFF VAL" (hex) to
 *                write it with kelvo_cpld_write; a read of the file gives
 *                the last value read ("0x%08x")
 *   orlen_reg    the same for the Orlen FPGA through orlen_iomem with
 *                varrow_cpld_read/varrow_cpld_write; dunlo_iomem and
 *                varrow_orlen_addr must be the same mapping ("E" if not)
 */
#include <linux/module.h>
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/uaccess.h>

int ami_active_sup(void);
u32 kelvo_cpld_read(void __iomem *addr);
void kelvo_cpld_write(void __iomem *addr, u32 val);
u32 varrow_cpld_read(void __iomem *addr);
void varrow_cpld_write(void __iomem *addr, u32 val);
extern void *cpld_iomem;
extern void __iomem *orlen_iomem;
extern void __iomem *dunlo_iomem;
extern void __iomem *varrow_orlen_addr;

static struct dentry *varrow_caller_dir;
static u32 varrow_caller_last;
static bool varrow_caller_bad;

static int active_sup_get(void *data, u64 *val)
{
	*val = ami_active_sup();
	return 0;
}
DEFINE_DEBUGFS_ATTRIBUTE(active_sup_fops, active_sup_get, NULL, "%llu\n");

static ssize_t reg_write(const char __user *ubuf, size_t len, bool orlen)
{
	void __iomem *base;
	char buf[32];
	u32 off, val;
	int n;

	if (len >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, len))
		return -EFAULT;
	buf[len] = 0;
	n = sscanf(buf, "%x %x", &off, &val);
	if (n < 1 || off > 0x1000 - 4)
		return -EINVAL;
	if (orlen) {
		base = READ_ONCE(orlen_iomem);
		varrow_caller_bad = base != READ_ONCE(dunlo_iomem) ||
				    base != READ_ONCE(varrow_orlen_addr);
	} else {
		base = (void __force __iomem *)READ_ONCE(cpld_iomem);
	}
	if (!base)
		return -ENODEV;
	if (n == 2) {
		if (orlen)
			varrow_cpld_write(base + off, val);
		else
			kelvo_cpld_write(base + off, val);
	} else {
		varrow_caller_last = orlen ? varrow_cpld_read(base + off) :
					     kelvo_cpld_read(base + off);
	}
	return len;
}

static ssize_t pavlin_reg_write(struct file *f, const char __user *ubuf,
				size_t len, loff_t *pos)
{
	return reg_write(ubuf, len, false);
}

static ssize_t orlen_reg_write(struct file *f, const char __user *ubuf,
			       size_t len, loff_t *pos)
{
	return reg_write(ubuf, len, true);
}

static ssize_t reg_read(struct file *f, char __user *ubuf, size_t len,
			loff_t *pos)
{
	char buf[16];
	int n;

	if (varrow_caller_bad)
		n = scnprintf(buf, sizeof(buf), "E\n");
	else
		n = scnprintf(buf, sizeof(buf), "0x%08x\n", varrow_caller_last);
	return simple_read_from_buffer(ubuf, len, pos, buf, n);
}

static const struct file_operations pavlin_reg_fops = {
	.owner = THIS_MODULE,
	.read = reg_read,
	.write = pavlin_reg_write,
};

static const struct file_operations orlen_reg_fops = {
	.owner = THIS_MODULE,
	.read = reg_read,
	.write = orlen_reg_write,
};

static int __init varrow_caller_init(void)
{
	varrow_caller_dir = debugfs_create_dir("varrow_caller", NULL);
	debugfs_create_file_unsafe("active_sup", 0444, varrow_caller_dir, NULL,
				   &active_sup_fops);
	debugfs_create_file("pavlin_reg", 0644, varrow_caller_dir, NULL,
			    &pavlin_reg_fops);
	debugfs_create_file("orlen_reg", 0644, varrow_caller_dir, NULL,
			    &orlen_reg_fops);
	return 0;
}

static void __exit varrow_caller_exit(void)
{
	debugfs_remove_recursive(varrow_caller_dir);
}

module_init(varrow_caller_init);
module_exit(varrow_caller_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Stand-in caller of varrowctl's exports");
