// SPDX-License-Identifier: GPL-2.0
/*
 * IAF hook table.
 *
 * The stack calls the nine wrappers below at fixed places (route lookups,
 * connect and send, local delivery, reassembly, transmit, bind).  Each reads
 * the table in force once, inside an RCU read-side section, so that
 * unregister_iaf_handler() can wait for every call into a removed table to
 * have returned before the owner frees it.
 *
 * The built-in table leaves the stack as it is; while it is in force the
 * wrappers of the packet and route paths (<net/tavrel_net.h>) answer for it
 * inline, and only a table installed by a module turns the calls on.
 */
#include <linux/atomic.h>
#include <linux/capability.h>
#include <linux/export.h>
#include <linux/jump_label.h>
#include <linux/mutex.h>
#include <linux/netdevice.h>
#include <linux/rcupdate.h>
#include <linux/skbuff.h>
#include <net/tavrel_net.h>
#include <net/sock_inst.h>
#include <net/vrf16.h>
#include <net/inet_sock.h>
#include <net/net_namespace.h>
#include <net/sock.h>

static void default_update_flow4(struct sock *sk, struct ipcm_cookie *ipc,
				 struct flowi4 *fl4)
{
}

static int default_rt_update_path(struct net_device *dev, struct flowi4 *fl4,
				  struct rtable *rt)
{
	return IAF_CONTINUE;
}

static void default_update_flow6(struct sock *sk, struct flowi6 *fl6)
{
}

static int default_rt6_update_path(struct flowi6 *fl6, struct dst_entry *dst)
{
	return IAF_CONTINUE;
}

static bool default_device_check(struct net_device *dev)
{
	return false;
}

static int default_dev_reroute(struct sk_buff *skb)
{
	return IAF_CONTINUE;
}

static int default_dev_queue_xmit(struct net_device *dev, struct sk_buff *skb)
{
	return IAF_CONTINUE;
}

static bool default_saddr_local(struct net *net)
{
	return vrf16_net(net);
}

static bool default_saddr_bind(struct socket *sock, int family, void *addr)
{
	return sock && sock->sk && vrf16_net(sock_net(sock->sk));
}

static struct iaf_handler_ops default_iaf_handler = {
	.update_flow4	= default_update_flow4,
	.rt_update_path	= default_rt_update_path,
	.update_flow6	= default_update_flow6,
	.rt6_update_path = default_rt6_update_path,
	.device_check	= default_device_check,
	.dev_reroute	= default_dev_reroute,
	.dev_queue_xmit	= default_dev_queue_xmit,
	.saddr_local	= default_saddr_local,
	.saddr_bind	= default_saddr_bind,
};

/*
 * The table in force; never NULL.  Swapped with cmpxchg(), read once per
 * wrapper call inside an RCU read-side section.
 */
static struct iaf_handler_ops __rcu *iaf_handler =
	RCU_INITIALIZER(&default_iaf_handler);

DEFINE_STATIC_KEY_FALSE(iaf_handler_active);
EXPORT_SYMBOL_GPL(iaf_handler_active);
/* Serialises installing and removing with the switch of the calls */
static DEFINE_MUTEX(iaf_handler_mutex);

/* Swap the table in force from @from to @to; true when it was @from */
static bool iaf_swap(struct iaf_handler_ops *from, struct iaf_handler_ops *to)
{
	return unrcu_pointer(cmpxchg(&iaf_handler, RCU_INITIALIZER(from),
				     RCU_INITIALIZER(to))) == from;
}

int register_iaf_handler(struct iaf_handler_ops *ops)
{
	if (!capable(CAP_SYS_ADMIN))
		return -EPERM;
	if (!ops)
		return -EINVAL;
	mutex_lock(&iaf_handler_mutex);
	if (!iaf_swap(&default_iaf_handler, ops)) {
		mutex_unlock(&iaf_handler_mutex);
		return -EPERM;
	}
	static_branch_enable(&iaf_handler_active);
	mutex_unlock(&iaf_handler_mutex);
	return 0;
}
EXPORT_SYMBOL(register_iaf_handler);

int unregister_iaf_handler(struct iaf_handler_ops *ops)
{
	if (!capable(CAP_SYS_ADMIN))
		return -EPERM;
	if (!ops || ops == &default_iaf_handler)
		return -EPERM;
	mutex_lock(&iaf_handler_mutex);
	if (!iaf_swap(ops, &default_iaf_handler)) {
		mutex_unlock(&iaf_handler_mutex);
		return -EPERM;
	}
	static_branch_disable(&iaf_handler_active);
	mutex_unlock(&iaf_handler_mutex);
	/* no wrapper may still be running inside the removed table */
	synchronize_rcu();
	return 0;
}
EXPORT_SYMBOL(unregister_iaf_handler);

void __iaf_sk_update_flow4(struct sock *sk, struct ipcm_cookie *ipc,
			   struct flowi4 *fl4)
{
	rcu_read_lock();
	rcu_dereference(iaf_handler)->update_flow4(sk, ipc, fl4);
	rcu_read_unlock();
}

int __iaf_v4_update_path(struct net_device *dev, struct flowi4 *fl4,
			 struct rtable *rt)
{
	int ret;

	rcu_read_lock();
	ret = rcu_dereference(iaf_handler)->rt_update_path(dev, fl4, rt);
	rcu_read_unlock();
	return ret;
}

void __iaf_sk_update_flow6(struct sock *sk, struct flowi6 *fl6)
{
	rcu_read_lock();
	rcu_dereference(iaf_handler)->update_flow6(sk, fl6);
	rcu_read_unlock();
}

int __iaf_v6_update_path(struct flowi6 *fl6, struct dst_entry *dst)
{
	int ret;

	rcu_read_lock();
	ret = rcu_dereference(iaf_handler)->rt6_update_path(fl6, dst);
	rcu_read_unlock();
	return ret;
}

bool __iaf_device(struct net_device *dev)
{
	bool ret;

	rcu_read_lock();
	ret = rcu_dereference(iaf_handler)->device_check(dev);
	rcu_read_unlock();
	return ret;
}

int __iaf_defrag_reroute(struct sk_buff *skb)
{
	int ret;

	rcu_read_lock();
	ret = rcu_dereference(iaf_handler)->dev_reroute(skb);
	rcu_read_unlock();
	return ret;
}

int __iaf_neighbor_bypass(struct sk_buff *skb)
{
	int ret;

	rcu_read_lock();
	ret = rcu_dereference(iaf_handler)->dev_queue_xmit(skb->dev, skb);
	rcu_read_unlock();
	return ret;
}

bool iaf_saddr_type_local(struct net *net)
{
	const struct iaf_handler_ops *ops;
	bool ret;

	rcu_read_lock();
	ops = rcu_dereference(iaf_handler);
	ret = ops->saddr_local ? ops->saddr_local(net) : default_saddr_local(net);
	rcu_read_unlock();
	return ret;
}

bool iaf_saddr_bind_to_sock(struct socket *sock, int family, void *addr)
{
	const struct iaf_handler_ops *ops;
	bool ret;

	rcu_read_lock();
	ops = rcu_dereference(iaf_handler);
	ret = ops->saddr_bind ? ops->saddr_bind(sock, family, addr) :
				default_saddr_bind(sock, family, addr);
	rcu_read_unlock();
	return ret;
}

/*
 * Bind: whether the table lets this socket bind @addr although the address
 * is not local.  The binds ask once they have checked the address's length
 * and family, and use the answer in place of their own locality test; the
 * socket itself is changed only by iaf_bind_commit(), once the bind has
 * succeeded.
 */
bool iaf_bind_nonlocal(struct sock *sk, int family, const void *addr)
{
	return iaf_saddr_bind_to_sock(sk->sk_socket, family, (void *)addr);
}

/*
 * A bind that the table allowed has succeeded (socket lock held).  A binder
 * holding the capability that IP_TRANSPARENT asks for gets the transparent
 * flag; any other gets the non-local bind alone (the free-bind flag, which
 * needs no privilege), so that the table cannot hand an unprivileged
 * process any-source sending.
 */
void iaf_bind_commit(struct sock *sk)
{
	struct net *net = sock_net(sk);

	if (ns_capable(net->user_ns, CAP_NET_RAW) ||
	    ns_capable(net->user_ns, CAP_NET_ADMIN))
		inet_sk(sk)->transparent = 1;
	else
		inet_sk(sk)->freebind = 1;
}
