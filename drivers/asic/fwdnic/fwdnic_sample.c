// SPDX-License-Identifier: GPL-2.0
/*
 * Packet sampling family: a generic-netlink family named by the SDK with
 * up to four multicast groups, over which sampled packets are multicast
 * with the attribute numbering of the Linux psample interface.
 * Registration and unregistration run in work items that a zero-delay
 * timer queues.
 */
#include <linux/kernel.h>
#include <linux/skbuff.h>
#include <net/genetlink.h>
#include <net/net_namespace.h>

#include "fwdnic_kn.h"

enum {
	QS_PSAMPLE_ATTR_IIFINDEX = 0,
	QS_PSAMPLE_ATTR_OIFINDEX = 1,
	QS_PSAMPLE_ATTR_ORIGSIZE = 2,
	QS_PSAMPLE_ATTR_SAMPLE_GROUP = 3,
	QS_PSAMPLE_ATTR_GROUP_SEQ = 4,
	QS_PSAMPLE_ATTR_SAMPLE_RATE = 5,
	QS_PSAMPLE_ATTR_DATA = 6,
	QS_PSAMPLE_ATTR_MAX = 7,
};

#define QS_PSAMPLE_META_LEN	48
#define QS_PSAMPLE_MAX_DATA	65479

static u32 nl_sequence;

/* quessa_sample.registered */
enum {
	QS_SAMPLE_NONE,
	QS_SAMPLE_REGISTERED,
	QS_SAMPLE_GOING,	/* being unregistered: sends nothing, takes no new one */
};

static void quessa_psample_dump_groups(struct quessa_sample *s)
{
	int i;

	pr_info("Sampling family name : %s \n", s->family.name);
	for (i = 0; i < s->ngroups; i++)
		pr_info("Group %d: %s \n", i, s->groups[i].name);
	pr_info("----------------------------------\n");
}

static void quessa_psample_register_work(struct work_struct *w)
{
	struct quessa_sample *s = container_of(w, struct quessa_sample, reg_work);
	int ret;

	if (READ_ONCE(s->registered))
		return;
	ret = genl_register_family(&s->family);
	if (ret) {
		pr_err("Failed to register %s packet sampling netlink \n",
		       s->family.name);
		return;
	}
	pr_info("Registered packet sampling netlink %s with %d groups \n",
		s->family.name, s->ngroups);
	WRITE_ONCE(s->registered, QS_SAMPLE_REGISTERED);
	quessa_psample_dump_groups(s);
}

static void do_unregister(struct quessa_kn *kn)
{
	struct quessa_sample *s = &kn->s;

	pr_info("Unregister sampling netlink: %s \n", s->family.name);
	if (READ_ONCE(s->registered) != QS_SAMPLE_REGISTERED)
		return;
	/* no sample is being sent once the family is marked as going */
	write_lock_bh(&kn->lock);
	WRITE_ONCE(s->registered, QS_SAMPLE_GOING);
	write_unlock_bh(&kn->lock);
	quessa_hook(QUESSA_HOOK_SAMPLE_UNREGISTER, NULL, NULL);
	/*
	 * The family counts as registered until it is unregistered: a new
	 * CREATE_SAMPLING_NL meanwhile is refused instead of rewriting a
	 * family the netlink core still holds.
	 */
	genl_unregister_family(&s->family);
	WRITE_ONCE(s->registered, QS_SAMPLE_NONE);
}

static void quessa_psample_unregister_work(struct work_struct *w)
{
	struct quessa_kn *kn = container_of(w, struct quessa_kn, s.unreg_work);

	do_unregister(kn);
}

static enum hrtimer_restart quessa_psample_on_reg_timer(struct hrtimer *t)
{
	struct quessa_sample *s = container_of(t, struct quessa_sample, reg_timer);

	schedule_work(&s->reg_work);
	return HRTIMER_NORESTART;
}

static enum hrtimer_restart quessa_psample_on_unreg_timer(struct hrtimer *t)
{
	struct quessa_sample *s = container_of(t, struct quessa_sample, unreg_timer);

	schedule_work(&s->unreg_work);
	return HRTIMER_NORESTART;
}

void quessa_sample_group_init(struct quessa_data *qd)
{
	struct quessa_kn *kn = qd->kn;
	struct quessa_sample *s = &kn->s;

	s->registered = 0;
	s->ngroups = 0;
	s->reserved = -1;
	memset(s->group_seq, 0, sizeof(s->group_seq));
	INIT_WORK(&s->reg_work, quessa_psample_register_work);
	INIT_WORK(&s->unreg_work, quessa_psample_unregister_work);
	hrtimer_init(&s->reg_timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	s->reg_timer.function = quessa_psample_on_reg_timer;
	hrtimer_init(&s->unreg_timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	s->unreg_timer.function = quessa_psample_on_unreg_timer;
	kn->sample_ready = true;
}

static bool name16_ok(const char *n)
{
	return n[0] && strnlen(n, QUESSA_GENL_NAMSIZ) < QUESSA_GENL_NAMSIZ;
}

int quessa_psample_register(struct quessa_data *qd, const char *fam_name,
			    const char *group_names, u8 ngroups, s8 reserved)
{
	struct quessa_sample *s = &qd->kn->s;
	int i;

	if (READ_ONCE(s->registered)) {
		pr_err("Sampling netlink %.16s already registered \n", fam_name);
		return -1;
	}
	if (ngroups > QUESSA_PSAMPLE_MAX_GROUPS || !name16_ok(fam_name))
		return -1;
	for (i = 0; i < ngroups; i++)
		if (!name16_ok(group_names + i * QUESSA_GENL_NAMSIZ))
			return -1;
	/* a registration still pending uses the family as it stands */
	if (hrtimer_active(&s->reg_timer) || work_pending(&s->reg_work))
		return 0;
	memset(s->groups, 0, sizeof(s->groups));
	for (i = 0; i < ngroups; i++) {
		memcpy(s->groups[i].name, group_names + i * QUESSA_GENL_NAMSIZ,
		       QUESSA_GENL_NAMSIZ);
		s->groups[i].flags = GENL_MCAST_CAP_NET_ADMIN;
	}
	s->ngroups = ngroups;
	s->reserved = reserved;
	memset(&s->family, 0, sizeof(s->family));
	strscpy(s->family.name, fam_name, sizeof(s->family.name));
	s->family.hdrsize = 0;
	s->family.version = 1;
	s->family.maxattr = QS_PSAMPLE_ATTR_MAX;
	s->family.netnsok = true;
	s->family.mcgrps = s->groups;
	s->family.n_mcgrps = ngroups;
	s->family.module = THIS_MODULE;
	pr_err("Registering %s \n", s->family.name);
	hrtimer_start(&s->reg_timer, 0, HRTIMER_MODE_REL);
	return 0;
}

void quessa_psample_unregister(struct quessa_data *qd, int deferred)
{
	struct quessa_kn *kn = quessa_kn_of(qd);
	struct quessa_sample *s;

	if (!kn || !kn->sample_ready)
		return;
	s = &kn->s;
	if (deferred) {
		if (!hrtimer_active(&s->unreg_timer) && !work_pending(&s->unreg_work))
			hrtimer_start(&s->unreg_timer, 0, HRTIMER_MODE_REL);
		return;
	}
	hrtimer_cancel(&s->reg_timer);
	cancel_work_sync(&s->reg_work);
	hrtimer_cancel(&s->unreg_timer);
	cancel_work_sync(&s->unreg_work);
	do_unregister(kn);
}

/* Table lock held for reading (receive hook). */
void quessa_psample_sample_packet(struct quessa_data *qd, u32 group_idx,
				  struct sk_buff *skb, u32 trunc, int in_ifindex,
				  int out_ifindex, u32 rate, u32 sample_group)
{
	struct quessa_sample *s = &qd->kn->s;
	struct sk_buff *nl;
	u32 data_len, seq;
	int size;
	void *hdr;

	if (READ_ONCE(s->registered) != QS_SAMPLE_REGISTERED || group_idx >= s->ngroups)
		return;
	data_len = min(skb->len, trunc);
	size = QS_PSAMPLE_META_LEN + nla_total_size(data_len);
	if (genlmsg_total_size(size) > 0xFFFF) {
		data_len = QS_PSAMPLE_MAX_DATA;
		size = QS_PSAMPLE_META_LEN + nla_total_size(data_len);
	}
	nl = genlmsg_new(size, GFP_ATOMIC);
	if (!nl)
		return;
	seq = ++nl_sequence;
	hdr = genlmsg_put(nl, 0, seq, &s->family, NLM_F_REQUEST | NLM_F_ACK, 0);
	if (!hdr)
		goto error;
	if (nla_put_u16(nl, QS_PSAMPLE_ATTR_IIFINDEX, in_ifindex) ||
	    nla_put_u16(nl, QS_PSAMPLE_ATTR_OIFINDEX, out_ifindex) ||
	    nla_put_u32(nl, QS_PSAMPLE_ATTR_SAMPLE_RATE, rate) ||
	    nla_put_u32(nl, QS_PSAMPLE_ATTR_ORIGSIZE, skb->len) ||
	    nla_put_u32(nl, QS_PSAMPLE_ATTR_SAMPLE_GROUP, sample_group) ||
	    nla_put_u32(nl, QS_PSAMPLE_ATTR_GROUP_SEQ, s->group_seq[group_idx]++))
		goto error;
	if (data_len) {
		struct nlattr *nla;

		if (nla_total_size(data_len) > skb_tailroom(nl))
			goto error;
		nla = skb_put(nl, nla_total_size(data_len));
		nla->nla_type = QS_PSAMPLE_ATTR_DATA;
		nla->nla_len = nla_attr_size(data_len);
		if (skb_copy_bits(skb, 0, nla_data(nla), data_len))
			goto error;
		memset((u8 *)nla_data(nla) + data_len, 0,
		       nla_padlen(data_len));
	}
	genlmsg_end(nl, hdr);
	genlmsg_multicast_netns(&s->family, &init_net, nl, 0, group_idx, GFP_ATOMIC);
	return;

error:
	net_err_ratelimited("Could not create psample log message\n");
	nlmsg_free(nl);
}
