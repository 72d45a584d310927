// SPDX-License-Identifier: GPL-2.0
/*
 * Instance-aware socket selection: the additions to the scores of the
 * listening-TCP and UDP lookups of both families.  A packet's instance key
 * comes from its metadata block (whether or not the block is marked valid);
 * a lookup without a packet uses the all-zero key.
 *
 * Runs for every candidate socket of every received SYN and datagram, under
 * the lookups' RCU read side: a few compares, no lock, no allocation.  Until
 * something asks for the rules (a socket's instance mask or header word, a
 * VRF-16 namespace, a module through sock_inst_enable()) they leave every
 * score unchanged for packets without metadata, and the lookups do not
 * call in here (<net/sock_inst.h>).
 */
#include <linux/jump_label.h>
#include <linux/skbuff.h>
#include <linux/syspage.h>
#include <net/inet_sock.h>
#include <net/net_namespace.h>
#include <net/sock.h>
#include <net/sock_inst.h>
#include <net/vrf16.h>

DEFINE_STATIC_KEY_FALSE(sock_inst_active);
EXPORT_SYMBOL_GPL(sock_inst_active);

/*
 * The instance rules apply to every lookup from now on.  A module that
 * sets a socket's role bits or its inet_inst1 calls this first.  Process
 * context.
 */
void sock_inst_enable(void)
{
	static_branch_enable(&sock_inst_active);
}
EXPORT_SYMBOL(sock_inst_enable);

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
int __inst_score(const struct sock *sk, const struct inst_key *key,
		 int mask_bonus)
{
	const struct inet_sock *inet = inet_sk(sk);
	u64 mask;
	int bonus = 0;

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
EXPORT_SYMBOL_GPL(__inst_score);
