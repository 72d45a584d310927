// SPDX-License-Identifier: GPL-2.0
/*
 * Control generic-netlink family: one per ASIC device ("qs_genl_fam" and
 * the device index), through which the SDK creates and removes host
 * interfaces, fills the trap tables, sets trap actions and sample rates,
 * registers the sampling family and asks whether any configuration is
 * left.  Every command carries a device index (attribute 1) and a packed
 * payload (attribute 2); most are answered with a one-byte status.
 */
#include <linux/kernel.h>
#include <linux/mutex.h>
#include <net/genetlink.h>
#include <net/net_namespace.h>

#include "fwdnic_kn.h"

struct quessa_nl_request {
	u32 portid;
	struct net *net;
};

struct quessa_nl_device {
	struct quessa_data *qd;
	struct quessa_nl_request *req;
};

/*
 * Module-wide device table, indexed by device index.  Written at probe
 * and remove and read by the handlers, which the generic-netlink core
 * runs one at a time; the mutex orders the two.
 */
static struct quessa_nl_device qs_netlink_devices[QUESSA_NL_MAX_DEVICES];
static DEFINE_MUTEX(qs_netlink_mutex);

/* Payload length each command needs. */
static const u8 cmd_payload_len[NL_KERNEL_CMD_COUNT] = {
	[NL_KERNEL_ADD_NETDEV] = 31,
	[NL_KERNEL_ADD_INGRESS_NETDEV] = 21,
	[NL_KERNEL_REMOVE_NETDEV] = 21,
	[NL_KERNEL_SET_TRAP_TYPE] = 6,
	[NL_KERNEL_REMOVE_TRAP_TYPE] = 1,
	[NL_KERNEL_SET_TRAP] = 6,
	[NL_KERNEL_REMOVE_TRAP] = 2,
	[NL_KERNEL_SET_TRAP_ACTION] = 10,
	[NL_KERNEL_SET_DEFAULT_ACTION] = 1,
	[NL_KERNEL_CREATE_SAMPLING_NL] = 83,
	[NL_KERNEL_SET_SAMPLE_RATE] = 5,
	[NL_KERNEL_CHANGE_VLAN_CONFIG] = 7,
	[NL_KERNEL_USE_PUNT_HDR_SLP_FOR_VLAN_ID] = 1,
};

static const char *const cmd_names[NL_KERNEL_CMD_COUNT] = {
	"UNKNOWN_COMMAND", "NL_KERNEL_MSG_STRING", "NL_KERNEL_MSG_BIN",
	"NL_KERNEL_ADD_NETDEV", "NL_KERNEL_ADD_INGRESS_NETDEV",
	"NL_KERNEL_REMOVE_NETDEV", "NL_KERNEL_SET_TRAP_TYPE",
	"NL_KERNEL_REMOVE_TRAP_TYPE", "NL_KERNEL_SET_TRAP",
	"NL_KERNEL_REMOVE_TRAP", "NL_KERNEL_SET_TRAP_ACTION",
	"NL_KERNEL_SET_DEFAULT_ACTION", "NL_KERNEL_CLEAR",
	"NL_KERNEL_CREATE_SAMPLING_NL", "NL_KERNEL_SET_SAMPLE_RATE",
	"NL_KERNEL_CHANGE_VLAN_CONFIG", "NL_KERNEL_USE_PUNT_HDR_SLP_FOR_VLAN_ID",
	"NL_KERNEL_LAST_CMD_STATUS", "NL_KERNEL_MODULE_STATUS",
};

const char *gen_nl_kernel_comand_to_str(unsigned int cmd)
{
	return cmd < NL_KERNEL_CMD_COUNT ? cmd_names[cmd] : cmd_names[0];
}

static int quessa_genl_send(struct quessa_data *qd, u8 cmd, const void *data,
			    int len)
{
	struct quessa_nl_request *req;
	struct sk_buff *skb;
	void *hdr;
	int ret;

	if (qd->index < 0 || qd->index >= QUESSA_NL_MAX_DEVICES ||
	    !(req = qs_netlink_devices[qd->index].req)) {
		pr_err("%d: No global info set", __LINE__);
		return -1;
	}
	skb = genlmsg_new(NLMSG_GOODSIZE - GENL_HDRLEN - NLMSG_HDRLEN, GFP_KERNEL);
	if (!skb) {
		pr_err("failed to instantiate skb buffer for netlink");
		return -1;
	}
	hdr = genlmsg_put(skb, req->portid, 0, &qd->kn->family, 0, cmd);
	if (!hdr) {
		pr_err("%d: Unknown err !", __LINE__);
		nlmsg_free(skb);
		return -1;
	}
	ret = nla_put(skb, QUESSA_NL_ATTR_PAYLOAD, len, data);
	if (ret) {
		pr_err("%d: err %d ", __LINE__, ret);
		genlmsg_cancel(skb, hdr);
		nlmsg_free(skb);
		return ret;
	}
	genlmsg_end(skb, hdr);
	genlmsg_unicast(req->net, skb, req->portid);
	return 0;
}

static u32 le32_at(const u8 *p)
{
	return get_unaligned_le32(p);
}

/* A packed 16-byte name: used only when NUL-terminated within 16 bytes. */
static const char *name16(const u8 *p, char *buf)
{
	memcpy(buf, p, 16);
	buf[16] = 0;
	return buf;
}

void quessa_nl_api_process(struct quessa_data *qd, unsigned int cmd,
			   const u8 *p, unsigned int len)
{
	struct quessa_kn *kn = quessa_kn_of(qd);
	char name[17];
	u8 status = 0, mstatus = 0;
	bool reply = true;

	if (!qd || !kn) {
		pr_err("Netlink API - failed to resolve quessa data \n");
		return;
	}
	/*
	 * Host-interface creation and removal and the sampling family take
	 * the table lock themselves, only around what the data path reads;
	 * registering network devices and families sleeps.
	 */
	switch (cmd) {
	case NL_KERNEL_ADD_NETDEV:
		if (memchr(p + 4, 0, 16) == NULL) {
			pr_err("Illegal Netif name: \"%.16s\"\n", p + 4);
			status = 1;
			break;
		}
		status = quessa_hostif_create_new(qd, le32_at(p), name16(p + 4, name),
						  p + 20, p[26], p[27],
						  get_unaligned_le16(p + 28), p[30] & 7,
						  false) ? 1 : 0;
		break;
	case NL_KERNEL_ADD_INGRESS_NETDEV:
		if (memchr(p + 4, 0, 16) == NULL) {
			pr_err("Illegal Netif name: \"%.16s\"\n", p + 4);
			status = 1;
			break;
		}
		status = quessa_ingress_hostif_create_new(qd, le32_at(p),
							  name16(p + 4, name),
							  p[20]) ? 1 : 0;
		break;
	case NL_KERNEL_REMOVE_NETDEV:
		if (p[0])
			status = quessa_hostif_remove_by_name(qd, name16(p, name),
							      p[20]) ? 1 : 0;
		else
			status = quessa_hostif_remove_by_port(qd, le32_at(p + 16),
							      p[20]) ? 1 : 0;
		break;
	case NL_KERNEL_CLEAR:
		quessa_hostif_remove_all(qd, 1);
		write_lock_bh(&kn->lock);
		quessa_tables_clear_all(qd);
		write_unlock_bh(&kn->lock);
		quessa_psample_unregister(qd, 1);
		break;
	case NL_KERNEL_CREATE_SAMPLING_NL:
		status = quessa_psample_register(qd, (const char *)p,
						 (const char *)p + 18, p[16],
						 (s8)p[82]) ? 1 : 0;
		break;
	case NL_KERNEL_USE_PUNT_HDR_SLP_FOR_VLAN_ID:
		quessa_hostif_use_punt_hdr_slp_for_vlan_id(qd, p[0]);
		break;
	case NL_KERNEL_SET_TRAP_TYPE ... NL_KERNEL_SET_DEFAULT_ACTION:
	case NL_KERNEL_SET_SAMPLE_RATE:
	case NL_KERNEL_CHANGE_VLAN_CONFIG:
	case NL_KERNEL_MODULE_STATUS:
		read_lock_bh(&kn->lock);
		switch (cmd) {
		case NL_KERNEL_SET_TRAP_TYPE:
			status = quessa_tables_set_trap_type(qd, p[0], p[1],
							     le32_at(p + 2)) ? 1 : 0;
			break;
		case NL_KERNEL_REMOVE_TRAP_TYPE:
			status = quessa_tables_remove_trap_type(qd, p[0]) ? 1 : 0;
			break;
		case NL_KERNEL_SET_TRAP:
			status = quessa_tables_set_trap(qd, p[0], le32_at(p + 1),
							p[5]) ? 1 : 0;
			break;
		case NL_KERNEL_REMOVE_TRAP:
			quessa_tables_remove_trap(qd, p[0], p[1]);
			break;
		case NL_KERNEL_SET_TRAP_ACTION:
			if (p[0] == 0)
				quessa_tables_set_trap_action(qd, le32_at(p + 1), p[9]);
			else if (p[0] == 1)
				quessa_hostif_set_trap_action(qd, le32_at(p + 5),
							      le32_at(p + 1), p[9]);
			break;
		case NL_KERNEL_SET_DEFAULT_ACTION:
			quessa_set_default_action(qd, p[0]);
			break;
		case NL_KERNEL_SET_SAMPLE_RATE:
			quessa_tables_set_sample_rate(qd, p[0], le32_at(p + 1));
			break;
		case NL_KERNEL_CHANGE_VLAN_CONFIG:
			status = quessa_hostif_change_vlan_config(qd, le32_at(p), p[4],
								  get_unaligned_le16(p + 5)) ? 1 : 0;
			break;
		case NL_KERNEL_MODULE_STATUS:
			mstatus = !quessa_tables_are_empty(qd) ||
				  quessa_hostif_get_cnt(qd) ? 1 :
				  READ_ONCE(kn->s.registered) ? 1 : 0;
			break;
		}
		read_unlock_bh(&kn->lock);
		break;
	default:
		pr_err("Gen netlink received unknown command %d", cmd);
		reply = false;
	}
	if (!reply)
		return;
	if (cmd == NL_KERNEL_MODULE_STATUS)
		quessa_genl_send(qd, NL_KERNEL_MODULE_STATUS, &mstatus, 1);
	else
		quessa_genl_send(qd, NL_KERNEL_LAST_CMD_STATUS, &status, 1);
}

/* Bytes of a string message that the log shows. */
#define QUESSA_GENL_STR_SHOWN	64

static int quessa_genl_on_str_rx(struct sk_buff *skb, struct genl_info *info)
{
	struct nlattr *a = info->attrs[QUESSA_NL_ATTR_DEV];

	if (!a) {
		pr_err("empty message from %d!!\n", info->snd_portid);
		return -EINVAL;
	}
	/*
	 * The text is the sender's: only its start goes to the log, and not
	 * for every message of a sender that repeats itself.
	 */
	pr_notice_ratelimited("%u says %.*s%s \n", info->snd_portid,
			      min_t(int, nla_len(a), QUESSA_GENL_STR_SHOWN),
			      (const char *)nla_data(a),
			      strnlen(nla_data(a), nla_len(a)) > QUESSA_GENL_STR_SHOWN ?
			      "..." : "");
	return 0;
}

static int quessa_genl_on_bin_rx(struct sk_buff *skb, struct genl_info *info)
{
	struct nlattr *a = info->attrs[QUESSA_NL_ATTR_DEV];
	struct nlattr *pl = info->attrs[QUESSA_NL_ATTR_PAYLOAD];
	struct quessa_nl_request req;
	struct quessa_nl_device *d;
	unsigned int cmd = info->genlhdr->cmd;
	const u8 *payload = NULL;
	unsigned int len = 0;
	u16 idx;

	if (!a || nla_len(a) < 2) {
		pr_err("Received messsage missing a device id");
		return -EINVAL;
	}
	idx = get_unaligned((u16 *)nla_data(a));
	if (idx >= QUESSA_NL_MAX_DEVICES)
		return -EINVAL;
	if (pl) {
		payload = nla_data(pl);
		len = nla_len(pl);
	}
	if (cmd < NL_KERNEL_CMD_COUNT && cmd_payload_len[cmd] &&
	    len < cmd_payload_len[cmd])
		return -EINVAL;
	pr_info("Received messsage size: %d  dev: %d cmd: %d (%s)\n", len, idx, cmd,
		gen_nl_kernel_comand_to_str(cmd));
	req.portid = info->snd_portid;
	req.net = genl_info_net(info);
	mutex_lock(&qs_netlink_mutex);
	d = &qs_netlink_devices[idx];
	d->req = &req;
	quessa_nl_api_process(d->qd, cmd, payload, len);
	d->req = NULL;
	mutex_unlock(&qs_netlink_mutex);
	return 0;
}

#define QS_OP(c, fn) { .cmd = (c), .doit = (fn), .flags = GENL_ADMIN_PERM, \
		       .validate = GENL_DONT_VALIDATE_STRICT }

static const struct genl_ops quessa_netlink_ops[] = {
	QS_OP(NL_KERNEL_MSG_STRING, quessa_genl_on_str_rx),
	QS_OP(NL_KERNEL_MSG_BIN, quessa_genl_on_bin_rx),
	QS_OP(NL_KERNEL_ADD_NETDEV, quessa_genl_on_bin_rx),
	QS_OP(NL_KERNEL_ADD_INGRESS_NETDEV, quessa_genl_on_bin_rx),
	QS_OP(NL_KERNEL_REMOVE_NETDEV, quessa_genl_on_bin_rx),
	QS_OP(NL_KERNEL_SET_TRAP_TYPE, quessa_genl_on_bin_rx),
	QS_OP(NL_KERNEL_REMOVE_TRAP_TYPE, quessa_genl_on_bin_rx),
	QS_OP(NL_KERNEL_SET_TRAP, quessa_genl_on_bin_rx),
	QS_OP(NL_KERNEL_REMOVE_TRAP, quessa_genl_on_bin_rx),
	QS_OP(NL_KERNEL_SET_TRAP_ACTION, quessa_genl_on_bin_rx),
	QS_OP(NL_KERNEL_SET_DEFAULT_ACTION, quessa_genl_on_bin_rx),
	QS_OP(NL_KERNEL_CLEAR, quessa_genl_on_bin_rx),
	QS_OP(NL_KERNEL_CREATE_SAMPLING_NL, quessa_genl_on_bin_rx),
	QS_OP(NL_KERNEL_SET_SAMPLE_RATE, quessa_genl_on_bin_rx),
	QS_OP(NL_KERNEL_CHANGE_VLAN_CONFIG, quessa_genl_on_bin_rx),
	QS_OP(NL_KERNEL_USE_PUNT_HDR_SLP_FOR_VLAN_ID, quessa_genl_on_bin_rx),
	QS_OP(NL_KERNEL_LAST_CMD_STATUS, quessa_genl_on_bin_rx),
	QS_OP(NL_KERNEL_MODULE_STATUS, quessa_genl_on_bin_rx),
};

static const struct genl_family quessa_gen_family = {
	.name = "qs_genl_fam",
	.hdrsize = 0,
	.version = 1,
	.maxattr = 2,
	.netnsok = true,
	.parallel_ops = false,
	.ops = quessa_netlink_ops,
	.n_ops = ARRAY_SIZE(quessa_netlink_ops),
	/* every command is older than strict attribute checking */
	.resv_start_op = NL_KERNEL_CMD_COUNT,
	.module = THIS_MODULE,
};

int quessa_netlink_init(struct quessa_data *qd)
{
	struct quessa_kn *kn = qd->kn;
	int ret;

	if (qd->index < 0 || qd->index >= QUESSA_NL_MAX_DEVICES) {
		pr_info("Netlink device %d is over limit.\n", qd->index);
		pr_err("An error occured while inserting the generic netlink module\n");
		return -1;
	}
	kn->family = quessa_gen_family;
	snprintf(kn->family.name, sizeof(kn->family.name), "%s%d",
		 quessa_gen_family.name, qd->index);
	ret = genl_register_family(&kn->family);
	mutex_lock(&qs_netlink_mutex);
	if (ret) {
		pr_err("Register of %s failed: %i\n", kn->family.name, ret);
		pr_err("An error occured while inserting the generic netlink module\n");
		qs_netlink_devices[qd->index].qd = NULL;
		qs_netlink_devices[qd->index].req = NULL;
		mutex_unlock(&qs_netlink_mutex);
		return -1;
	}
	pr_info("Generic netlink socket created for device %d: %s\n", qd->index,
		kn->family.name);
	qs_netlink_devices[qd->index].qd = qd;
	qs_netlink_devices[qd->index].req = NULL;
	kn->family_registered = true;
	mutex_unlock(&qs_netlink_mutex);
	return 0;
}

void quessa_netlink_unregister(struct quessa_data *qd)
{
	struct quessa_kn *kn = quessa_kn_of(qd);
	int ret;

	if (!kn || !kn->family_registered)
		return;
	/*
	 * The table entry goes first: a command that arrives on another
	 * device's family for this index finds no device, rather than one
	 * being taken apart.
	 */
	mutex_lock(&qs_netlink_mutex);
	qs_netlink_devices[qd->index].qd = NULL;
	qs_netlink_devices[qd->index].req = NULL;
	mutex_unlock(&qs_netlink_mutex);
	ret = genl_unregister_family(&kn->family);
	kn->family_registered = false;
	if (ret) {
		pr_err("Unregister family failed: %i\n", ret);
		return;
	}
	pr_info("Generic Netlink unloaded for device %d \n", qd->index);
}
