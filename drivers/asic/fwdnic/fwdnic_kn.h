/* SPDX-License-Identifier: GPL-2.0 */
/*
 * fwdnic kernel networking: host interfaces, trap tables, the control and
 * packet-sampling generic-netlink families and hardware time-stamping.
 * One struct quessa_kn per ASIC device, reached from its quessa_data.
 */
#ifndef _FWDNIC_KN_H
#define _FWDNIC_KN_H

#include <linux/ethtool.h>
#include <linux/hrtimer.h>
#include <linux/net_tstamp.h>
#include <linux/netdevice.h>
#include <linux/spinlock.h>
#include <linux/workqueue.h>
#include <net/genetlink.h>
#include <asm/unaligned.h>

#include "fwdnic.h"

#define QUESSA_NL_MAX_DEVICES	64
#define QUESSA_HOSTIF_SLOTS	272
#define QUESSA_HOSTIF_SDK_PORT	256
#define QUESSA_MAX_PORT		256
#define QUESSA_MAX_TRAP_ID	256
#define QUESSA_NUM_TRAP_IDS	(QUESSA_MAX_TRAP_ID + 1)
#define QUESSA_NUM_SOURCES	16
#define QUESSA_NUM_CODES	256
#define QUESSA_INJECT_HDR_LEN	35
#define QUESSA_HOSTIF_MAX_FRAME	10240
#define QUESSA_HOSTIF_MAX_MTU	(QUESSA_HOSTIF_MAX_FRAME - QUESSA_INJECT_HDR_LEN)
#define QUESSA_PSAMPLE_MAX_GROUPS 4
#define QUESSA_GENL_NAMSIZ	16

/* Trap actions. */
enum {
	QUESSA_ACT_NOT_SET = 0,
	QUESSA_ACT_NETDEV = 1,
	QUESSA_ACT_SAI = 2,
	QUESSA_ACT_SDK = 3,
	QUESSA_ACT_GROUP_FIRST = 4,
	QUESSA_ACT_GROUP_LAST = 15,
	QUESSA_ACT_DEFAULT = 16,
};

/* Control family commands. */
enum {
	NL_KERNEL_UNKNOWN_COMMAND = 0,
	NL_KERNEL_MSG_STRING,
	NL_KERNEL_MSG_BIN,
	NL_KERNEL_ADD_NETDEV,
	NL_KERNEL_ADD_INGRESS_NETDEV,
	NL_KERNEL_REMOVE_NETDEV,
	NL_KERNEL_SET_TRAP_TYPE,
	NL_KERNEL_REMOVE_TRAP_TYPE,
	NL_KERNEL_SET_TRAP,
	NL_KERNEL_REMOVE_TRAP,
	NL_KERNEL_SET_TRAP_ACTION,
	NL_KERNEL_SET_DEFAULT_ACTION,
	NL_KERNEL_CLEAR,
	NL_KERNEL_CREATE_SAMPLING_NL,
	NL_KERNEL_SET_SAMPLE_RATE,
	NL_KERNEL_CHANGE_VLAN_CONFIG,
	NL_KERNEL_USE_PUNT_HDR_SLP_FOR_VLAN_ID,
	NL_KERNEL_LAST_CMD_STATUS,
	NL_KERNEL_MODULE_STATUS,
	NL_KERNEL_CMD_COUNT,
};

#define QUESSA_NL_ATTR_DEV	1
#define QUESSA_NL_ATTR_PAYLOAD	2

/* Time-stamping record of a host interface. */
struct quessa_hostif_ts {
	struct hwtstamp_config cfg;
	/*
	 * The delay request waiting for its response: replaced in transmit,
	 * taken by the receive path, each on its own CPU.
	 */
	spinlock_t dreq_lock;
	u64 dreq_tx_time;		/* under dreq_lock */
	struct sk_buff *dreq_skb;	/* under dreq_lock */
	s64 sync_origin;
	u64 sync_rx;
	u64 dreq_stamped;
	s64 dresp_rx_ts;
	u64 dresp_hook;
	u64 dresp_arrival;
	u64 sync_hook;
	u16 dreq_seq;
};

/* Host interface: the network device's private area. */
struct quessa_hostif {
	u32 slot;
	u32 port;
	char name[16];
	u64 mac;
	u32 vlan_mode;
	struct net_device *ndev;
	u32 trap_actions[QUESSA_NUM_TRAP_IDS];
	u32 nic_num;
	u16 vlan_id;
	u8 inject_class;
	struct quessa_data *qd;
	u8 active;
	struct quessa_hostif_ts *ts;
	struct rtnl_link_stats64 stats;
	spinlock_t stats_lock;
	bool files;
};

struct quessa_trap_type {
	u8 source;
	u32 sel;
	u32 trap_id;
};

struct quessa_trap_entry {
	u8 code;
	u32 trap_id;
};

struct quessa_srate {
	u8 code;
	u32 rate;
};

struct quessa_tables {
	struct quessa_trap_type types[QUESSA_NUM_SOURCES];
	u8 types_valid[QUESSA_NUM_SOURCES];
	u16 types_count, types_size;
	struct quessa_trap_entry trap[3][QUESSA_NUM_CODES];
	u8 trap_valid[3][QUESSA_NUM_CODES];
	u16 trap_count[3], trap_size[3];
	u32 global[QUESSA_NUM_TRAP_IDS];
	struct quessa_srate srate[QUESSA_NUM_CODES];
	u8 srate_valid[QUESSA_NUM_CODES];
	u16 srate_count, srate_size;
};

struct quessa_sample {
	u8 registered;
	struct genl_family family;
	u8 ngroups;
	s8 reserved;
	u32 group_seq[QUESSA_PSAMPLE_MAX_GROUPS];
	struct genl_multicast_group groups[QUESSA_PSAMPLE_MAX_GROUPS];
	struct work_struct reg_work, unreg_work;
	struct hrtimer reg_timer, unreg_timer;
};

struct quessa_kn {
	struct quessa_data *qd;
	/* control family */
	struct genl_family family;
	bool family_registered;
	/* host interfaces */
	struct quessa_hostif *slots[QUESSA_HOSTIF_SLOTS];
	u16 count, capacity;
	rwlock_t lock;		/* the table lock */
	bool hostif_file;
	/* trap tables */
	struct quessa_tables t;
	bool tables_files;
	/* sampling */
	struct quessa_sample s;
	bool sample_ready;
};

static inline struct quessa_kn *quessa_kn_of(struct quessa_data *qd)
{
	return qd ? qd->kn : NULL;
}

/* fwdnic_genl.c */
int quessa_netlink_init(struct quessa_data *qd);
void quessa_netlink_unregister(struct quessa_data *qd);
const char *gen_nl_kernel_comand_to_str(unsigned int cmd);
void quessa_nl_api_process(struct quessa_data *qd, unsigned int cmd,
			   const u8 *payload, unsigned int len);

/* fwdnic_hif.c */
extern int headroom_alocated;
int quessa_kn_alloc(struct quessa_data *qd);
void quessa_kn_free(struct quessa_data *qd);
int quessa_hostif_init(struct quessa_data *qd);
void quessa_hostif_destroy(struct quessa_data *qd);
int quessa_hostif_rx_handler(struct sk_buff *skb, struct quessa_nic *nic);
int quessa_hostif_create_new(struct quessa_data *qd, u32 port, const char *name,
			     const u8 *mac, u32 vlan_mode, u32 nic_num, u16 vlan_id,
			     u8 inject_class, bool ingress);
int quessa_ingress_hostif_create_new(struct quessa_data *qd, u32 port,
				     const char *name, u32 ingress_idx);
int quessa_hostif_remove_by_name(struct quessa_data *qd, const char *name, int force);
int quessa_hostif_remove_by_port(struct quessa_data *qd, u32 port, int force);
int quessa_hostif_remove_all(struct quessa_data *qd, int force);
u16 quessa_hostif_get_cnt(struct quessa_data *qd);
int quessa_hostif_set_trap_action(struct quessa_data *qd, u32 port, u32 trap_id,
				  u32 action);
u32 quessa_hostif_get_trap_action(struct quessa_data *qd, u32 port, u32 trap_id);
int quessa_hostif_change_vlan_config(struct quessa_data *qd, u32 port, u32 mode,
				     u16 vid);
int quessa_hostif_use_punt_hdr_slp_for_vlan_id(struct quessa_data *qd, u8 flag);
struct quessa_nic *quessa_hostif_get_nic(struct net_device *ndev);
bool quessa_is_hostif(const struct net_device *ndev);

/* fwdnic_trap.c */
extern u32 default_action;
int quessa_tables_init(struct quessa_data *qd);
void quessa_tables_destroy(struct quessa_data *qd);
int quessa_tables_set_trap_type(struct quessa_data *qd, u32 source, u32 sel,
				u32 trap_id);
int quessa_tables_remove_trap_type(struct quessa_data *qd, u32 source);
int quessa_tables_set_trap(struct quessa_data *qd, u32 code, u32 trap_id,
			   u32 table);
int quessa_tables_remove_trap(struct quessa_data *qd, u32 code, u32 table);
int quessa_tables_set_trap_action(struct quessa_data *qd, u32 trap_id, u32 action);
int quessa_set_default_action(struct quessa_data *qd, u32 action);
int quessa_tables_set_sample_rate(struct quessa_data *qd, u32 code, u32 rate);
int quessa_tables_clear_all(struct quessa_data *qd);
int quessa_tables_are_empty(struct quessa_data *qd);
u32 quessa_get_action(struct quessa_data *qd, u32 source, u32 code, u32 port);
u32 quessa_get_sample_rate(struct quessa_data *qd, u32 code);
const char *quessa_tables_get_action_str(u32 action);
const char *trap_action_to_str(u32 action);
const char *trap_type_to_str(u32 sel);

/* fwdnic_sample.c */
void quessa_sample_group_init(struct quessa_data *qd);
int quessa_psample_register(struct quessa_data *qd, const char *fam_name,
			    const char *group_names, u8 ngroups, s8 reserved);
void quessa_psample_unregister(struct quessa_data *qd, int deferred);
void quessa_psample_sample_packet(struct quessa_data *qd, u32 group_idx,
				  struct sk_buff *skb, u32 trunc, int in_ifindex,
				  int out_ifindex, u32 rate, u32 sample_group);

/* fwdnic_ts.c */
extern u64 (*quessa_ptp_get_tstamp)(int debug_level);
extern int (*quessa_ptp_get_phc_index)(struct net_device *ndev,
				       struct ethtool_ts_info *info);
int quessa_ioctl_hwtstamp_cfg_set(struct quessa_hostif *h, struct ifreq *ifr);
int quessa_ioctl_hwtstamp_cfg_get(struct quessa_hostif *h, struct ifreq *ifr);
int quessa_ptp_get_ts_info(struct net_device *ndev, struct ethtool_ts_info *info);
void quessa_hostif_rx_ptp(struct sk_buff *skb, struct quessa_hostif *h,
			  const u8 *punt);
void quessa_hostif_tx_ptp(struct sk_buff *skb, struct quessa_hostif *h);
void quessa_hostif_ts_free(struct quessa_hostif *h);

#endif /* _FWDNIC_KN_H */
