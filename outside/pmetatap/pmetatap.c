// SPDX-License-Identifier: GPL-2.0
/*
 * Metadata tap: an Ethernet device through which a test plays the
 * platform's network driver.  Frames written to debugfs are received on
 * the device with the metadata block and second receive block given, as
 * such a driver fills them; frames the stack transmits on it are kept with
 * their metadata for the test to read.
 *
 *   ip link add NAME type pmetatap      (in any namespace; it goes with it)
 *   /sys/kernel/debug/pmetatap/inject   write one record: struct
 *       pmetatap_rx (below) followed by the frame, from its Ethernet header;
 *       the device is found by name in the writer's namespace
 *   /sys/kernel/debug/pmetatap/sent     read: the oldest transmitted frame
 *       as struct pmetatap_tx and the frame; EAGAIN when none is left
 */
#include <linux/module.h>
#include <linux/debugfs.h>
#include <linux/etherdevice.h>
#include <linux/netdevice.h>
#include <linux/netfilter.h>
#include <linux/nsproxy.h>
#include <linux/skbuff.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include <net/dst.h>
#include <net/net_namespace.h>
#include <net/rtnetlink.h>
#include <net/tavrel_net.h>
#include <uapi/linux/pmeta.h>

struct pmetatap_rx {
	char name[IFNAMSIZ];
	__u8 pmeta_valid;
	__u8 pmeta[PMETA_LEN];
	__u8 rx2[PMETA_RX2_SIZE];
} __packed;

struct pmetatap_tx {
	char name[IFNAMSIZ];
	__u8 pmeta_valid;
	__u8 pmeta[PMETA_LEN];
	__u32 len;
} __packed;

#define PMETATAP_KEEP	64	/* transmitted frames kept; older ones go */

static struct sk_buff_head pmetatap_sent;
static struct dentry *pmetatap_dir;

/*
 * A kept frame holds nothing of its device or sender: the device's name
 * travels in the control buffer, so that the device and its namespace can
 * go while frames wait to be read.
 */
struct pmetatap_cb {
	char name[IFNAMSIZ];
};

static netdev_tx_t pmetatap_xmit(struct sk_buff *skb, struct net_device *dev)
{
	struct pmetatap_cb *cb = (struct pmetatap_cb *)skb->cb;

	BUILD_BUG_ON(sizeof(*cb) > sizeof(skb->cb));
	dev_sw_netstats_tx_add(dev, 1, skb->len);
	skb_dst_drop(skb);
	skb_orphan(skb);
	nf_reset_ct(skb);
	strscpy(cb->name, dev->name, IFNAMSIZ);
	skb->dev = NULL;
	skb_queue_tail(&pmetatap_sent, skb);
	if (skb_queue_len(&pmetatap_sent) > PMETATAP_KEEP)
		kfree_skb(skb_dequeue(&pmetatap_sent));
	return NETDEV_TX_OK;
}

static int pmetatap_dev_init(struct net_device *dev)
{
	dev->tstats = netdev_alloc_pcpu_stats(struct pcpu_sw_netstats);
	return dev->tstats ? 0 : -ENOMEM;
}

static void pmetatap_dev_uninit(struct net_device *dev)
{
	free_percpu(dev->tstats);
}

static const struct net_device_ops pmetatap_netdev_ops = {
	.ndo_init = pmetatap_dev_init,
	.ndo_uninit = pmetatap_dev_uninit,
	.ndo_start_xmit = pmetatap_xmit,
	.ndo_set_mac_address = eth_mac_addr,
	.ndo_validate_addr = eth_validate_addr,
	.ndo_get_stats64 = dev_get_tstats64,
};

static void pmetatap_setup(struct net_device *dev)
{
	ether_setup(dev);
	dev->netdev_ops = &pmetatap_netdev_ops;
	dev->needs_free_netdev = true;
	dev->priv_flags |= IFF_NO_QUEUE;
	eth_hw_addr_random(dev);
}

static struct rtnl_link_ops pmetatap_link_ops = {
	.kind = "pmetatap",
	.setup = pmetatap_setup,
};

static ssize_t pmetatap_inject_write(struct file *file, const char __user *ubuf,
				     size_t len, loff_t *ppos)
{
	struct pmetatap_rx rx;
	struct net_device *dev;
	struct sk_buff *skb;
	size_t flen;

	if (len < sizeof(rx) + ETH_HLEN || len > sizeof(rx) + ETH_FRAME_LEN)
		return -EINVAL;
	if (copy_from_user(&rx, ubuf, sizeof(rx)))
		return -EFAULT;
	rx.name[IFNAMSIZ - 1] = '\0';
	flen = len - sizeof(rx);
	dev = dev_get_by_name(current->nsproxy->net_ns, rx.name);
	if (!dev)
		return -ENODEV;
	skb = netdev_alloc_skb(dev, flen + NET_IP_ALIGN);
	if (!skb) {
		dev_put(dev);
		return -ENOMEM;
	}
	skb_reserve(skb, NET_IP_ALIGN);
	if (copy_from_user(skb_put(skb, flen), ubuf + sizeof(rx), flen)) {
		kfree_skb(skb);
		dev_put(dev);
		return -EFAULT;
	}
	/* what a platform driver fills, as it stands; blocks all zero need
	 * no room of their own
	 */
	skb->pmeta_valid = !!rx.pmeta_valid;
	if (memchr_inv(rx.pmeta, 0, sizeof(rx.pmeta)) ||
	    memchr_inv(rx.rx2, 0, sizeof(rx.rx2))) {
		struct skb_pmeta *pm = skb_pmeta_add(skb);

		if (!pm) {
			kfree_skb(skb);
			dev_put(dev);
			return -ENOMEM;
		}
		memcpy(&pm->pmeta, rx.pmeta, sizeof(pm->pmeta));
		memcpy(pm->rx2, rx.rx2, sizeof(pm->rx2));
	}
	skb->protocol = eth_type_trans(skb, dev);
	dev_sw_netstats_rx_add(dev, flen);
	netif_rx(skb);
	dev_put(dev);
	return len;
}

static ssize_t pmetatap_sent_read(struct file *file, char __user *ubuf,
				  size_t len, loff_t *ppos)
{
	struct pmetatap_tx tx = {};
	struct sk_buff *skb;
	void *frame = NULL;
	ssize_t ret;

	skb = skb_dequeue(&pmetatap_sent);
	if (!skb)
		return -EAGAIN;
	ret = -EINVAL;
	if (len < sizeof(tx) + skb->len)
		goto out;
	strscpy(tx.name, ((struct pmetatap_cb *)skb->cb)->name, IFNAMSIZ);
	tx.pmeta_valid = skb->pmeta_valid;
	if (skb_pmeta(skb))
		memcpy(tx.pmeta, &skb_pmeta(skb)->pmeta, sizeof(tx.pmeta));
	tx.len = skb->len;
	ret = -ENOMEM;
	frame = kmalloc(skb->len, GFP_KERNEL);
	if (!frame)
		goto out;
	ret = -EFAULT;
	if (skb_copy_bits(skb, 0, frame, skb->len) ||
	    copy_to_user(ubuf, &tx, sizeof(tx)) ||
	    copy_to_user(ubuf + sizeof(tx), frame, skb->len))
		goto out;
	ret = sizeof(tx) + skb->len;
out:
	kfree(frame);
	kfree_skb(skb);
	return ret;
}

static const struct file_operations pmetatap_inject_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.write = pmetatap_inject_write,
	.llseek = noop_llseek,
};

static const struct file_operations pmetatap_sent_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.read = pmetatap_sent_read,
	.llseek = noop_llseek,
};

static int __init pmetatap_init(void)
{
	int err;

	skb_queue_head_init(&pmetatap_sent);
	err = rtnl_link_register(&pmetatap_link_ops);
	if (err)
		return err;
	pmetatap_dir = debugfs_create_dir("pmetatap", NULL);
	debugfs_create_file("inject", 0200, pmetatap_dir, NULL, &pmetatap_inject_fops);
	debugfs_create_file("sent", 0400, pmetatap_dir, NULL, &pmetatap_sent_fops);
	return 0;
}

static void __exit pmetatap_exit(void)
{
	debugfs_remove_recursive(pmetatap_dir);
	rtnl_link_unregister(&pmetatap_link_ops);
	skb_queue_purge(&pmetatap_sent);
}

module_init(pmetatap_init);
module_exit(pmetatap_exit);
MODULE_DESCRIPTION("Metadata tap: frames with platform metadata in and out");
MODULE_LICENSE("GPL");
MODULE_ALIAS_RTNL_LINK("pmetatap");
