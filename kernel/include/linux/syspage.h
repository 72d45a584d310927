/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The system page: one read-only page of kernel memory mapped into every
 * process at exec, carrying values that the platform's processes read with
 * a plain load (uptime, CPU times of registered tasks, log level, chassis
 * type, bay bits, time-zone text, role flag).
 *
 * The layout is shared with user space.  Multi-byte values are big-endian
 * except for @magic and @native_one, which are in the machine's order.
 */
#ifndef _LINUX_SYSPAGE_H
#define _LINUX_SYSPAGE_H

#include <linux/build_bug.h>
#include <linux/init.h>
#include <linux/stddef.h>
#include <linux/types.h>

#define SYSPAGE_MAGIC		0x14020820
#define SYSPAGE_NR_TASKS	300	/* entry 0 is never handed out */
#define SYSPAGE_TZ_LEN		200

/* User addresses of the mapping, by the exec'ing task's address space */
#define SYSPAGE_UADDR_64	0x7fffffffd000UL
#define SYSPAGE_UADDR_32	0xffffc000UL
#define SYSPAGE_UADDR_32_3GB	0xbfffe000UL

/* Bits of syspage::exiting_bays */
#define SYSPAGE_BAYS_MASK	0x03
/* Bit of a value written to /proc/exiting_bays: set (else clear) the bays */
#define SYSPAGE_BAYS_SET	0x80

struct syspage_task_ustime {
	__be32 pid;		/* thread id in the initial pid namespace, 0 = free */
	__be32 utime_ms;
	__be32 stime_ms;
};

struct syspage {
	u32 magic;
	u8 reserved0;
	u8 log_level;
	u8 chassis_type;
	u8 exiting_bays;
	__be64 uptime_ms;
	__be32 cpu_khz;
	u32 native_one;
	struct syspage_task_ustime task_ustime[SYSPAGE_NR_TASKS];
	char tz_string[SYSPAGE_TZ_LEN];
	u8 role_flag;
	u8 reserved1[7];
};

static_assert(offsetof(struct syspage, uptime_ms) == 0x008);
static_assert(offsetof(struct syspage, task_ustime) == 0x018);
static_assert(offsetof(struct syspage, tz_string) == 0xe28);
static_assert(offsetof(struct syspage, role_flag) == 0xef0);
static_assert(sizeof(struct syspage) == 0xef8);

struct task_struct;

/* Kernel address of the page, NULL while there is none */
extern struct syspage *syspage_kaddr;

static inline bool syspage_index_valid(int index)
{
	return index > 0 && index < SYSPAGE_NR_TASKS;
}

void __init syspage_init(void);
bool syspage_for_exec(void);
unsigned long syspage_stack_top(unsigned long stack_top);
void map_syspage(struct task_struct *task);
int start_export_task_ustime(void);
void stop_export_task_ustime(struct task_struct *task);
void set_syspage_exiting_bays(int value);
unsigned long syspage_user_addr(struct task_struct *task);

/* Called under the jiffies lock by the CPU that advances jiffies */
void __syspage_update_uptime(void);
/* Called from the timer tick for the task that was running */
void __syspage_update_task_times(struct task_struct *task);

static inline void syspage_update_uptime(void)
{
	if (syspage_kaddr)
		__syspage_update_uptime();
}

static inline void syspage_update_task_times(struct task_struct *task)
{
	if (syspage_kaddr)
		__syspage_update_task_times(task);
}

#endif /* _LINUX_SYSPAGE_H */
