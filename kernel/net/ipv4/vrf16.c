// SPDX-License-Identifier: GPL-2.0
/*
 * Namespaces with VRF id 16 hold sockets whose addresses need not be
 * configured on the namespace's devices and whose path MTU comes from the
 * platform packet metadata rather than from the routes.  The upstream
 * functions that act differently there call in here at the one step that
 * differs; the small per-packet tests are inline in <net/vrf16.h>.
 *
 * Everything runs in the context and under the locks of the calling
 * function (socket lock for sends, connect, bind and the MTU reductions;
 * the child socket's lock for accepted connections).
 */
#include <linux/in6.h>
#include <linux/ipv6.h>
#include <linux/jiffies.h>
#include <net/dst.h>
#include <net/inet_connection_sock.h>
#include <net/inet_sock.h>
#include <net/ip.h>
#include <net/ipv6.h>
#include <net/route.h>
#include <net/sock.h>
#include <net/sock_inst.h>
#include <net/tcp.h>
#include <net/vrf16.h>

/*
 * The MTU of one send: 9000 for a socket in IP(V6)_PMTUDISC_DO mode, else
 * the send's metadata MTU when it has one, else the socket's sticky one
 * (even 0) when the socket holds metadata, else 1400.  Metadata values
 * outside MIN..9000 fall back to 1400.
 */
static unsigned int vrf16_send_mtu(const struct sock *sk, bool pmtudisc_do,
				   bool send_valid, u16 send_mtu,
				   unsigned int min)
{
	const struct inet_sock *inet = inet_sk(sk);
	unsigned int mtu;

	if (pmtudisc_do)
		return VRF16_MTU_PMTUDISC_DO;
	if (send_valid && send_mtu)
		mtu = send_mtu;
	else if (READ_ONCE(inet->pmeta_valid))
		mtu = READ_ONCE(inet->pmeta.pmeta_mtu);
	else
		return VRF16_MTU_DEFAULT;
	if (mtu < min || mtu > PMETA_MTU_MAX)
		return VRF16_MTU_DEFAULT;
	return mtu;
}

/*
 * UDP and raw IPv4 sends in a VRF-16 namespace: the route of the send
 * takes the send's MTU, once the route is resolved and before any data
 * are appended.
 *
 * IPv4 route metrics are shared with the FIB entry and read-only here
 * (a metric write warns and changes nothing), so the value goes where the
 * stack keeps a route's own path MTU: rt_pmtu, honoured until dst.expires.
 * ipv4_mtu() reads it from there, so this send's fragment size (the cork
 * set up by the append path), the output path's MTU test and IP_MTU of a
 * connected socket all see it.  Every send refreshes it; when the sends
 * stop it lapses after the namespace's route.mtu_expires like a learnt
 * path MTU, and the route falls back to its configured MTU.
 */
void ip_user_push_mtu_to_dst(struct sock *sk, struct ipcm_cookie *ipc,
			     struct rtable *rt)
{
	struct net *net = sock_net(sk);
	unsigned long expires;
	unsigned int mtu;

	if (!rt || !vrf16_net(net))
		return;
	mtu = vrf16_send_mtu(sk, inet_sk(sk)->pmtudisc == IP_PMTUDISC_DO,
			     ipc && ipc->pmeta,
			     ipc && ipc->pmeta ? ipc->pmeta->pmeta_mtu : 0,
			     PMETA_MTU_MIN);
	expires = jiffies + READ_ONCE(net->ipv4.ip_rt_mtu_expires);
	ip_rt_set_pmtu(rt, mtu, expires);
}

/* The socket records the route word its connection's flow carries */
void tcp_vrf16_connect_route(struct sock *sk, u32 flowi_pmeta_route)
{
	if (vrf16_sk(sk))
		inet_sk(sk)->pmeta.pmeta_route = flowi_pmeta_route;
}

/*
 * IPv4 MTU reduction after an ICMP fragmentation-needed report: the route
 * keeps its MTU and no soft error is recorded; the reported MTU itself
 * resynchronises the MSS when the socket takes path-MTU reports and its
 * MSS was computed for more.
 */
bool tcp_v4_vrf16_mtu_reduced(struct sock *sk, u32 mtu)
{
	const struct inet_sock *inet = inet_sk(sk);

	if (!vrf16_sk(sk))
		return false;
	if (inet->pmtudisc != IP_PMTUDISC_DONT && ip_sk_accept_pmtu(sk) &&
	    inet_csk(sk)->icsk_pmtu_cookie > mtu) {
		tcp_sync_mss(sk, mtu);
		/* the segment that was too large is lost: send it again now */
		tcp_simple_retransmit(sk);
	}
	return true;
}

#if IS_ENABLED(CONFIG_IPV6)
/* UDP and raw IPv6 sends: the metric write copies shared metrics first */
void ip6_user_push_mtu_to_dst(struct sock *sk, struct ipcm6_cookie *ipc6,
			      struct dst_entry *dst)
{
	unsigned int mtu;

	if (!dst || !vrf16_sk(sk))
		return;
	mtu = vrf16_send_mtu(sk, inet6_sk(sk)->pmtudisc == IPV6_PMTUDISC_DO,
			     ipc6 && ipc6->pmeta,
			     ipc6 && ipc6->pmeta ? ipc6->pmeta->pmeta_mtu : 0,
			     PMETA6_MTU_MIN);
	dst_metric_set(dst, RTAX_MTU, mtu);
}
EXPORT_SYMBOL_GPL(ip6_user_push_mtu_to_dst);

/* IPv6 MTU reduction: as IPv4, once upstream has dropped raising reports */
bool tcp_v6_vrf16_mtu_reduced(struct sock *sk, u32 mtu)
{
	if (!vrf16_sk(sk))
		return false;
	if (inet_csk(sk)->icsk_pmtu_cookie > mtu) {
		tcp_sync_mss(sk, mtu);
		tcp_simple_retransmit(sk);
	}
	return true;
}
EXPORT_SYMBOL_GPL(tcp_v6_vrf16_mtu_reduced);

/*
 * The MTU a native child of an IPv6 listener computes its MSS for: in
 * VRF 16 the one every IPv4 child takes (the listener's metadata MTU, or
 * 1400); elsewhere the route's.  Mapped IPv4 children get theirs on the
 * IPv4 path.
 */
unsigned int tcp_v6_vrf16_child_mtu(const struct sock *listener,
				    unsigned int route_mtu)
{
	return vrf16_sk(listener) ? tcp_pmeta_open_mtu(listener) : route_mtu;
}
EXPORT_SYMBOL_GPL(tcp_v6_vrf16_child_mtu);

/*
 * Raw IPv6 bind in VRF 16: the namespace's addresses need not be on its
 * devices, so none of the state, scope, device or local-address checks
 * apply.  The caller has checked length, family and mapped addresses.
 */
int rawv6_vrf16_bind(struct sock *sk, const struct sockaddr_in6 *addr,
		     int addr_type, bool nonlocal)
{
	struct inet_sock *inet = inet_sk(sk);

	lock_sock(sk);
	inet->inet_rcv_saddr = 0;
	inet->inet_saddr = 0;
	sk->sk_v6_rcv_saddr = addr->sin6_addr;
	if (!(addr_type & IPV6_ADDR_MULTICAST))
		inet6_sk(sk)->saddr = addr->sin6_addr;
	if (nonlocal)
		iaf_bind_commit(sk);
	release_sock(sk);
	return 0;
}
EXPORT_SYMBOL_GPL(rawv6_vrf16_bind);
#endif
