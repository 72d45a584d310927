// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the outside module that installs an IAF hook table.  It has
 * two tables, "a" and "b", whose nine hooks answer as the tests set them and
 * count their calls.  Steered from /sys/kernel/debug/iafhook/:
 *
 *   ctl (write one command; the write fails with the call's error):
 *     install a|b|partial|null  register_iaf_handler() with table a, b,
 *                               table a without its two source-address
 *                               hooks, or NULL
 *     remove a|b|partial        unregister_iaf_handler() with that table
 *     set HOOK RESULT [MATCH]   the hook's answer for calls that match;
 *                               other calls get the kernel's default answer.
 *                               MATCH: an IPv4 or IPv6 address (destination
 *                               of the flow or packet, address being bound)
 *                               or, for device_check, a device name; none
 *                               matches every call.  update_flow4: RESULT is
 *                               stored in the flow's IAF tag (0 leaves it).
 *                               dev_reroute, dev_queue_xmit: a packet given
 *                               another answer than 2 is taken and freed.
 *     route WORD                update_flow4 and update_flow6 calls that
 *                               match their setting also put WORD into the
 *                               flow's route word (0, the default, leaves
 *                               it); set by reset to 0
 *     reset                     every hook back to the default, counters 0
 *   status (read): "table a|b|partial|none", then one line per hook:
 *     HOOK result R calls N hits H ctl C
 *   (hits: calls that matched; ctl: update_flow4 calls that came with the
 *   send's control information), and last "route WORD".
 */
#include <linux/module.h>
#include <linux/debugfs.h>
#include <linux/inet.h>
#include <linux/ip.h>
#include <linux/ipv6.h>
#include <linux/netdevice.h>
#include <linux/seq_file.h>
#include <linux/skbuff.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>
#include <net/flow.h>
#include <net/ipv6.h>
#include <net/tavrel_net.h>

enum iafhook_slot {
	H_UPDATE_FLOW4, H_RT_UPDATE_PATH, H_UPDATE_FLOW6, H_RT6_UPDATE_PATH,
	H_DEVICE_CHECK, H_DEV_REROUTE, H_DEV_QUEUE_XMIT, H_SADDR_LOCAL,
	H_SADDR_BIND, H_NR
};

static const char *const iafhook_names[H_NR] = {
	"update_flow4", "rt_update_path", "update_flow6", "rt6_update_path",
	"device_check", "dev_reroute", "dev_queue_xmit", "saddr_local",
	"saddr_bind",
};

/* The kernel's own answers, used for calls that do not match */
static const int iafhook_defaults[H_NR] = {
	[H_RT_UPDATE_PATH] = IAF_CONTINUE,
	[H_RT6_UPDATE_PATH] = IAF_CONTINUE,
	[H_DEV_REROUTE] = IAF_CONTINUE,
	[H_DEV_QUEUE_XMIT] = IAF_CONTINUE,
};

enum iafhook_match_kind { M_ANY, M_V4, M_V6, M_DEV };

struct iafhook_setting {
	int result;
	enum iafhook_match_kind kind;
	__be32 a4;
	struct in6_addr a6;
	char dev[IFNAMSIZ];
};

/* Guards iafhook_set (hooks run in softirq context too). */
static DEFINE_SPINLOCK(iafhook_lock);
static struct iafhook_setting iafhook_set[H_NR];
static atomic64_t iafhook_calls[H_NR], iafhook_hits[H_NR], iafhook_ctl;
/* Route word the flow hooks give the flows that match */
static u32 iafhook_route;
/* Serialises the control file. */
static DEFINE_MUTEX(iafhook_mutex);
static const char *iafhook_installed = "none";
static struct dentry *iafhook_dir;

/*
 * What a call sees: its answer, or the default when it does not match;
 * whether it matched in *HITP unless that is NULL.
 */
static int iafhook_answer_hit(enum iafhook_slot h, int family,
			      const void *addr, const struct net_device *dev,
			      bool *hitp)
{
	struct iafhook_setting s;
	unsigned long flags;
	bool hit;

	spin_lock_irqsave(&iafhook_lock, flags);
	s = iafhook_set[h];
	spin_unlock_irqrestore(&iafhook_lock, flags);

	atomic64_inc(&iafhook_calls[h]);
	switch (s.kind) {
	case M_ANY:
		hit = true;
		break;
	case M_V4:
		hit = family == AF_INET && addr && *(const __be32 *)addr == s.a4;
		break;
	case M_V6:
		hit = family == AF_INET6 && addr &&
		      ipv6_addr_equal(addr, &s.a6);
		break;
	case M_DEV:
		hit = dev && !strncmp(dev->name, s.dev, IFNAMSIZ);
		break;
	default:
		hit = false;
	}
	if (hitp)
		*hitp = hit;
	if (!hit)
		return iafhook_defaults[h];
	atomic64_inc(&iafhook_hits[h]);
	return s.result;
}

static int iafhook_answer(enum iafhook_slot h, int family, const void *addr,
			  const struct net_device *dev)
{
	return iafhook_answer_hit(h, family, addr, dev, NULL);
}

/* The route word a flow hook call that matched puts into the flow, or 0 */
static u32 iafhook_flow_route(bool hit)
{
	return hit ? READ_ONCE(iafhook_route) : 0;
}

static void iafhook_update_flow4(struct sock *sk, struct ipcm_cookie *ipc,
				 struct flowi4 *fl4)
{
	bool hit;
	u32 route;
	int tag;

	if (ipc)
		atomic64_inc(&iafhook_ctl);
	tag = iafhook_answer_hit(H_UPDATE_FLOW4, AF_INET, &fl4->daddr, NULL,
				 &hit);
	if (tag)
		fl4->__fl_common.flowic_iaf_tag = tag;
	route = iafhook_flow_route(hit);
	if (route)
		fl4->flowi_pmeta_route = route;
}

static int iafhook_rt_update_path(struct net_device *dev, struct flowi4 *fl4,
				  struct rtable *rt)
{
	return iafhook_answer(H_RT_UPDATE_PATH, AF_INET, &fl4->daddr, dev);
}

static void iafhook_update_flow6(struct sock *sk, struct flowi6 *fl6)
{
	bool hit;
	u32 route;

	iafhook_answer_hit(H_UPDATE_FLOW6, AF_INET6, &fl6->daddr, NULL, &hit);
	route = iafhook_flow_route(hit);
	if (route)
		fl6->flowi_pmeta_route = route;
}

static int iafhook_rt6_update_path(struct flowi6 *fl6, struct dst_entry *dst)
{
	return iafhook_answer(H_RT6_UPDATE_PATH, AF_INET6, &fl6->daddr, NULL);
}

static bool iafhook_device_check(struct net_device *dev)
{
	return iafhook_answer(H_DEVICE_CHECK, AF_UNSPEC, NULL, dev);
}

/* Destination of an IP packet whose network header is set */
static int iafhook_pkt_answer(enum iafhook_slot h, struct sk_buff *skb,
			      struct net_device *dev)
{
	if (skb->protocol == htons(ETH_P_IP))
		return iafhook_answer(h, AF_INET, &ip_hdr(skb)->daddr, dev);
	if (skb->protocol == htons(ETH_P_IPV6))
		return iafhook_answer(h, AF_INET6, &ipv6_hdr(skb)->daddr, dev);
	return iafhook_answer(h, AF_UNSPEC, NULL, dev);
}

static int iafhook_dev_reroute(struct sk_buff *skb)
{
	int ret = iafhook_pkt_answer(H_DEV_REROUTE, skb, skb->dev);

	if (ret != IAF_CONTINUE)
		kfree_skb(skb);
	return ret;
}

static int iafhook_dev_queue_xmit(struct net_device *dev, struct sk_buff *skb)
{
	int ret = iafhook_pkt_answer(H_DEV_QUEUE_XMIT, skb, dev);

	if (ret != IAF_CONTINUE)
		kfree_skb(skb);
	return ret;
}

static bool iafhook_saddr_local(struct net *net)
{
	return iafhook_answer(H_SADDR_LOCAL, AF_UNSPEC, NULL, NULL);
}

static bool iafhook_saddr_bind(struct socket *sock, int family, void *addr)
{
	return iafhook_answer(H_SADDR_BIND, family, addr, NULL);
}

#define IAFHOOK_TABLE(src_hooks)					\
{									\
	.update_flow4	= iafhook_update_flow4,				\
	.rt_update_path	= iafhook_rt_update_path,			\
	.update_flow6	= iafhook_update_flow6,				\
	.rt6_update_path = iafhook_rt6_update_path,			\
	.device_check	= iafhook_device_check,				\
	.dev_reroute	= iafhook_dev_reroute,				\
	.dev_queue_xmit	= iafhook_dev_queue_xmit,			\
	.saddr_local	= (src_hooks) ? iafhook_saddr_local : NULL,	\
	.saddr_bind	= (src_hooks) ? iafhook_saddr_bind : NULL,	\
}

static struct iaf_handler_ops iafhook_a = IAFHOOK_TABLE(true);
static struct iaf_handler_ops iafhook_b = IAFHOOK_TABLE(true);
static struct iaf_handler_ops iafhook_partial = IAFHOOK_TABLE(false);

static const struct {
	const char *name;
	struct iaf_handler_ops *ops;
} iafhook_tables[] = {
	{ "a", &iafhook_a },
	{ "b", &iafhook_b },
	{ "partial", &iafhook_partial },
	{ "null", NULL },
};

static void iafhook_reset(void)
{
	int h;

	spin_lock_irq(&iafhook_lock);
	for (h = 0; h < H_NR; h++) {
		memset(&iafhook_set[h], 0, sizeof(iafhook_set[h]));
		iafhook_set[h].result = iafhook_defaults[h];
	}
	spin_unlock_irq(&iafhook_lock);
	for (h = 0; h < H_NR; h++) {
		atomic64_set(&iafhook_calls[h], 0);
		atomic64_set(&iafhook_hits[h], 0);
	}
	atomic64_set(&iafhook_ctl, 0);
	WRITE_ONCE(iafhook_route, 0);
}

static int iafhook_parse_match(const char *m, struct iafhook_setting *s)
{
	if (!m) {
		s->kind = M_ANY;
	} else if (in4_pton(m, -1, (u8 *)&s->a4, -1, NULL)) {
		s->kind = M_V4;
	} else if (in6_pton(m, -1, s->a6.s6_addr, -1, NULL)) {
		s->kind = M_V6;
	} else {
		if (strlen(m) >= IFNAMSIZ)
			return -EINVAL;
		s->kind = M_DEV;
		strscpy(s->dev, m, IFNAMSIZ);
	}
	return 0;
}

static int iafhook_cmd_set(char *args)
{
	char *hook = strsep(&args, " "), *res = strsep(&args, " ");
	struct iafhook_setting s = {};
	int h, err;

	if (!hook || !res)
		return -EINVAL;
	for (h = 0; h < H_NR; h++)
		if (!strcmp(hook, iafhook_names[h]))
			break;
	if (h == H_NR)
		return -EINVAL;
	err = kstrtoint(res, 0, &s.result);
	if (err)
		return err;
	err = iafhook_parse_match(args && *args ? args : NULL, &s);
	if (err)
		return err;
	spin_lock_irq(&iafhook_lock);
	iafhook_set[h] = s;
	spin_unlock_irq(&iafhook_lock);
	return 0;
}

static int iafhook_cmd_route(const char *word)
{
	u32 route;
	int err = kstrtou32(word, 0, &route);

	if (!err)
		WRITE_ONCE(iafhook_route, route);
	return err;
}

static int iafhook_cmd_table(const char *name, bool install)
{
	int i, ret;

	for (i = 0; i < ARRAY_SIZE(iafhook_tables); i++)
		if (!strcmp(name, iafhook_tables[i].name))
			break;
	if (i == ARRAY_SIZE(iafhook_tables))
		return -EINVAL;
	if (install) {
		ret = register_iaf_handler(iafhook_tables[i].ops);
		if (!ret)
			iafhook_installed = iafhook_tables[i].name;
	} else {
		ret = unregister_iaf_handler(iafhook_tables[i].ops);
		if (!ret)
			iafhook_installed = "none";
	}
	return ret;
}

static ssize_t iafhook_ctl_write(struct file *file, const char __user *ubuf,
				 size_t len, loff_t *ppos)
{
	char buf[128], *args, *cmd;
	int ret;

	if (len >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, len))
		return -EFAULT;
	buf[len] = '\0';
	args = strim(buf);
	cmd = strsep(&args, " ");

	mutex_lock(&iafhook_mutex);
	if (!strcmp(cmd, "install") && args)
		ret = iafhook_cmd_table(strim(args), true);
	else if (!strcmp(cmd, "remove") && args)
		ret = iafhook_cmd_table(strim(args), false);
	else if (!strcmp(cmd, "set") && args)
		ret = iafhook_cmd_set(args);
	else if (!strcmp(cmd, "route") && args)
		ret = iafhook_cmd_route(strim(args));
	else if (!strcmp(cmd, "reset") && !args)
		ret = (iafhook_reset(), 0);
	else
		ret = -EINVAL;
	mutex_unlock(&iafhook_mutex);
	return ret ? ret : len;
}

static const struct file_operations iafhook_ctl_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.write = iafhook_ctl_write,
	.llseek = noop_llseek,
};

static int iafhook_status_show(struct seq_file *m, void *v)
{
	int h, result;

	mutex_lock(&iafhook_mutex);
	seq_printf(m, "table %s\n", iafhook_installed);
	mutex_unlock(&iafhook_mutex);
	for (h = 0; h < H_NR; h++) {
		spin_lock_irq(&iafhook_lock);
		result = iafhook_set[h].result;
		spin_unlock_irq(&iafhook_lock);
		seq_printf(m, "%s result %d calls %lld hits %lld ctl %lld\n",
			   iafhook_names[h], result,
			   atomic64_read(&iafhook_calls[h]),
			   atomic64_read(&iafhook_hits[h]),
			   h == H_UPDATE_FLOW4 ? atomic64_read(&iafhook_ctl) : 0LL);
	}
	seq_printf(m, "route %#x\n", READ_ONCE(iafhook_route));
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(iafhook_status);

static int __init iafhook_init(void)
{
	iafhook_reset();
	iafhook_dir = debugfs_create_dir("iafhook", NULL);
	debugfs_create_file("ctl", 0200, iafhook_dir, NULL, &iafhook_ctl_fops);
	debugfs_create_file("status", 0400, iafhook_dir, NULL,
			    &iafhook_status_fops);
	return 0;
}

static void __exit iafhook_exit(void)
{
	int i;

	debugfs_remove_recursive(iafhook_dir);
	/* whichever table is in force goes; the others fail harmlessly */
	for (i = 0; i < ARRAY_SIZE(iafhook_tables); i++)
		if (iafhook_tables[i].ops)
			unregister_iaf_handler(iafhook_tables[i].ops);
}

module_init(iafhook_init);
module_exit(iafhook_exit);
MODULE_DESCRIPTION("Stand-in IAF hook table with debugfs results and counters");
MODULE_LICENSE("GPL");
