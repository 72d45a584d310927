// SPDX-License-Identifier: GPL-2.0
/*
 * Namespace VRF ids and the platform's device words: lookups for outside
 * modules and the device ioctls that set and read the words.
 */
#include <linux/capability.h>
#include <linux/if.h>
#include <linux/netdevice.h>
#include <linux/rtnetlink.h>
#include <linux/string.h>
#include <linux/jump_label.h>
#include <linux/sysctl.h>
#include <linux/tavrel_ctl.h>
#include <net/net_namespace.h>
#include <net/tavrel_net.h>
#include <net/sock_inst.h>
#include <net/vrf16.h>

const unsigned char nbrp_multi_mac[ETH_ALEN] = {
	0x01, 0x1e, 0x3d, 0xdd, 0xdd, 0xdd
};

/*
 * The first namespace (in list order: the initial one, then by creation)
 * whose VRF id is @vrfid, with a reference the caller drops with put_net(),
 * or NULL.  A namespace already being dismantled does not match.
 */
struct net *get_net_ns_by_vrfid(int vrfid)
{
	struct net *net, *found = NULL;

	rcu_read_lock();
	for_each_net_rcu(net) {
		if (READ_ONCE(net->vrfid) != vrfid)
			continue;
		found = maybe_get_net(net);
		if (found)
			break;
	}
	rcu_read_unlock();
	return found;
}
EXPORT_SYMBOL(get_net_ns_by_vrfid);

/*
 * The first device, over all namespaces in list order, whose opaque index
 * is @opqindex, or NULL.  Index 0 is every device's own until an index is
 * set, so it names no device and finds none.
 *
 * The caller must hold the RTNL lock, as for __dev_get_by_index(): no
 * reference is taken, and the device stays registered only while the lock
 * is held.
 */
struct net_device *dev_get_by_opqindex(u32 opqindex)
{
	struct net_device *dev, *found = NULL;
	struct net *net;

	ASSERT_RTNL();
	if (!opqindex)
		return NULL;
	rcu_read_lock();
	for_each_net_rcu(net) {
		for_each_netdev_rcu(net, dev) {
			if (READ_ONCE(dev->opqindex) == opqindex) {
				found = dev;
				goto out;
			}
		}
	}
out:
	rcu_read_unlock();
	return found;
}
EXPORT_SYMBOL(dev_get_by_opqindex);

/*
 * The neighbour protocol is received on the devices of a VRF-2 namespace
 * that have an opaque index.  Each such device holds one reference on the
 * protocol's multicast address: taken when its index is set there, dropped
 * when the index goes back to 0, when the namespace's VRF id changes from
 * 2, and when the device leaves the namespace.  RTNL held.
 */
static void dev_opq_nbrp_drop(struct net_device *dev)
{
	if (!dev->opq_nbrp_mc)
		return;
	dev->opq_nbrp_mc = 0;
	dev_mc_del(dev, nbrp_multi_mac);
}

static int dev_opq_nbrp_sync(struct net *net, struct net_device *dev)
{
	int err;

	if (READ_ONCE(net->vrfid) != VRFID_LLC || !READ_ONCE(dev->opqindex)) {
		dev_opq_nbrp_drop(dev);
		return 0;
	}
	if (!netif_device_present(dev))
		return -ENODEV;
	if (dev->opq_nbrp_mc)
		return 0;
	err = dev_mc_add(dev, nbrp_multi_mac);
	if (!err)
		dev->opq_nbrp_mc = 1;
	return err;
}

static int netvrf_netdev_event(struct notifier_block *nb, unsigned long event,
			       void *ptr)
{
	/* unregistered, or on its way to another namespace */
	if (event == NETDEV_UNREGISTER)
		dev_opq_nbrp_drop(netdev_notifier_info_to_dev(ptr));
	return NOTIFY_DONE;
}

static struct notifier_block netvrf_netdev_notifier = {
	.notifier_call = netvrf_netdev_event,
};

static int __init netvrf_init(void)
{
	return register_netdevice_notifier(&netvrf_netdev_notifier);
}
device_initcall(netvrf_init);

/*
 * The stack's VRF-16 rules cost a test of the namespace's id where they
 * apply; until a namespace is given id 16 they are switched off.
 */
DEFINE_STATIC_KEY_FALSE(vrf16_active);
EXPORT_SYMBOL_GPL(vrf16_active);

/*
 * The "vrfid" sysctl: 0..65535.  Id 16 switches the VRF-16 rules and the
 * instance rules of the lookups on before any namespace holds it; a
 * namespace that leaves VRF 2 takes the neighbour protocol's address off
 * its devices.
 */
int proc_net_vrfid(struct ctl_table *table, int write, void *buffer,
		   size_t *lenp, loff_t *ppos)
{
	struct net *net = container_of(table->data, struct net, vrfid);
	struct ctl_table tmp = *table;
	struct net_device *dev;
	int val, old, ret;

	val = READ_ONCE(net->vrfid);
	tmp.data = &val;
	ret = proc_dointvec_minmax(&tmp, write, buffer, lenp, ppos);
	if (ret || !write)
		return ret;
	if (val == VRFID_NOSRCCHECK) {
		static_branch_enable(&vrf16_active);
		if (IS_ENABLED(CONFIG_INET))
			sock_inst_enable();
	}
	rtnl_lock();
	old = READ_ONCE(net->vrfid);
	WRITE_ONCE(net->vrfid, val);
	if (old == VRFID_LLC && val != VRFID_LLC)
		for_each_netdev(net, dev)
			dev_opq_nbrp_drop(dev);
	rtnl_unlock();
	return 0;
}

bool dev_platform_ioctl_cmd(unsigned int cmd)
{
	switch (cmd) {
	case SIOCSIFOPQINDEX:
	case SIOCGIFOPQINDEX:
	case SIOCSIFOPQATTR1:
	case SIOCSIFOPQATTR2:
	case SIOCGIFVRFID:
	case SIOCSIFOPQATTR3:
		return true;
	}
	return false;
}

/*
 * A task with restriction bit 4 is refused the platform's device commands
 * before anything else, the copy of its request included.
 */
int dev_platform_ioctl_permitted(unsigned int cmd)
{
	if (dev_platform_ioctl_cmd(cmd) &&
	    !tavrel_capable(TAVREL_RESTRICT_DEV_IOCTL))
		return -EPERM;
	return 0;
}

/* Called with the RTNL lock held; the device's namespace is @net. */
static int dev_platform_set(struct net *net, struct net_device *dev,
			    unsigned int cmd, struct ifreq *ifr)
{
	u32 val = (u32)ifr->ifr_ifindex;

	switch (cmd) {
	case SIOCSIFOPQINDEX:
		WRITE_ONCE(dev->opqindex, val);
		return dev_opq_nbrp_sync(net, dev);
	case SIOCGIFOPQINDEX:
		ifr->ifr_ifindex = READ_ONCE(dev->opqindex);
		return 0;
	case SIOCSIFOPQATTR1:
		WRITE_ONCE(dev->opqattr1, val);
		return 0;
	case SIOCSIFOPQATTR2:
		WRITE_ONCE(dev->opqattr2, val);
		return 0;
	case SIOCGIFVRFID:
		ifr->ifr_ifindex = READ_ONCE(net->vrfid);
		return 0;
	case SIOCSIFOPQATTR3:
		WRITE_ONCE(dev->opqattr3, val);
		return 0;
	}
	return -ENOTTY;
}

/*
 * The platform's device commands.  @ifr is the caller's request, already
 * copied in; the caller copies it back when this returns 0.
 */
int dev_platform_ioctl(struct net *net, unsigned int cmd, struct ifreq *ifr)
{
	struct net_device *dev;
	char *colon;
	int ret;

	if (!tavrel_capable(TAVREL_RESTRICT_DEV_IOCTL))
		return -EPERM;

	ifr->ifr_name[IFNAMSIZ - 1] = 0;
	colon = strchr(ifr->ifr_name, ':');
	if (colon)
		*colon = 0;
	dev_load(net, ifr->ifr_name);

	if (!ns_capable(net->user_ns, CAP_NET_ADMIN)) {
		ret = -EPERM;
		goto out;
	}

	rtnl_lock();
	dev = __dev_get_by_name(net, ifr->ifr_name);
	if (!dev)
		ret = -ENODEV;
	else if (!tavrel_capable(TAVREL_RESTRICT_DEV_IOCTL))
		ret = -EPERM;
	else
		ret = dev_platform_set(net, dev, cmd, ifr);
	rtnl_unlock();
out:
	if (colon)
		*colon = ':';
	return ret;
}
