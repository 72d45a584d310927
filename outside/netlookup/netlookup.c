// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the modules outside the platform that find a namespace by
 * its VRF id (get_net_ns_by_vrfid) and a device by its opaque index
 * (dev_get_by_opqindex).  debugfs (netlookup/):
 *
 *   vrfid     write an id; read "ns INUM" (the inode number that
 *             /proc/PID/ns/net shows) or "none"
 *   opqindex  write an index; read "dev NAME ns INUM" or "none"
 */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/netdevice.h>
#include <linux/rtnetlink.h>
#include <linux/seq_file.h>
#include <linux/uaccess.h>
#include <net/net_namespace.h>
#include <net/tavrel_net.h>

/* Guards the answers, which the reads print. */
static DEFINE_MUTEX(nl_lock);
static char nl_vrfid_answer[48] = "none";
static char nl_opq_answer[64] = "none";
static struct dentry *nl_dir;

static int nl_read_int(const char __user *ubuf, size_t count, long long *val)
{
	char buf[24];

	if (count >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, count))
		return -EFAULT;
	buf[count] = 0;
	return kstrtoll(strim(buf), 0, val);
}

static ssize_t vrfid_write(struct file *file, const char __user *ubuf,
			   size_t count, loff_t *ppos)
{
	struct net *net;
	long long val;
	int ret;

	ret = nl_read_int(ubuf, count, &val);
	if (ret)
		return ret;
	if (val < INT_MIN || val > INT_MAX)
		return -ERANGE;
	net = get_net_ns_by_vrfid((int)val);
	mutex_lock(&nl_lock);
	if (net)
		snprintf(nl_vrfid_answer, sizeof(nl_vrfid_answer), "ns %u",
			 net->ns.inum);
	else
		strscpy(nl_vrfid_answer, "none", sizeof(nl_vrfid_answer));
	mutex_unlock(&nl_lock);
	if (net)
		put_net(net);
	return count;
}

static int vrfid_show(struct seq_file *m, void *v)
{
	mutex_lock(&nl_lock);
	seq_printf(m, "%s\n", nl_vrfid_answer);
	mutex_unlock(&nl_lock);
	return 0;
}

static ssize_t opqindex_write(struct file *file, const char __user *ubuf,
			      size_t count, loff_t *ppos)
{
	struct net_device *dev;
	long long val;
	int ret;

	ret = nl_read_int(ubuf, count, &val);
	if (ret)
		return ret;
	if (val < 0 || val > U32_MAX)
		return -ERANGE;
	/* the device stays registered while the RTNL lock is held */
	rtnl_lock();
	dev = dev_get_by_opqindex((u32)val);
	mutex_lock(&nl_lock);
	if (dev)
		snprintf(nl_opq_answer, sizeof(nl_opq_answer), "dev %s ns %u",
			 dev->name, dev_net(dev)->ns.inum);
	else
		strscpy(nl_opq_answer, "none", sizeof(nl_opq_answer));
	mutex_unlock(&nl_lock);
	rtnl_unlock();
	return count;
}

static int opqindex_show(struct seq_file *m, void *v)
{
	mutex_lock(&nl_lock);
	seq_printf(m, "%s\n", nl_opq_answer);
	mutex_unlock(&nl_lock);
	return 0;
}

#define NL_FOPS(name)							\
static int name##_open(struct inode *inode, struct file *file)		\
{									\
	return single_open(file, name##_show, NULL);			\
}									\
static const struct file_operations name##_fops = {			\
	.owner = THIS_MODULE,						\
	.open = name##_open,						\
	.read = seq_read,						\
	.llseek = seq_lseek,						\
	.release = single_release,					\
	.write = name##_write,						\
}

NL_FOPS(vrfid);
NL_FOPS(opqindex);

static int __init netlookup_init(void)
{
	nl_dir = debugfs_create_dir("netlookup", NULL);
	debugfs_create_file("vrfid", 0644, nl_dir, NULL, &vrfid_fops);
	debugfs_create_file("opqindex", 0644, nl_dir, NULL, &opqindex_fops);
	return 0;
}

static void __exit netlookup_exit(void)
{
	debugfs_remove_recursive(nl_dir);
}

module_init(netlookup_init);
module_exit(netlookup_exit);
MODULE_DESCRIPTION("Stand-in caller of the VRF id and opaque index lookups");
MODULE_LICENSE("GPL");
