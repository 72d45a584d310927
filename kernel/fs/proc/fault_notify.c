// SPDX-License-Identifier: GPL-2.0
/*
 * /proc/<pid>/fault_notify: shows and sets whether the process wants
 * SIGUSR1 when a child of it dies of a signal.
 */

#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/minmax.h>
#include <linux/sched/task.h>
#include <linux/tavrel_ctl.h>
#include <linux/uaccess.h>

#include "internal.h"

/* Longest input that a write parses */
#define FAULT_NOTIFY_INPUT_MAX	12

static ssize_t fault_notify_read(struct file *file, char __user *buf,
				 size_t count, loff_t *ppos)
{
	struct task_struct *task = get_proc_task(file_inode(file));
	char tmp[8];
	int len;

	if (!task)
		return -ESRCH;
	len = scnprintf(tmp, sizeof(tmp), "%u\n", READ_ONCE(task->fault_notify));
	put_task_struct(task);
	return simple_read_from_buffer(buf, count, ppos, tmp, len);
}

static ssize_t fault_notify_write(struct file *file, const char __user *buf,
				  size_t count, loff_t *ppos)
{
	char kbuf[FAULT_NOTIFY_INPUT_MAX + 1];
	size_t len = min_t(size_t, count, FAULT_NOTIFY_INPUT_MAX);
	struct task_struct *task;
	int value, consumed;

	if (!capable(CAP_SYS_ADMIN))
		return -EPERM;
	if (copy_from_user(kbuf, buf, len))
		return -EFAULT;
	kbuf[len] = '\0';

	task = get_proc_task(file_inode(file));
	if (!task)
		return -ESRCH;
	consumed = tavrel_parse_int(kbuf, &value);
	if (consumed >= 0)
		WRITE_ONCE(task->fault_notify, (u8)value);
	put_task_struct(task);
	return consumed;
}

const struct file_operations proc_fault_notify_operations = {
	.read	= fault_notify_read,
	.write	= fault_notify_write,
};
