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
#include <linux/tavrel_ctl.h>
#include <net/net_namespace.h>
#include <net/tavrel_net.h>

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
 * is @opqindex, or NULL.  No reference is taken: the caller holds the RTNL
 * lock or otherwise keeps the device registered while it uses it.
 */
struct net_device *dev_get_by_opqindex(u32 opqindex)
{
	struct net_device *dev, *found = NULL;
	struct net *net;

	rcu_read_lock();
	read_lock(&dev_base_lock);
	for_each_net_rcu(net) {
		for_each_netdev(net, dev) {
			if (READ_ONCE(dev->opqindex) == opqindex) {
				found = dev;
				goto out;
			}
		}
	}
out:
	read_unlock(&dev_base_lock);
	rcu_read_unlock();
	return found;
}
EXPORT_SYMBOL(dev_get_by_opqindex);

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

/* Called with the RTNL lock held; the device's namespace is @net. */
static int dev_platform_set(struct net *net, struct net_device *dev,
			    unsigned int cmd, struct ifreq *ifr)
{
	u32 val = (u32)ifr->ifr_ifindex;

	switch (cmd) {
	case SIOCSIFOPQINDEX:
		WRITE_ONCE(dev->opqindex, val);
		if (READ_ONCE(net->vrfid) != VRFID_LLC)
			return 0;
		/* the neighbour protocol is received on this device */
		if (!netif_device_present(dev))
			return -ENODEV;
		return dev_mc_add(dev, nbrp_multi_mac);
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
