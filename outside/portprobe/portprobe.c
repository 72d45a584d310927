// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the forwarding software's kernel module that asks the
 * kernel whether ports, protocols and packet types are taken, and gives
 * packet sockets their instance ids.  /sys/kernel/debug/portprobe/:
 *
 *   ctl (write one command; the namespace is the writer's):
 *     tcp PORT                      tcp_check_lport_inuse
 *     udp PORT INST0 INST1          udp_check_lport_inuse
 *     udp-nonet PORT INST0 INST1    the same with no namespace
 *     raw PROTO | raw6 PROTO        raw_check_lport_inuse / raw6_...
 *     l2 DEV|- TYPE INST0 INST1     l2_check_lport_inuse (TYPE in host
 *                                   order, passed in network order; "-":
 *                                   no device)
 *     instid FD INST1 INST0         set_instance_id_prot_hook on the
 *                                   writer's socket FD
 *     instid-null                   set_instance_id_prot_hook(NULL, 1, 1)
 *   result (read): the last call's result.
 */
#include <linux/module.h>
#include <linux/debugfs.h>
#include <linux/net.h>
#include <linux/netdevice.h>
#include <linux/nsproxy.h>
#include <linux/uaccess.h>
#include <net/net_namespace.h>
#include <net/tavrel_net.h>

static DEFINE_MUTEX(portprobe_mutex);	/* serialises ctl and result */
static int portprobe_result;
static struct dentry *portprobe_dir;

static int portprobe_l2(struct net *net, const char *devname, u16 type,
			u32 inst0, u32 inst1)
{
	struct net_device *dev = NULL;
	int ret;

	if (strcmp(devname, "-")) {
		dev = dev_get_by_name(net, devname);
		if (!dev)
			return -ENODEV;
	}
	ret = l2_check_lport_inuse(dev, htons(type), inst0, inst1);
	if (dev)
		dev_put(dev);
	return ret;
}

static int portprobe_instid(int fd, u32 inst1, u32 inst0)
{
	struct socket *sock;
	int err, ret;

	sock = sockfd_lookup(fd, &err);
	if (!sock)
		return err;
	ret = set_instance_id_prot_hook(sock, inst1, inst0);
	sockfd_put(sock);
	return ret;
}

static int portprobe_run(char *cmd)
{
	struct net *net = current->nsproxy->net_ns;
	char name[IFNAMSIZ + 1];
	unsigned int a, b, c;
	int fd;

	if (sscanf(cmd, "tcp %u", &a) == 1)
		return tcp_check_lport_inuse(net, a);
	if (sscanf(cmd, "udp %u %u %u", &a, &b, &c) == 3)
		return udp_check_lport_inuse(net, a, b, c);
	if (sscanf(cmd, "udp-nonet %u %u %u", &a, &b, &c) == 3)
		return udp_check_lport_inuse(NULL, a, b, c);
	/* "raw6" first: "raw %u" would read "raw6 253" as protocol 6 */
	if (sscanf(cmd, "raw6 %u", &a) == 1)
		return raw6_check_lport_inuse(net, a);
	if (sscanf(cmd, "raw %u", &a) == 1)
		return raw_check_lport_inuse(net, a);
	if (sscanf(cmd, "l2 %16s %i %u %u", name, &a, &b, &c) == 4)
		return portprobe_l2(net, name, a, b, c);
	if (sscanf(cmd, "instid %d %u %u", &fd, &a, &b) == 3)
		return portprobe_instid(fd, a, b);
	if (!strcmp(cmd, "instid-null"))
		return set_instance_id_prot_hook(NULL, 1, 1);
	return -EINVAL;
}

static ssize_t portprobe_ctl_write(struct file *file, const char __user *ubuf,
				   size_t len, loff_t *ppos)
{
	char buf[96];
	int ret;

	if (len >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, len))
		return -EFAULT;
	buf[len] = '\0';
	mutex_lock(&portprobe_mutex);
	ret = portprobe_run(strim(buf));
	if (ret != -EINVAL)
		portprobe_result = ret;
	mutex_unlock(&portprobe_mutex);
	return ret == -EINVAL ? ret : len;
}

static ssize_t portprobe_result_read(struct file *file, char __user *ubuf,
				     size_t len, loff_t *ppos)
{
	char buf[16];
	int n;

	mutex_lock(&portprobe_mutex);
	n = scnprintf(buf, sizeof(buf), "%d\n", portprobe_result);
	mutex_unlock(&portprobe_mutex);
	return simple_read_from_buffer(ubuf, len, ppos, buf, n);
}

static const struct file_operations portprobe_ctl_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.write = portprobe_ctl_write,
	.llseek = noop_llseek,
};

static const struct file_operations portprobe_result_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.read = portprobe_result_read,
	.llseek = default_llseek,
};

static int __init portprobe_init(void)
{
	portprobe_dir = debugfs_create_dir("portprobe", NULL);
	debugfs_create_file("ctl", 0200, portprobe_dir, NULL, &portprobe_ctl_fops);
	debugfs_create_file("result", 0400, portprobe_dir, NULL,
			    &portprobe_result_fops);
	return 0;
}

static void __exit portprobe_exit(void)
{
	debugfs_remove_recursive(portprobe_dir);
}

module_init(portprobe_init);
module_exit(portprobe_exit);
MODULE_DESCRIPTION("Stand-in caller of the port-in-use probes");
MODULE_LICENSE("GPL");
