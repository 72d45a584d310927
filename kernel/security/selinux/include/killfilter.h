/* SPDX-License-Identifier: GPL-2.0 */
/*
 * SELinux kill filter: a trap on one audited denial (source, target, class,
 * permission) that logs it and may signal the denied task, once.
 */
#ifndef _SELINUX_KILLFILTER_H_
#define _SELINUX_KILLFILTER_H_

#include <linux/fs.h>
#include <linux/types.h>

extern const struct file_operations sel_kill_filter_ops;	/* "kill_filter" */
extern const struct file_operations sel_kill_enable_ops;	/* "kill_enable" */

/* Called for every access decision that is audited, before its record. */
void check_kill_filter(u32 ssid, u32 tsid, u16 tclass, u32 denied);

#endif /* _SELINUX_KILLFILTER_H_ */
