/* SPDX-License-Identifier: GPL-2.0 */
/* Records of the OOM killer's victims, shown by /proc/oom_stats. */
#ifndef _LINUX_OOM_STATS_H
#define _LINUX_OOM_STATS_H

struct task_struct;

/* Called by the OOM killer for each task it is about to kill. */
void oom_stats_update(struct task_struct *victim);

#endif /* _LINUX_OOM_STATS_H */
