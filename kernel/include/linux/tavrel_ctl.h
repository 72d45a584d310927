/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Per-task restriction mask and process controls of the platform.
 */
#ifndef _LINUX_TAVREL_CTL_H
#define _LINUX_TAVREL_CTL_H

#include <linux/bitops.h>
#include <linux/sched.h>
#include <linux/syspage.h>
#include <uapi/linux/tavrel_prctl.h>

/*
 * True while restriction @bit is clear in the current task.  The mask only
 * ever grows and only the task itself changes it, so no lock is needed.
 */
static inline bool tavrel_capable(unsigned int bit)
{
	return !test_bit(bit, &current->restrict_mask);
}

/*
 * ptrace inside one's own thread group is allowed once the group leader has
 * taken a system-page CPU-time entry.
 */
static inline bool tavrel_ptrace_own_group(void)
{
	return syspage_index_valid(READ_ONCE(current->group_leader->ustime_index));
}

/* prctl options of the platform; -EINVAL for any other option */
int tavrel_prctl(int option, unsigned long arg2);

/* Called on the fatal path of signal delivery, before any core dump */
void tavrel_fault_notify(int signr);

/*
 * Parse one integer (automatic base) at the start of the NUL-terminated
 * @buf, plus one newline right after it.  Returns the count of characters
 * consumed, or -EIO when there is no number.
 */
int tavrel_parse_int(const char *buf, int *value);

/* /proc/<pid>/fault_notify */
extern const struct file_operations proc_fault_notify_operations;

#endif /* _LINUX_TAVREL_CTL_H */
