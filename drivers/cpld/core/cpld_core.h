/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Shared CPLD core: register access table, driver log level, board
 * identity and the interrupt-event queue.  The same sources are compiled
 * into every CPLD module; only the framework above them differs.
 */
#ifndef _CPLD_CORE_H
#define _CPLD_CORE_H

#include <linux/types.h>
#include <linux/list.h>
#include <linux/spinlock.h>
#include <linux/wait.h>
#include <linux/printk.h>
#include <linux/ioport.h>

/* The fixed physical window of a CPLD that is not behind PCI. */
#define CPLD_CORE_PHYS_BASE	0xFED40000
#define CPLD_CORE_WINDOW_SIZE	0x700

/* Misc minor of the "cpld" character device in every CPLD module. */
#define CPLD_MINOR		13

/* Reserve of event records behind the queue. */
#define CPLD_EVENT_RESERVE	32

/*
 * Most records the queue holds.  Only user space drains it: while nobody
 * reads, further events are dropped (and counted) instead of growing the
 * queue without bound.
 */
#define CPLD_EVENT_MAX		1024

/*
 * Value of bypass_reboot_notification that makes the panic/reboot
 * notifiers leave the board alone.  Same word in every CPLD module.
 */
#define CPLD_BYPASS_REBOOT_ARM	0x5AFEB007

/* ioctl type letter of the CPLD family */
#define CPLD_IOC_TYPE		'z'

enum cpld_event_type {
	CPLD_EVENT_LOCAL = 1,
	CPLD_EVENT_CHASSIS = 2,
	CPLD_EVENT_CARD = 3,
	CPLD_EVENT_EHSA = 4,
};

/* One queued interrupt, owned by cpld_interrupt_queue while linked. */
struct cpld_core_interrupt_event {
	struct list_head list;
	s32 type;
	u32 status;
	u32 extra;
	u32 consumed;	/* set once user space has been told of it */
};

struct file;
struct inode;
struct platform_device;

/*
 * Per-open context of a CPLD character device: the platform device the
 * file speaks for, and for a device with events of its own an event
 * flag and the wait queue its poll sleeps on.
 */
struct cpld_ctx {
	struct platform_device *dev;
	u32 pending;
	wait_queue_head_t *waitq;
};

/* Register access table: slot 0 reads, slot 1 writes. */
struct cpld_file_operations {
	u32 (*read)(void *addr);
	void (*write)(void *addr, u32 val);
};

extern const struct cpld_file_operations cpld_file_ops;

extern void *cpld_iomem;
/* Serialises register read-modify-writes and the emulating stores. */
extern spinlock_t cpld_lock;
/* Reserved for platforms that need a global interrupt lock. */
extern spinlock_t cpld_global_irq_lock;
/* Guards cpld_interrupt_queue; taken inside cpld_lock, never around it. */
extern spinlock_t cpld_interrupt_status_lock;
extern struct list_head cpld_interrupt_queue;
extern wait_queue_head_t cpld_user_sleep_q;
extern int cpld_debug;
extern int zdp_drv_log_level;

extern u32 vbrd_bdtype;
extern u32 vbrd_gbdtype;
extern u32 vbrd_subtype;
extern u32 vbrd_board_vtype;
extern u32 vbrd_fp_subtype;
extern void *cpld_external_region_0;

extern struct resource cpld_resource[9];

/*
 * Messages of every CPLD module: errors carry the function and line and
 * print while the log level is 0 or more, information only above 1.
 */
#define cpld_err(fmt, ...)						\
	do {								\
		if (zdp_drv_log_level >= 0)				\
			pr_err("%s (line %d): " fmt, __func__, __LINE__, \
			       ##__VA_ARGS__);				\
	} while (0)

#define cpld_info(fmt, ...)						\
	do {								\
		if (zdp_drv_log_level > 1)				\
			pr_info("%s: " fmt, __func__, ##__VA_ARGS__);	\
	} while (0)

static inline u32 cpld_read(void *addr)
{
	return cpld_file_ops.read(addr);
}

static inline void cpld_write(void *addr, u32 val)
{
	cpld_file_ops.write(addr, val);
}

/* Register at byte offset @off of the block. */
static inline void *cpld_reg(u32 off)
{
	return (u8 *)cpld_iomem + off;
}

int cpld_core_sysctl_register(void);
void cpld_core_sysctl_unregister(void);
struct notifier_block;
/*
 * The module's panic and reboot notifier (priority -1 on both lists) is
 * @fn; failures are only logged.
 */
void cpld_core_notifiers_register(int (*fn)(struct notifier_block *nb,
					    unsigned long event, void *data));
void cpld_core_notifiers_unregister(void);
/*
 * Register the platform device @name (no instance number) with @nres
 * resources; on failure log @fail, leave *@pdev NULL and return
 * -ERESTARTSYS.  The unregister takes a NULL device too.
 */
int cpld_core_pdev_register(struct platform_device **pdev, const char *name,
			    struct resource *res, unsigned int nres,
			    const char *fail);
void cpld_core_pdev_unregister(struct platform_device **pdev);
struct miscdevice;
/* misc_register(), logging @fail when it fails. */
int cpld_core_misc_register(struct miscdevice *misc, const char *fail);
int cpld_core_probe(void);
void cpld_core_cleanup_module(void);

struct cpld_ctx *cpld_core_ctx_alloc(struct platform_device *dev);
int cpld_core_release(struct inode *inode, struct file *file);
struct poll_table_struct;
/* A "cpld" node: readable while an event is queued. */
__poll_t cpld_core_poll(struct file *file, struct poll_table_struct *wait);
/* A virtual node: readable once for each event its owner was told of. */
__poll_t cpld_core_virtual_poll(struct file *file,
				struct poll_table_struct *wait);
/* The board_type file: "RP", "FP", "CC" or "UN" for the board type. */
extern struct device_attribute dev_attr_board_type;

/* The file operations of a node of the "cpld" family. */
#define CPLD_CORE_FOPS(_open, _release, _poll, _ioctl, _mmap)		\
	{								\
		.owner = THIS_MODULE, .open = _open, .release = _release,\
		.poll = _poll, .unlocked_ioctl = _ioctl,		\
		.compat_ioctl = compat_ptr_ioctl, .mmap = _mmap,		\
		.llseek = noop_llseek,					\
	}
int cpld_core_ioctl_check(struct file *file, u32 cmd, unsigned long arg);

int cpld_core_interrupt_init(int count);
void cpld_core_interrupt_exit(void);
void cpld_core_interrupt_enqueue(s32 type, u32 status, u32 extra);
struct cpld_core_interrupt_event *cpld_core_interrupt_current(void);
void cpld_core_interrupt_dequeue(struct cpld_core_interrupt_event *ev);
bool cpld_core_interrupt_report(s32 *type, u32 *status);
u32 cpld_core_interrupt_reported_status(void);
bool cpld_core_interrupt_ack(s32 type, struct cpld_core_interrupt_event *out);
unsigned long cpld_core_interrupt_dropped(void);

#endif /* _CPLD_CORE_H */
