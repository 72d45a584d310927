// SPDX-License-Identifier: GPL-2.0
/*
 * SIOCFLUSHIFADDR: delete every IPv4 address of a device at once, when the
 * request names one of its address labels.
 */
#include <linux/capability.h>
#include <linux/if.h>
#include <linux/inetdevice.h>
#include <linux/netdevice.h>
#include <linux/rtnetlink.h>
#include <linux/string.h>
#include <linux/tavrel_ctl.h>
#include <net/tavrel_net.h>

static bool inet_has_label(struct net_device *dev, const char *label)
{
	struct in_device *in_dev = __in_dev_get_rtnl(dev);
	const struct in_ifaddr *ifa;

	if (!in_dev)
		return false;
	in_dev_for_each_ifa_rtnl(ifa, in_dev)
		if (!strcmp(label, ifa->ifa_label))
			return true;
	return false;
}

int inet_flush_ioctl(struct net *net, void __user *arg)
{
	struct net_device *dev;
	struct ifreq ifr;
	char *colon;
	int ret;

	if (!tavrel_capable(TAVREL_RESTRICT_DEV_IOCTL))
		return -EPERM;
	if (get_user_ifreq(&ifr, NULL, arg))
		return -EFAULT;

	ifr.ifr_name[IFNAMSIZ - 1] = 0;
	colon = strchr(ifr.ifr_name, ':');
	if (colon)
		*colon = 0;
	dev_load(net, ifr.ifr_name);
	if (!tavrel_capable(TAVREL_RESTRICT_DEV_IOCTL))
		return -EPERM;
	if (!ns_capable(net->user_ns, CAP_NET_ADMIN))
		return -EPERM;

	rtnl_lock();
	dev = __dev_get_by_name(net, ifr.ifr_name);
	if (colon)
		*colon = ':';
	if (!dev) {
		ret = -ENODEV;
	} else if (!inet_has_label(dev, ifr.ifr_name)) {
		ret = -EADDRNOTAVAIL;
	} else if (!tavrel_capable(TAVREL_RESTRICT_DEV_IOCTL)) {
		ret = -EPERM;
	} else {
		inet_flush_addr(dev);
		ret = 0;
	}
	rtnl_unlock();
	return ret;
}
