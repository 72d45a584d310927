// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the modules outside the platform that find a namespace by
 * its VRF id (get_net_ns_by_vrfid) and a device by its opaque index
 * (dev_get_by_opqindex).  debugfs (netlookup/):
 *
 *   vrfid     write an id; read "ns INUM" (the inode number that
 *             /proc/PID/ns/net shows) or "none"
 *   opqindex  write an index; read "dev NAME ns INUM" or "none"
 *   sockdev   write the number of one of the writer's socket descriptors;
 *             read the receiving device that the first packet queued to
 *             that socket names: "dev NAME", "dev none" (it names none),
 *             "dev gone" (the device is no longer there) or "empty"
 */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/net.h>
#include <linux/netdevice.h>
#include <linux/rtnetlink.h>
#include <linux/seq_file.h>
#include <net/sock.h>
#include <linux/uaccess.h>
#include <net/net_namespace.h>
#include <net/tavrel_net.h>

/* Guards the answers, which the reads print. */
static DEFINE_MUTEX(nl_lock);
static char nl_vrfid_answer[48] = "none";
static char nl_opqindex_answer[64] = "none";
static char nl_sockdev_answer[32] = "empty";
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
		snprintf(nl_opqindex_answer, sizeof(nl_opqindex_answer), "dev %s ns %u",
			 dev->name, dev_net(dev)->ns.inum);
	else
		strscpy(nl_opqindex_answer, "none", sizeof(nl_opqindex_answer));
	mutex_unlock(&nl_lock);
	rtnl_unlock();
	return count;
}

/*
 * A queued packet's device pointer holds no reference: it is used only once
 * the device that skb_iif names, looked up under RCU, is the same one.
 */
static ssize_t sockdev_write(struct file *file, const char __user *ubuf,
			     size_t count, loff_t *ppos)
{
	struct net_device *dev;
	struct socket *sock;
	struct sk_buff *skb;
	long long val;
	char answer[32];
	int ret;

	ret = nl_read_int(ubuf, count, &val);
	if (ret)
		return ret;
	if (val < 0 || val > INT_MAX)
		return -EBADF;
	sock = sockfd_lookup((int)val, &ret);
	if (!sock)
		return ret;
	lock_sock(sock->sk);
	rcu_read_lock();
	skb = skb_peek(&sock->sk->sk_receive_queue);
	if (!skb) {
		strscpy(answer, "empty", sizeof(answer));
	} else if (!skb->dev) {
		strscpy(answer, "dev none", sizeof(answer));
	} else {
		dev = dev_get_by_index_rcu(sock_net(sock->sk), skb->skb_iif);
		if (dev == skb->dev)
			snprintf(answer, sizeof(answer), "dev %s", dev->name);
		else
			strscpy(answer, "dev gone", sizeof(answer));
	}
	rcu_read_unlock();
	release_sock(sock->sk);
	sockfd_put(sock);
	mutex_lock(&nl_lock);
	strscpy(nl_sockdev_answer, answer, sizeof(nl_sockdev_answer));
	mutex_unlock(&nl_lock);
	return count;
}

/* The last answer of a file, whose buffer is the seq_file's private */
static int nl_answer_show(struct seq_file *m, void *v)
{
	mutex_lock(&nl_lock);
	seq_printf(m, "%s\n", (const char *)m->private);
	mutex_unlock(&nl_lock);
	return 0;
}

#define NL_FOPS(name)							\
static int name##_open(struct inode *inode, struct file *file)		\
{									\
	return single_open(file, nl_answer_show, nl_##name##_answer);	\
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
NL_FOPS(sockdev);

static int __init netlookup_init(void)
{
	nl_dir = debugfs_create_dir("netlookup", NULL);
	debugfs_create_file("vrfid", 0644, nl_dir, NULL, &vrfid_fops);
	debugfs_create_file("opqindex", 0644, nl_dir, NULL, &opqindex_fops);
	debugfs_create_file("sockdev", 0644, nl_dir, NULL, &sockdev_fops);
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
