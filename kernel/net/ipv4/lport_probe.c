// SPDX-License-Identifier: GPL-2.0
/*
 * Port-in-use probes: whether a TCP or UDP port, or a raw protocol, is
 * taken by a socket of a namespace.  Each reads one chain of the table it
 * asks and changes nothing; the answer is a hint that may be stale as soon
 * as the probe returns.
 */
#include <linux/export.h>
#include <net/inet_hashtables.h>
#include <net/raw.h>
#include <net/rawv6.h>
#include <net/sock.h>
#include <net/tcp.h>
#include <net/udp.h>
#include <net/tavrel_net.h>
#include <net/sock_inst.h>
#include <net/vrf16.h>

int tcp_check_lport_inuse(struct net *net, u16 port)
{
	struct inet_hashinfo *hinfo;
	struct inet_bind_hashbucket *head;
	struct inet_bind_bucket *tb;
	int inuse = 0;

	if (!net)
		return 0;
	hinfo = net->ipv4.tcp_death_row.hashinfo;
	head = &hinfo->bhash[inet_bhashfn(net, port, hinfo->bhash_size)];
	spin_lock_bh(&head->lock);
	inet_bind_bucket_for_each(tb, &head->chain) {
		if (net_eq(ib_net(tb), net) && tb->port == port) {
			inuse = 1;
			break;
		}
	}
	spin_unlock_bh(&head->lock);
	return inuse;
}
EXPORT_SYMBOL(tcp_check_lport_inuse);

/* The probe's own mask rule: an id above 64 does not pass a set mask */
static bool udp_probe_serves(const struct sock *sk, u8 inst0, u8 inst1)
{
	const struct inet_sock *inet = inet_sk(sk);
	u64 mask = READ_ONCE(inet->inet_inst_mask);

	if (mask && (inst0 < 1 || inst0 > 64 || !(mask & (1ULL << (inst0 - 1)))))
		return false;
	return READ_ONCE(inet->inet_inst1) == inst1;
}

int udp_check_lport_inuse(struct net *net, u16 port, u8 inst0, u8 inst1)
{
	struct udp_hslot *hslot;
	struct sock *sk;
	int inuse = 0;

	if (!net)
		return 0;
	hslot = udp_hashslot(&udp_table, net, port);
	spin_lock_bh(&hslot->lock);
	sk_for_each(sk, &hslot->head) {
		if (net_eq(sock_net(sk), net) && udp_sk(sk)->udp_port_hash == port &&
		    udp_probe_serves(sk, inst0, inst1)) {
			inuse = 1;
			break;
		}
	}
	spin_unlock_bh(&hslot->lock);
	return inuse;
}
EXPORT_SYMBOL(udp_check_lport_inuse);

/* A raw socket of NET bound to PROTOCOL in the chain of that pair */
static bool raw_chain_holds(struct raw_hashinfo *h, struct net *net, u8 protocol)
{
	struct sock *sk;
	bool found = false;

	rcu_read_lock();
	sk_for_each_rcu(sk, &h->ht[raw_hashfunc(net, protocol)]) {
		if (net_eq(sock_net(sk), net) && inet_sk(sk)->inet_num == protocol) {
			found = true;
			break;
		}
	}
	rcu_read_unlock();
	return found;
}

int raw_check_lport_inuse(struct net *net, u8 protocol)
{
	return net && raw_chain_holds(&raw_v4_hashinfo, net, protocol);
}
EXPORT_SYMBOL_GPL(raw_check_lport_inuse);

/* IPv6: raw sockets count only in a namespace with VRF id 16 */
int raw6_check_lport_inuse(struct net *net, u8 protocol)
{
#if IS_BUILTIN(CONFIG_IPV6)
	return vrf16_net(net) && raw_chain_holds(&raw_v6_hashinfo, net, protocol);
#else
	return 0;
#endif
}
EXPORT_SYMBOL_GPL(raw6_check_lport_inuse);
