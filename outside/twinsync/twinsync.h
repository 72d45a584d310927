/* SPDX-License-Identifier: GPL-2.0 */
/* Supervisor redundancy module: the operations the CPLD modules call. */
#ifndef _TWINSYNC_H
#define _TWINSYNC_H

#include <linux/types.h>

int cpld_ha_switchover_event(void);
int cpld_ha_call_all_fastswitch_callbacks(u32 state, u32 card_status);
int cpld_softirq_fastswitch(u32 card_status, u32 ehsa_status);

#endif /* _TWINSYNC_H */
