// SPDX-License-Identifier: GPL-2.0
/*
 * Instance-aware socket selection: the additions to the scores of the
 * listening-TCP and UDP lookups of both families.  A packet's instance key
 * comes from its metadata block (whether or not the block is marked valid);
 * a lookup without a packet uses the all-zero key.
 *
 * Runs for every candidate socket of every received SYN and datagram, under
 * the lookups' RCU read side: a few compares, no lock, no allocation.
 */
#include <linux/skbuff.h>
#include <linux/syspage.h>
#include <net/inet_sock.h>
#include <net/net_namespace.h>
#include <net/sock.h>
#include <net/sock_inst.h>
#include <net/vrf16.h>

void inst_key_from_skb(struct inst_key *key, const struct sk_buff *skb)
{
	if (!skb) {
		memset(key, 0, sizeof(*key));
		return;
	}
	key->inst0 = skb->pmeta.pmeta_inst0;
	key->inst1 = skb->pmeta.pmeta_inst1;
	key->hdr1 = skb->pmeta.pmeta_hdr1;
}

/* The socket's role against the system page's; no page reads role 0 */
static bool inst_role_ok(const struct sock *sk)
{
	u32 flags = READ_ONCE(sk->sk_inst_flags);
	u8 role = syspage_kaddr ? READ_ONCE(syspage_kaddr->role_flag) : 0;

	return (flags & SK_INST_ANY_ROLE) || (flags & SK_INST_ROLE) == role;
}

/*
 * What the instance rules add to a candidate's standard score: -1 passes
 * the socket over, otherwise the bonus (MASK_BONUS when its mask serves
 * the packet's instance).
 */
int inst_score(const struct sock *sk, const struct inst_key *key,
	       int mask_bonus, bool udp)
{
	const struct inet_sock *inet = inet_sk(sk);
	u64 mask;
	int bonus = 0;

	if (udp && (READ_ONCE(sk->sk_shutdown) & RCV_SHUTDOWN))
		return -1;
	if (vrf16_sk(sk) && !inst_role_ok(sk))
		return -1;
	mask = READ_ONCE(inet->inet_inst_mask);
	if (mask && key->inst0 <= 64) {
		if (!key->inst0 || !(mask & (1ULL << (key->inst0 - 1))))
			return -1;
		bonus += mask_bonus;
	}
	if (READ_ONCE(inet->inet_inst1) != key->inst1)
		return -1;
	return bonus;
}

/* Listening TCP: the header-word bonus, EQ when the words match */
int inst_hdr1_bonus(const struct sock *sk, const struct inst_key *key,
		    int eq, int ne)
{
	return READ_ONCE(inet_sk(sk)->pmeta.pmeta_hdr1) == key->hdr1 ? eq : ne;
}

/* In a VRF-16 namespace the lookups keep the socket their scores chose */
bool inst_no_reuseport(const struct sock *sk)
{
	return vrf16_sk(sk);
}
