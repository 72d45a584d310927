// SPDX-License-Identifier: GPL-2.0
/*
 * Platform process controls: the prctl options that reach the system page
 * and the restriction mask, and the fault notification that a parent asks
 * for with PR_TAVREL_SET_FAULT_NOTIFY.
 */

#include <linux/capability.h>
#include <linux/kernel.h>
#include <linux/rcupdate.h>
#include <linux/sched.h>
#include <linux/sched/signal.h>
#include <linux/syspage.h>
#include <linux/tavrel_ctl.h>
#include <linux/uaccess.h>

/* Sentinel gate for options that no restriction bit withdraws */
#define TAVREL_UNGATED		(~0U)

/* Page bytes set through prctl come in bits 24 to 31 (a big-endian u32) */
static inline u8 tavrel_top_byte(unsigned long arg)
{
	return (arg >> 24) & 0xff;
}

static int prctl_export_ustime(unsigned long arg)
{
	int ret = start_export_task_ustime();

	/* -1 (every entry owned) reaches user space as EPERM */
	return ret < 0 ? -EPERM : ret;
}

static int prctl_set_fault_notify(unsigned long arg)
{
	WRITE_ONCE(current->fault_notify, 1);
	return 0;
}

static int prctl_get_syspage_uaddr(unsigned long arg)
{
	__be64 uaddr = cpu_to_be64(syspage_user_addr(current));

	if (copy_to_user((void __user *)arg, &uaddr, sizeof(uaddr)))
		return -EFAULT;
	return 0;
}

static int prctl_get_tz_string(unsigned long arg)
{
	if (copy_to_user((void __user *)arg, syspage_kaddr->tz_string,
			 SYSPAGE_TZ_LEN))
		return -EFAULT;
	return 0;
}

/* Stored as given: 200 bytes, no terminator added */
static int prctl_set_tz_string(unsigned long arg)
{
	if (copy_from_user(syspage_kaddr->tz_string, (void __user *)arg,
			   SYSPAGE_TZ_LEN))
		return -EFAULT;
	return 0;
}

static int prctl_get_log_level(unsigned long arg)
{
	return put_user(READ_ONCE(syspage_kaddr->log_level), (u8 __user *)arg);
}

static int prctl_set_log_level(unsigned long arg)
{
	WRITE_ONCE(syspage_kaddr->log_level, tavrel_top_byte(arg));
	return 0;
}

static int prctl_get_chassis_type(unsigned long arg)
{
	return put_user(READ_ONCE(syspage_kaddr->chassis_type),
			(u8 __user *)arg);
}

static int prctl_set_chassis_type(unsigned long arg)
{
	WRITE_ONCE(syspage_kaddr->chassis_type, tavrel_top_byte(arg));
	return 0;
}

static int prctl_restrict(unsigned long arg)
{
	unsigned long mask = TAVREL_RESTRICT_ALL;
	unsigned int bit;

	/* One atomic OR per bit; bits are never cleared */
	for_each_set_bit(bit, &mask, BITS_PER_LONG)
		set_bit(bit, &current->restrict_mask);
	return 0;
}

struct tavrel_prctl_op {
	int option;
	unsigned int gate;	/* restriction bit that withdraws the option */
	bool needs_page;	/* EFAULT while there is no system page */
	bool needs_admin;	/* changes a system-wide page field */
	int (*handler)(unsigned long arg);
};

static const struct tavrel_prctl_op tavrel_prctl_ops[] = {
	{ PR_TAVREL_EXPORT_USTIME, TAVREL_RESTRICT_SYSPAGE, true, false,
	  prctl_export_ustime },
	{ PR_TAVREL_SET_FAULT_NOTIFY, TAVREL_RESTRICT_FAULT_NOTIFY, false, false,
	  prctl_set_fault_notify },
	{ PR_TAVREL_GET_SYSPAGE_UADDR, TAVREL_RESTRICT_SYSPAGE, false, false,
	  prctl_get_syspage_uaddr },
	{ PR_TAVREL_GET_TZ_STRING, TAVREL_RESTRICT_SYSPAGE, true, false,
	  prctl_get_tz_string },
	{ PR_TAVREL_SET_TZ_STRING, TAVREL_RESTRICT_SYSPAGE, true, true,
	  prctl_set_tz_string },
	{ PR_TAVREL_GET_LOG_LEVEL, TAVREL_RESTRICT_SYSPAGE, true, false,
	  prctl_get_log_level },
	{ PR_TAVREL_SET_LOG_LEVEL, TAVREL_RESTRICT_SYSPAGE, true, true,
	  prctl_set_log_level },
	{ PR_TAVREL_GET_CHASSIS_TYPE, TAVREL_RESTRICT_SYSPAGE, true, false,
	  prctl_get_chassis_type },
	{ PR_TAVREL_SET_CHASSIS_TYPE, TAVREL_RESTRICT_SYSPAGE, true, true,
	  prctl_set_chassis_type },
	{ PR_TAVREL_RESTRICT, TAVREL_UNGATED, false, false,
	  prctl_restrict },
};

/*
 * Called by prctl() for options that neither the security module nor the
 * kernel's own options took.  Arguments past the second are ignored.
 */
int tavrel_prctl(int option, unsigned long arg2)
{
	const struct tavrel_prctl_op *op;

	for (op = tavrel_prctl_ops;
	     op < tavrel_prctl_ops + ARRAY_SIZE(tavrel_prctl_ops); op++) {
		if (op->option != option)
			continue;
		if (op->gate != TAVREL_UNGATED && !tavrel_capable(op->gate))
			return -EPERM;
		if (op->needs_admin && !capable(CAP_SYS_ADMIN))
			return -EPERM;
		if (op->needs_page && !syspage_kaddr)
			return -EFAULT;
		return op->handler(arg2);
	}
	return -EINVAL;
}

/*
 * On the fatal path of signal delivery, before any core dump: tell a parent
 * that asked for it that this task is dying of signal @signr.  Every thread
 * of a dying group checks for itself.
 */
void tavrel_fault_notify(int signr)
{
	struct signal_struct *sig = current->signal;
	int group_code = READ_ONCE(sig->group_exit_code);
	bool group_exit = READ_ONCE(sig->flags) & SIGNAL_GROUP_EXIT;
	struct task_struct *parent;
	bool notify;

	if (!tavrel_capable(TAVREL_RESTRICT_FAULT_NOTIFY))
		return;
	/* A terminate request, or a SIGTERM already turned into a group kill */
	if (signr == SIGTERM || group_code == SIGTERM)
		return;
	if (signr == SIGKILL) {
		/* exec zapping the other threads: the process lives on */
		if (!group_exit && READ_ONCE(sig->group_exec_task))
			return;
		/*
		 * The group is exiting with a status, not dying of a signal:
		 * exit_group() stores the status shifted left by 8, so any
		 * status gives a code of 0 (exit(0), exit(256)) or above 64;
		 * a dumped core adds 128 to the signal number.  A signal
		 * death stores the signal's number, 1 to 64.
		 */
		if (group_exit && (group_code == 0 || (unsigned int)group_code > 64))
			return;
	}

	rcu_read_lock();
	parent = rcu_dereference(current->real_parent);
	notify = parent && READ_ONCE(parent->fault_notify);
	if (notify)
		send_sig(SIGUSR1, parent, 0);
	rcu_read_unlock();

	/* Let the parent run before the core dump or exit goes on */
	if (notify)
		yield();
}

int tavrel_parse_int(const char *buf, int *value)
{
	int consumed;

	if (sscanf(buf, "%i%n", value, &consumed) != 1)
		return -EIO;
	if (buf[consumed] == '\n')
		consumed++;
	return consumed;
}
