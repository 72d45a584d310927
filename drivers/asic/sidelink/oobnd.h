/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The out-of-band relay's side of its contract with the hardware-abstraction
 * module: the vector table that module registers and the functions the relay
 * exports to it.
 */
#ifndef _OOBND_H
#define _OOBND_H

#include <linux/types.h>

struct sk_buff;
struct net_device;
struct proc_dir_entry;

/*
 * Owned by the abstraction module and kept valid from its registration
 * until oobnd_set_hal_vectors(NULL) returns.  The layout is fixed: the
 * abstraction module is built on its own.
 */
struct oobnd_hal_vectors {
	void *tx_data;		/* third argument of tx */
	void *spare;
	void *mc_data;		/* second argument of set_rx_mode */
	/* 0: the frame is taken and comes back through tx_done/tx_drop. */
	int (*tx)(struct sk_buff *skb, u32 unit, void *tx_data);
	/* May be NULL; told when oobnd0's receive mode changes. */
	void (*set_rx_mode)(struct net_device *dev, void *mc_data);
	u32 max_mtu;
};

extern int oobnd_max_mtu;
extern struct proc_dir_entry *oobnd_proc_dir;

void oobnd_set_hal_vectors(struct oobnd_hal_vectors *vectors);
void oobnd_enable_hal_tx(void);
void oobnd_disable_hal_tx(void);
struct sk_buff *oobnd_get_skb(void);
void oobnd_free_skb(struct sk_buff *skb);
void oobnd_rx(struct sk_buff *skb, int offset, int length, int unit);
int oobnd_tx_done(struct sk_buff *skb);
int oobnd_tx_drop(struct sk_buff *skb);
int oobnd_update_mtu(int mtu);

#endif /* _OOBND_H */
