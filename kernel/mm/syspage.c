// SPDX-License-Identifier: GPL-2.0
/*
 * The system page: one page of kernel memory, created once at boot and
 * mapped read-only at a fixed address into every process at exec.  The
 * kernel keeps the uptime and the CPU times of registered tasks in it; root
 * sets the log level, chassis type, time-zone text and bay bits through the
 * vm sysctls and /proc/exiting_bays; outside modules write any field through
 * syspage_kaddr.  The page is never freed or moved.
 */

#include <linux/capability.h>
#include <linux/jiffies.h>
#include <linux/math64.h>
#include <linux/mm.h>
#include <linux/mmap_lock.h>
#include <linux/mutex.h>
#include <linux/personality.h>
#include <linux/proc_fs.h>
#include <linux/sched.h>
#include <linux/sched/signal.h>
#include <linux/seq_file.h>
#include <linux/sizes.h>
#include <linux/sysctl.h>
#include <linux/syspage.h>
#include <linux/tavrel_ctl.h>
#include <linux/uaccess.h>
#ifdef CONFIG_X86
#include <asm/tsc.h>
#endif

struct syspage *syspage_kaddr;
EXPORT_SYMBOL(syspage_kaddr);

/* The page handed to the special mapping, NULL-terminated */
static struct page *syspage_pagelist[2];

static const struct vm_special_mapping syspage_mapping = {
	.pages = syspage_pagelist,
};

/* Serialises allocation and release of the task_ustime entries */
static DEFINE_MUTEX(syspage_mutex);
/* Serialises the read-modify-write of syspage::exiting_bays */
static DEFINE_MUTEX(syspage_exiting_bays_mutex);

/* Longest input that /proc/exiting_bays parses */
#define EXITING_BAYS_INPUT_MAX	20

static inline __be32 syspage_ns_to_ms(u64 ns)
{
	return cpu_to_be32((u32)div_u64(ns, NSEC_PER_MSEC));
}

unsigned long syspage_user_addr(struct task_struct *task)
{
	if (TASK_SIZE_OF(task) > SZ_4G)
		return SYSPAGE_UADDR_64;
	if (task->personality & ADDR_LIMIT_3GB)
		return SYSPAGE_UADDR_32_3GB;
	return SYSPAGE_UADDR_32;
}

/*
 * Whether the exec under way gives the current task the page: the page
 * exists, the task leads its thread group and has not given the page up
 * (restriction bit 0).
 */
bool syspage_for_exec(void)
{
	return syspage_kaddr && tavrel_capable(TAVREL_RESTRICT_SYSPAGE) &&
	       thread_group_leader(current);
}

/*
 * The highest stack top that exec may use for the current task.  The
 * page's fixed address lies a few pages below the top of each layout's
 * stack area: a stack placed without randomisation (or with a small random
 * offset) would cover it, and the page could not be mapped.  The stack
 * grows down, so a top at or below the page keeps the page's range free
 * for the life of the process; only tasks that get the page are moved.
 */
unsigned long syspage_stack_top(unsigned long stack_top)
{
	if (!syspage_for_exec())
		return stack_top;
	return min(stack_top, syspage_user_addr(current));
}

/*
 * Map the page read-only into @task's address space.  Exec has kept the
 * stack below the page's address; a shortage of memory leaves the process
 * without the page, and exec goes on regardless.
 */
void map_syspage(struct task_struct *task)
{
	struct mm_struct *mm = task->mm;

	if (!syspage_kaddr || !mm)
		return;
	if (mmap_write_lock_killable(mm))
		return;
	_install_special_mapping(mm, syspage_user_addr(task), PAGE_SIZE,
				 VM_READ | VM_MAYREAD, &syspage_mapping);
	mmap_write_unlock(mm);
}

void __syspage_update_uptime(void)
{
	u64 ms = jiffies64_to_msecs(jiffies_64 - INITIAL_JIFFIES);

	/* One aligned 64-bit store: readers never see a torn value */
	WRITE_ONCE(syspage_kaddr->uptime_ms, cpu_to_be64(ms));
}

/*
 * Runs in the timer interrupt for the task that was running.  Only the
 * task itself releases its entry, so the entry cannot go away under us.
 */
void __syspage_update_task_times(struct task_struct *task)
{
	int index = READ_ONCE(task->ustime_index);
	struct syspage_task_ustime *e;

	if (!syspage_index_valid(index))
		return;
	e = &syspage_kaddr->task_ustime[index];
	WRITE_ONCE(e->utime_ms, syspage_ns_to_ms(task->utime));
	WRITE_ONCE(e->stime_ms, syspage_ns_to_ms(task->stime));
}

/*
 * Give the calling task an entry.  Returns its index (1 to 299), the index
 * it already owns, 0 when the wait for the mutex was interrupted, or -1 when
 * every entry is owned.
 */
int start_export_task_ustime(void)
{
	struct task_struct *tsk = current;
	struct syspage_task_ustime *e;
	int index = tsk->ustime_index;
	int ret;

	if (syspage_index_valid(index)) {
		pr_info("Process %d, %s: duplicate task ustime index %d\n",
			task_pid_nr(tsk), tsk->comm, index);
		return index;
	}

	ret = mutex_lock_interruptible(&syspage_mutex);
	if (ret) {
		pr_err("Process %d, %s: couldn't lock syspage mutex %s, ret %d\n",
		       task_pid_nr(tsk), tsk->comm, __func__, ret);
		return 0;
	}

	for (index = 1; index < SYSPAGE_NR_TASKS; index++) {
		e = &syspage_kaddr->task_ustime[index];
		if (e->pid)
			continue;
		WRITE_ONCE(e->utime_ms, syspage_ns_to_ms(tsk->utime));
		WRITE_ONCE(e->stime_ms, syspage_ns_to_ms(tsk->stime));
		WRITE_ONCE(e->pid, cpu_to_be32(task_pid_nr(tsk)));
		WRITE_ONCE(tsk->ustime_index, index);
		mutex_unlock(&syspage_mutex);
		return index;
	}

	pr_err("Process %d, %s: export task ustime failed\n",
	       task_pid_nr(tsk), tsk->comm);
	mutex_unlock(&syspage_mutex);
	return -1;
}

/* Release @task's entry; called by the task itself on its way out. */
void stop_export_task_ustime(struct task_struct *task)
{
	struct syspage_task_ustime *e;
	int index = task->ustime_index;

	if (!syspage_kaddr || !syspage_index_valid(index))
		return;

	mutex_lock(&syspage_mutex);
	/* Stop the tick refreshing the entry before it is wiped */
	WRITE_ONCE(task->ustime_index, 0);
	barrier();
	e = &syspage_kaddr->task_ustime[index];
	WRITE_ONCE(e->utime_ms, 0);
	WRITE_ONCE(e->stime_ms, 0);
	WRITE_ONCE(e->pid, 0);
	mutex_unlock(&syspage_mutex);
}

void set_syspage_exiting_bays(int value)
{
	u8 bays = value & SYSPAGE_BAYS_MASK;
	int ret;

	ret = mutex_lock_interruptible(&syspage_exiting_bays_mutex);
	if (ret) {
		pr_err("Process %d, %s: couldn't lock syspage mutex %s, ret %d\n",
		       task_pid_nr(current), current->comm, __func__, ret);
		return;
	}
	if (value & SYSPAGE_BAYS_SET)
		syspage_kaddr->exiting_bays |= bays;
	else
		syspage_kaddr->exiting_bays &= ~bays;
	mutex_unlock(&syspage_exiting_bays_mutex);
}

static int proc_show_exiting_bays(struct seq_file *m, void *v)
{
	if (!syspage_kaddr)
		return -EFAULT;
	seq_printf(m, "%u\n", READ_ONCE(syspage_kaddr->exiting_bays));
	return 0;
}

static int proc_open_exiting_bays(struct inode *inode, struct file *file)
{
	return single_open(file, proc_show_exiting_bays, NULL);
}

static ssize_t proc_write_exiting_bays(struct file *file,
				       const char __user *buf, size_t count,
				       loff_t *ppos)
{
	char kbuf[EXITING_BAYS_INPUT_MAX + 1];
	size_t len = min_t(size_t, count, EXITING_BAYS_INPUT_MAX);
	int value, consumed;

	if (!capable(CAP_SYS_ADMIN))
		return -EPERM;
	if (!syspage_kaddr)
		return -EFAULT;
	if (copy_from_user(kbuf, buf, len))
		return -EFAULT;
	kbuf[len] = '\0';

	consumed = tavrel_parse_int(kbuf, &value);
	if (consumed < 0)
		return consumed;
	set_syspage_exiting_bays(value);
	return consumed;
}

static const struct proc_ops proc_exiting_bays_operations = {
	.proc_open	= proc_open_exiting_bays,
	.proc_read	= seq_read,
	.proc_lseek	= seq_lseek,
	.proc_write	= proc_write_exiting_bays,
	.proc_release	= single_release,
};

/*
 * The sysctl handlers work on a copy made for each call, so that concurrent
 * readers and writers never share a scratch buffer; the page itself is the
 * only authority.
 */
static int proc_doulongvec_syspage_uaddr(struct ctl_table *table, int write,
					 void *buffer, size_t *lenp,
					 loff_t *ppos)
{
	/* Shown byte-reversed: user space swaps the parsed value back */
	unsigned long uaddr =
		(__force unsigned long)cpu_to_be64(syspage_user_addr(current));
	struct ctl_table tmp = {
		.data	= &uaddr,
		.maxlen	= sizeof(uaddr),
		.mode	= table->mode,
	};

	if (write)
		return -EPERM;
	return proc_doulongvec_minmax(&tmp, write, buffer, lenp, ppos);
}

static int proc_dostring_tz(struct ctl_table *table, int write, void *buffer,
			    size_t *lenp, loff_t *ppos)
{
	struct syspage *sp = syspage_kaddr;
	char tz[SYSPAGE_TZ_LEN];
	struct ctl_table tmp = {
		.data	= tz,
		.maxlen	= sizeof(tz),
		.mode	= table->mode,
	};
	int ret;

	if (!sp)
		return -EFAULT;

	memcpy(tz, sp->tz_string, sizeof(tz));
	/* The page may hold 200 bytes without a NUL (prctl stores them as given) */
	tz[sizeof(tz) - 1] = '\0';
	ret = proc_dostring(&tmp, write, buffer, lenp, ppos);
	if (write && !ret)
		memcpy(sp->tz_string, tz, sizeof(tz));
	return ret;
}

/*
 * A page byte shown as the top byte of an int, the way a 32-bit big-endian
 * value reads in the machine's order: 7 reads 117440512.  A write stores
 * bits 24 to 31 of the value; a rejected write leaves the byte alone.
 */
static int syspage_do_top_byte(u8 *byte, struct ctl_table *table, int write,
			       void *buffer, size_t *lenp, loff_t *ppos)
{
	int val = (int)((u32)READ_ONCE(*byte) << 24);
	struct ctl_table tmp = {
		.data	= &val,
		.maxlen	= sizeof(val),
		.mode	= table->mode,
	};
	int ret;

	ret = proc_dointvec(&tmp, write, buffer, lenp, ppos);
	if (write && !ret)
		WRITE_ONCE(*byte, (u32)val >> 24);
	return ret;
}

static int proc_log_level(struct ctl_table *table, int write, void *buffer,
			  size_t *lenp, loff_t *ppos)
{
	if (!syspage_kaddr)
		return -EFAULT;
	return syspage_do_top_byte(&syspage_kaddr->log_level, table, write,
				   buffer, lenp, ppos);
}

static int proc_chassis_type(struct ctl_table *table, int write, void *buffer,
			     size_t *lenp, loff_t *ppos)
{
	if (!syspage_kaddr)
		return -EFAULT;
	return syspage_do_top_byte(&syspage_kaddr->chassis_type, table, write,
				   buffer, lenp, ppos);
}

static struct ctl_table syspage_sysctls[] = {
	{
		.procname	= "syspage_uaddr",
		.maxlen		= sizeof(unsigned long),
		.mode		= 0444,
		.proc_handler	= proc_doulongvec_syspage_uaddr,
	},
	{
		.procname	= "syspage_tz_string",
		.maxlen		= SYSPAGE_TZ_LEN,
		.mode		= 0644,
		.proc_handler	= proc_dostring_tz,
	},
	{
		.procname	= "syspage_log_level",
		.maxlen		= sizeof(int),
		.mode		= 0644,
		.proc_handler	= proc_log_level,
	},
	{
		.procname	= "syspage_chassis_type",
		.maxlen		= sizeof(int),
		.mode		= 0644,
		.proc_handler	= proc_chassis_type,
	},
	{ }
};

/*
 * Called once from start_kernel, after procfs and the sysctl bases are up
 * and before the first process starts.
 */
void __init syspage_init(void)
{
	struct syspage *sp;
	struct page *page;

	register_sysctl_init("vm", syspage_sysctls);
	if (!proc_create("exiting_bays", 0644, NULL,
			 &proc_exiting_bays_operations))
		pr_err("syspage: cannot create /proc/exiting_bays\n");

	page = alloc_page(GFP_KERNEL | __GFP_ZERO);
	if (!page) {
		pr_err("syspage init failed\n");
		return;
	}
	sp = page_address(page);
	sp->magic = SYSPAGE_MAGIC;

	/* Never freed: reserved, with a reference of its own */
	SetPageReserved(page);
	get_page(page);
	syspage_pagelist[0] = page;

#ifdef CONFIG_X86
	sp->cpu_khz = cpu_to_be32(cpu_khz);
#endif
	sp->native_one = 1;

	/* Publish only a complete page to the tick and exec hooks */
	smp_store_release(&syspage_kaddr, sp);
	pr_info("Syspage size %zu bytes, %u task entries\n",
		sizeof(struct syspage), SYSPAGE_NR_TASKS);
}
