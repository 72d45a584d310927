// SPDX-License-Identifier: GPL-2.0
/*
 * Socket instance ids: the socket-level VRF id option and the IP-level
 * instance mask option.
 */
#include <linux/capability.h>
#include <linux/sockptr.h>
#include <linux/tavrel_ctl.h>
#include <net/inet_sock.h>
#include <net/net_namespace.h>
#include <net/sock.h>
#include <net/tcp_states.h>
#include <net/tavrel_net.h>
#include <net/sock_inst.h>

/*
 * A socket that is bound or sits in a hash table of its namespace cannot
 * move: the tables are keyed by the namespace, and the socket's entries
 * would be removed from the new namespace's tables at close.
 */
static bool sk_inst_unbound(const struct sock *sk)
{
	if (sk->sk_state != TCP_CLOSE || sk_hashed(sk))
		return false;
	if ((sk->sk_family == AF_INET || sk->sk_family == AF_INET6) &&
	    inet_sk(sk)->inet_num)
		return false;
	return true;
}

/* SO_VRFID set, under the socket lock */
int sk_set_vrfid(struct sock *sk, int vrfid)
{
	struct net *old = sock_net(sk), *new;

	if (!tavrel_capable(TAVREL_RESTRICT_INST_SOCKOPT))
		return -EPERM;
	if (!ns_capable(old->user_ns, CAP_NET_ADMIN))
		return -EPERM;
	if (!sk_inst_unbound(sk))
		return -EBUSY;
	if (READ_ONCE(old->vrfid) == vrfid)
		return 0;
	/* only sockets of processes hold a reference on their namespace */
	if (!sk->sk_net_refcnt)
		return -EINVAL;
	new = get_net_ns_by_vrfid(vrfid);
	if (!new)
		return -EINVAL;
	/* the caller must be as strong in the namespace it moves into */
	if (!ns_capable(new->user_ns, CAP_NET_ADMIN)) {
		put_net(new);
		return -EPERM;
	}
	/* the lookup's reference becomes the socket's; the count of sockets
	 * in use moves with it
	 */
	netns_tracker_free(old, &sk->ns_tracker);
	sock_inuse_add(old, -1);
	sock_net_set(sk, new);
	netns_tracker_alloc(new, &sk->ns_tracker, GFP_KERNEL);
	sock_inuse_add(new, 1);
	put_net(old);
	return 0;
}

/* SO_VRFID get: -EPERM or 0 with the VRF id in *vrfid */
int sk_get_vrfid(struct sock *sk, int *vrfid)
{
	if (!tavrel_capable(TAVREL_RESTRICT_INST_SOCKOPT))
		return -EPERM;
	*vrfid = READ_ONCE(sock_net(sk)->vrfid);
	return 0;
}

/* IP_INST_MASK set, under the socket lock */
int ip_set_inst_mask(struct sock *sk, sockptr_t optval, unsigned int optlen)
{
	u64 mask;

	if (optlen < sizeof(mask))
		return -EINVAL;
	if (copy_from_sockptr(&mask, optval, sizeof(mask)))
		return -EINVAL;
	/* the lookups apply instance masks from now on */
	if (mask)
		sock_inst_enable();
	WRITE_ONCE(inet_sk(sk)->inet_inst_mask, mask);
	return 0;
}

/* IP_INST_MASK get */
int ip_get_inst_mask(struct sock *sk, sockptr_t optval, sockptr_t optlen)
{
	u64 mask = READ_ONCE(inet_sk(sk)->inet_inst_mask);
	int len;

	if (copy_from_sockptr(&len, optlen, sizeof(len)))
		return -EFAULT;
	if (len < (int)sizeof(mask))
		return -EINVAL;
	len = sizeof(mask);
	if (copy_to_sockptr(optval, &mask, sizeof(mask)) ||
	    copy_to_sockptr(optlen, &len, sizeof(len)))
		return -EFAULT;
	return 0;
}
