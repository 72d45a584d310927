// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the modules outside the platform that register dualstack
 * diverters.  It owns two diverters, "a" and "b", whose verdict per
 * protocol is set from debugfs, and logs every packet offered to them
 * (diverter/):
 *
 *   ctl      write "register a", "deregister b", ...: the call's result is
 *            the write's (-EEXIST, -ENOENT); "probe IFNAME" offers a small
 *            packet on that device of the writer's namespace, "probe -" one
 *            without a device
 *   probe    "result R rx_vrfid V" of the last probe (a packet without a
 *            device starts with rx_vrfid 90)
 *   verdict  write "a PROTO VALUE" or "a all VALUE" (b likewise): what the
 *            diverter returns for that protocol (0 takes the packet);
 *            read: the non-default verdicts, "a 6 0" per line (default 1)
 *   log      one line per offer, oldest first: "a proto 6 vrf 44 len 20
 *            data 0016..." (up to 16 bytes from the packet's data); any
 *            write, or an open that truncates, clears it
 */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/netdevice.h>
#include <linux/seq_file.h>
#include <linux/skbuff.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>
#include <net/net_namespace.h>
#include <net/tavrel_net.h>

#define DV_LOG_SIZE	128
#define DV_DATA_LEN	16

struct dv_entry {
	char name;
	u8 proto;
	u8 vrf;
	u8 ndata;
	u32 len;
	u8 data[DV_DATA_LEN];
};

struct dv_diverter {
	struct dualstack_diverter d;
	char name;
	bool registered;	/* guarded by dv_ctl_lock */
	int verdict[256];
};

/* The log: a ring of the last DV_LOG_SIZE offers. */
static DEFINE_SPINLOCK(dv_log_lock);
static struct dv_entry dv_log[DV_LOG_SIZE];
static unsigned int dv_log_head, dv_log_count;

/* Serialises ctl writes and the registered flags. */
static DEFINE_MUTEX(dv_ctl_lock);
static int dv_probe_result, dv_probe_vrf = -1;

static struct dentry *dv_dir;

static void dv_record(char name, int proto, struct sk_buff *skb)
{
	struct dv_entry *e;

	spin_lock_bh(&dv_log_lock);
	e = &dv_log[(dv_log_head + dv_log_count) % DV_LOG_SIZE];
	if (dv_log_count < DV_LOG_SIZE)
		dv_log_count++;
	else
		dv_log_head = (dv_log_head + 1) % DV_LOG_SIZE;
	e->name = name;
	e->proto = proto;
	e->vrf = skb->rx_vrfid;
	e->len = skb->len;
	e->ndata = min_t(unsigned int, skb->len, DV_DATA_LEN);
	if (skb_copy_bits(skb, 0, e->data, e->ndata))
		e->ndata = 0;
	spin_unlock_bh(&dv_log_lock);
}

static int dv_handle(struct dv_diverter *dv, int proto, struct sk_buff *skb)
{
	dv_record(dv->name, proto, skb);
	return READ_ONCE(dv->verdict[proto & 0xff]);
}

static int dv_a_handler(int proto, struct sk_buff *skb);
static int dv_b_handler(int proto, struct sk_buff *skb);

static struct dv_diverter dv_all[] = {
	{ .d.handler = dv_a_handler, .name = 'a' },
	{ .d.handler = dv_b_handler, .name = 'b' },
};

static int dv_a_handler(int proto, struct sk_buff *skb)
{
	return dv_handle(&dv_all[0], proto, skb);
}

static int dv_b_handler(int proto, struct sk_buff *skb)
{
	return dv_handle(&dv_all[1], proto, skb);
}

static struct dv_diverter *dv_by_name(const char *s)
{
	unsigned int i;

	for (i = 0; i < ARRAY_SIZE(dv_all); i++)
		if (s[0] == dv_all[i].name && s[1] == 0)
			return &dv_all[i];
	return NULL;
}

/* Offer a 20-byte packet (bytes 0..19) on @ifname, or without a device. */
static int dv_probe(const char *ifname)
{
	struct net_device *dev = NULL;
	struct sk_buff *skb;
	unsigned int i;
	u8 *p;

	if (strcmp(ifname, "-")) {
		dev = dev_get_by_name(current->nsproxy->net_ns, ifname);
		if (!dev)
			return -ENODEV;
	}
	skb = alloc_skb(64, GFP_KERNEL);
	if (!skb) {
		dev_put(dev);
		return -ENOMEM;
	}
	p = skb_put(skb, 20);
	for (i = 0; i < 20; i++)
		p[i] = i;
	skb->dev = dev;
	skb->rx_vrfid = 90;

	/* as the receive path calls it */
	rcu_read_lock();
	local_bh_disable();
	dv_probe_result = inet_dualstack_handler(DIVERT_PROTO_OTHER, skb);
	local_bh_enable();
	rcu_read_unlock();
	dv_probe_vrf = skb->rx_vrfid;

	kfree_skb(skb);
	dev_put(dev);
	return 0;
}

static ssize_t ctl_write(struct file *file, const char __user *ubuf,
			 size_t count, loff_t *ppos)
{
	char buf[40], *arg;
	struct dv_diverter *dv;
	int ret;

	if (count >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, count))
		return -EFAULT;
	buf[count] = 0;
	strim(buf);
	arg = strchr(buf, ' ');
	if (!arg)
		return -EINVAL;
	*arg++ = 0;

	mutex_lock(&dv_ctl_lock);
	if (!strcmp(buf, "probe")) {
		ret = dv_probe(arg);
	} else if (!(dv = dv_by_name(arg))) {
		ret = -EINVAL;
	} else if (!strcmp(buf, "register")) {
		/* registering twice is allowed on purpose: the kernel refuses it */
		ret = register_dualstack_diverter(&dv->d);
		if (!ret)
			dv->registered = true;
	} else if (!strcmp(buf, "deregister")) {
		ret = deregister_dualstack_diverter(&dv->d);
		if (!ret)
			dv->registered = false;
	} else {
		ret = -EINVAL;
	}
	mutex_unlock(&dv_ctl_lock);
	return ret ? ret : count;
}

static const struct file_operations ctl_fops = {
	.owner = THIS_MODULE,
	.write = ctl_write,
};

static int probe_show(struct seq_file *m, void *v)
{
	mutex_lock(&dv_ctl_lock);
	seq_printf(m, "result %d rx_vrfid %d\n", dv_probe_result, dv_probe_vrf);
	mutex_unlock(&dv_ctl_lock);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(probe);

static int verdict_show(struct seq_file *m, void *v)
{
	unsigned int i, p;

	for (i = 0; i < ARRAY_SIZE(dv_all); i++)
		for (p = 0; p < 256; p++)
			if (READ_ONCE(dv_all[i].verdict[p]) != 1)
				seq_printf(m, "%c %u %d\n", dv_all[i].name, p,
					   READ_ONCE(dv_all[i].verdict[p]));
	return 0;
}

static int verdict_open(struct inode *inode, struct file *file)
{
	return single_open(file, verdict_show, NULL);
}

static ssize_t verdict_write(struct file *file, const char __user *ubuf,
			     size_t count, loff_t *ppos)
{
	char buf[40], name[4], proto[8];
	struct dv_diverter *dv;
	unsigned int p;
	int val;

	if (count >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, count))
		return -EFAULT;
	buf[count] = 0;
	if (sscanf(buf, "%3s %7s %d", name, proto, &val) != 3)
		return -EINVAL;
	dv = dv_by_name(name);
	if (!dv)
		return -EINVAL;
	if (!strcmp(proto, "all")) {
		for (p = 0; p < 256; p++)
			WRITE_ONCE(dv->verdict[p], val);
	} else {
		if (kstrtouint(proto, 10, &p) || p > 255)
			return -EINVAL;
		WRITE_ONCE(dv->verdict[p], val);
	}
	return count;
}

static const struct file_operations verdict_fops = {
	.owner = THIS_MODULE,
	.open = verdict_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
	.write = verdict_write,
};

static int log_show(struct seq_file *m, void *v)
{
	struct dv_entry *copy;
	unsigned int i, n, j;

	copy = kmalloc_array(DV_LOG_SIZE, sizeof(*copy), GFP_KERNEL);
	if (!copy)
		return -ENOMEM;
	spin_lock_bh(&dv_log_lock);
	n = dv_log_count;
	for (i = 0; i < n; i++)
		copy[i] = dv_log[(dv_log_head + i) % DV_LOG_SIZE];
	spin_unlock_bh(&dv_log_lock);

	for (i = 0; i < n; i++) {
		seq_printf(m, "%c proto %u vrf %u len %u data ", copy[i].name,
			   copy[i].proto, copy[i].vrf, copy[i].len);
		for (j = 0; j < copy[i].ndata; j++)
			seq_printf(m, "%02x", copy[i].data[j]);
		seq_putc(m, '\n');
	}
	kfree(copy);
	return 0;
}

static void dv_log_clear(void)
{
	spin_lock_bh(&dv_log_lock);
	dv_log_head = 0;
	dv_log_count = 0;
	spin_unlock_bh(&dv_log_lock);
}

/* a shell's "> log" truncates without writing: that clears it too */
static int log_open(struct inode *inode, struct file *file)
{
	if ((file->f_mode & FMODE_WRITE) && (file->f_flags & O_TRUNC))
		dv_log_clear();
	return single_open(file, log_show, NULL);
}

static ssize_t log_write(struct file *file, const char __user *ubuf,
			 size_t count, loff_t *ppos)
{
	dv_log_clear();
	return count;
}

static const struct file_operations log_fops = {
	.owner = THIS_MODULE,
	.open = log_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
	.write = log_write,
};

static int __init diverter_init(void)
{
	unsigned int i, p;

	for (i = 0; i < ARRAY_SIZE(dv_all); i++)
		for (p = 0; p < 256; p++)
			dv_all[i].verdict[p] = 1;

	dv_dir = debugfs_create_dir("diverter", NULL);
	debugfs_create_file("ctl", 0200, dv_dir, NULL, &ctl_fops);
	debugfs_create_file("probe", 0444, dv_dir, NULL, &probe_fops);
	debugfs_create_file("verdict", 0644, dv_dir, NULL, &verdict_fops);
	debugfs_create_file("log", 0644, dv_dir, NULL, &log_fops);
	return 0;
}

static void __exit diverter_exit(void)
{
	unsigned int i;

	debugfs_remove_recursive(dv_dir);
	for (i = 0; i < ARRAY_SIZE(dv_all); i++)
		if (dv_all[i].registered)
			deregister_dualstack_diverter(&dv_all[i].d);
}

module_init(diverter_init);
module_exit(diverter_exit);
MODULE_DESCRIPTION("Stand-in dualstack diverters steered from debugfs");
MODULE_LICENSE("GPL");
