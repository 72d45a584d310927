/* SPDX-License-Identifier: GPL-2.0 */
/* Supervisor redundancy module: the operations the CPLD modules call. */
#ifndef _TWINSYNC_H
#define _TWINSYNC_H

#include <linux/types.h>

int cpld_ha_switchover_event(void);
int cpld_ha_call_all_fastswitch_callbacks(u32 state, u32 card_status);
int cpld_softirq_fastswitch(u32 card_status, u32 ehsa_status);

/*
 * Stand-in only: fast-switch callbacks run by
 * cpld_ha_call_all_fastswitch_callbacks (process context, may sleep), and
 * a copy of what the CPLD modules asked of it.
 */
typedef void (*twinsync_fastswitch_fn)(u32 state, u32 card_status);
int twinsync_register_fastswitch_callback(twinsync_fastswitch_fn fn);
void twinsync_unregister_fastswitch_callback(twinsync_fastswitch_fn fn);

struct twinsync_record {
	int switchover_calls;
	int switchover_hardirq;	/* 1: last call in hard-interrupt context */
	int switchover_worker;	/* 1: last call from a workqueue worker */
	int fastswitch_calls;
	int fastswitch_hardirq;
	int fastswitch_worker;
	u32 fastswitch_state;
	u32 fastswitch_card;
	int softirq_calls;
	int softirq_hardirq;
	u32 softirq_card;
	u32 softirq_ehsa;
};

void twinsync_read_record(struct twinsync_record *r);

#endif /* _TWINSYNC_H */
