// SPDX-License-Identifier: GPL-2.0
/*
 * User-level interrupt files.
 *
 * A user-level driver takes its device's interrupts through
 * /proc/irq/<line>/irq: opening the file attaches a handler to the line;
 * each interrupt disables the line and wakes the file's readers; the next
 * read with no buffer (a "wait read") enables the line again, the one after
 * it waits for the next interrupt.
 *
 * Several drivers can share a line through instance files
 * irq_sharedInter_<line>_<instance> (made by ioctl 0x2901).  The kernel
 * module that owns such a line installs a prologue, first on the line, which
 * picks the instance an interrupt belongs to and hands it a block of data
 * with shr_irq_signal_interrupt(), and an epilogue, last on the line, which
 * pollers call once no instance holds the line disabled any more.
 *
 * Locking: the handler chain is walked and changed under the descriptor
 * lock only; ulld_chain_mutex serialises the opens, releases and prologue
 * requests that check the chain and then change it; a context and its
 * shared state are freed after an RCU grace period, since a delivery may
 * still hold one it picked from the chain.
 */

#include <linux/compat.h>
#include <linux/interrupt.h>
#include <linux/irq.h>
#include <linux/list.h>
#include <linux/mutex.h>
#include <linux/poll.h>
#include <linux/proc_fs.h>
#include <linux/rcupdate.h>
#include <linux/sched.h>
#include <linux/slab.h>
#include <linux/uaccess.h>
#include <linux/ulld_irq.h>
#include <linux/wait.h>

#include "internals.h"

#define ULLD_INSTANCE_PREFIX	"sharedInter_"

/* Per line with instance opens, shared by all of them. */
struct irq_proc_shared {
	int epilogue_done;	/* 0 after a delivery, 1 once a poller passed */
	atomic_t disable_count;	/* sum of the instances' count */
	atomic_t users;		/* instance opens holding this */
	int signalled;		/* a prologue delivery is being serviced */
	struct rcu_head rcu;
};

/* Per open that attached a handler. */
struct irq_proc_ctx {
	unsigned long irq;
	wait_queue_head_t q;
	atomic_t count;		/* disables of the line not given back yet */
	char name[TASK_COMM_LEN];	/* also the handler's name on the line */
	unsigned long instance;	/* 0 for the plain file */
	struct irq_proc_shared *shared;
	void *buf;		/* data of the last delivery */
	unsigned long bufsize;
	/* buf and bufsize against a delivery copying into them */
	raw_spinlock_t buf_lock;
	/* buffer replacement against data reads copying out of it */
	struct mutex buf_mutex;
	struct rcu_head rcu;
};

/* An instance file made by ioctl 0x2901, removed with its line's directory. */
struct ulld_instance_file {
	struct list_head list;
	unsigned int irq;
	int instance;
};

static DEFINE_MUTEX(ulld_chain_mutex);
static DEFINE_MUTEX(ulld_files_mutex);	/* ulld_instance_files */
static LIST_HEAD(ulld_instance_files);

static const struct proc_ops irq_proc_ops;
static irqreturn_t irq_proc_irq_handler(int irq, void *dev_id);

static struct irqaction *ulld_find_action(struct irq_desc *desc, void *cookie)
{
	struct irqaction *act;

	for_each_action_of_desc(desc, act)
		if (act->dev_id == cookie)
			return act;
	return NULL;
}

/* Move the action with @cookie to the head or the end of the chain. */
static void ulld_move_action(struct irq_desc *desc, void *cookie, bool to_head)
{
	struct irqaction **pp = &desc->action, *act;

	lockdep_assert_held(&desc->lock);
	while ((act = *pp) && act->dev_id != cookie)
		pp = &act->next;
	if (!act)
		return;
	WRITE_ONCE(*pp, act->next);
	if (to_head) {
		act->next = desc->action;
		WRITE_ONCE(desc->action, act);
		return;
	}
	for (pp = &desc->action; *pp; pp = &(*pp)->next)
		;
	act->next = NULL;
	WRITE_ONCE(*pp, act);
}

static inline struct irq_proc_ctx *ulld_ctx_of(struct irqaction *act)
{
	return act->handler == irq_proc_irq_handler ? act->dev_id : NULL;
}

bool is_signalling_procfile(struct file *file)
{
	return (file->f_flags & O_ACCMODE) == O_WRONLY;
}

void dump_handlers(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);
	struct irqaction *act;
	unsigned long flags;

	if (!desc)
		return;
	raw_spin_lock_irqsave(&desc->lock, flags);
	pr_err("IRQ %d handlers\n", irq);
	for_each_action_of_desc(desc, act)
		pr_err("[<%p>] (%pS)\n", act->handler, act->handler);
	pr_err("\n");
	raw_spin_unlock_irqrestore(&desc->lock, flags);
}

static void irq_disable_proc(struct irq_proc_ctx *ctx)
{
	disable_irq_nosync(ctx->irq);
	atomic_inc(&ctx->count);
	if (ctx->shared)
		atomic_inc(&ctx->shared->disable_count);
}

/*
 * Give back one disable of the line.  A count that says the line is held
 * disabled while the line is not (or has no handler left, so that enabling
 * would start it up bare) is logged and left alone: enable_irq() would
 * warn of an unbalanced enable and change nothing useful.
 */
static void ulld_enable_line(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);
	unsigned long flags;
	bool bare, held;

	raw_spin_lock_irqsave(&desc->lock, flags);
	/* A line whose last handler went was shut down, disables and all. */
	bare = !desc->action;
	held = desc->depth > 0;
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	if (bare)
		return;
	if (held)
		enable_irq(irq);
	else
		pr_err_ratelimited("irq %u: user-level handler holds a disable the line does not have\n",
				   irq);
}

static int irq_enable_proc(struct irq_proc_ctx *ctx)
{
	int n = atomic_xchg(&ctx->count, 0);
	int i;

	if (ctx->shared)
		atomic_sub(n, &ctx->shared->disable_count);
	for (i = 0; i < n; i++)
		ulld_enable_line(ctx->irq);
	return n;
}

static irqreturn_t irq_proc_irq_handler(int irq, void *dev_id)
{
	struct irq_proc_ctx *ctx = dev_id;
	struct irq_proc_shared *sh = ctx->shared;

	/* The prologue delivered this one to a single instance. */
	if (sh && READ_ONCE(sh->signalled))
		return IRQ_HANDLED;
	irq_disable_proc(ctx);
	if (sh)
		WRITE_ONCE(sh->epilogue_done, 0);
	wake_up_interruptible_all(&ctx->q);
	return IRQ_HANDLED;
}

/*
 * The handler's name is the opener's command name, which also names its
 * directory under /proc/irq/<line>/: a '/' would make it a path and "",
 * "." and ".." are no names there.
 */
static void ulld_handler_name(char *name)
{
	char *p;

	__get_task_comm(name, TASK_COMM_LEN, current);
	for (p = name; *p; p++)
		if (*p == '/')
			*p = '_';
	if (!name[0] || !strcmp(name, ".") || !strcmp(name, ".."))
		strscpy(name, "ulld", TASK_COMM_LEN);
}

/* Instance number from "irq_sharedInter_<line>_<instance>"; 0 for others. */
static unsigned long ulld_instance_of(struct file *file, unsigned int irq)
{
	const char *s = strstr(file->f_path.dentry->d_name.name,
			       ULLD_INSTANCE_PREFIX);
	unsigned int line;
	unsigned long instance;
	int end = 0;

	if (!s || sscanf(s, ULLD_INSTANCE_PREFIX "%u_%lu%n", &line, &instance,
			 &end) != 2 || s[end] || line != irq)
		return 0;
	return instance;
}

static void ulld_put_shared(struct irq_proc_shared *sh)
{
	if (atomic_dec_and_test(&sh->users))
		kfree_rcu(sh, rcu);
}

static int irq_proc_open_instance(struct irq_desc *desc, struct irq_proc_ctx *ctx)
{
	struct irq_proc_ctx *c, *last = NULL;
	struct irq_proc_shared *sh = NULL;
	struct irqaction *act;
	unsigned long flags;
	bool busy = false;
	int ret;

	mutex_lock(&ulld_chain_mutex);
	raw_spin_lock_irqsave(&desc->lock, flags);
	for_each_action_of_desc(desc, act) {
		c = ulld_ctx_of(act);
		if (!c)
			continue;
		if (c->instance == ctx->instance)
			busy = true;
		last = c;
	}
	if (!busy && last && last->shared) {
		sh = last->shared;
		atomic_inc(&sh->users);
	}
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	if (busy) {
		ret = -EBUSY;
		goto out;
	}
	if (!sh) {
		sh = kzalloc(sizeof(*sh), GFP_KERNEL);
		if (!sh) {
			ret = -ENOMEM;
			goto out;
		}
		atomic_set(&sh->users, 1);
	}
	ctx->shared = sh;

	ret = request_irq(ctx->irq, irq_proc_irq_handler, IRQF_SHARED,
			  ctx->name, ctx);
	if (ret) {
		ulld_put_shared(sh);
		goto out;
	}
	/* The epilogue stays behind the handler just added. */
	raw_spin_lock_irqsave(&desc->lock, flags);
	ulld_move_action(desc, SHR_IRQ_EPILOGUE_ID, false);
	raw_spin_unlock_irqrestore(&desc->lock, flags);
out:
	mutex_unlock(&ulld_chain_mutex);
	return ret;
}

static int irq_proc_open(struct inode *inode, struct file *file)
{
	unsigned int irq = (unsigned long)pde_data(inode);
	struct irq_desc *desc = irq_to_desc(irq);
	struct irq_proc_ctx *ctx;
	int ret;

	/* A signalling open only gives access to the ioctls. */
	if (is_signalling_procfile(file))
		return 0;
	if (!desc)
		return -EINVAL;

	ctx = kzalloc(sizeof(*ctx), GFP_KERNEL);
	if (!ctx)
		return -ENOMEM;
	ctx->irq = irq;
	ulld_handler_name(ctx->name);
	init_waitqueue_head(&ctx->q);
	atomic_set(&ctx->count, 0);
	raw_spin_lock_init(&ctx->buf_lock);
	mutex_init(&ctx->buf_mutex);
	ctx->instance = ulld_instance_of(file, irq);

	if (ctx->instance)
		ret = irq_proc_open_instance(desc, ctx);
	else
		ret = request_irq(irq, irq_proc_irq_handler, 0, ctx->name, ctx);
	if (ret) {
		kfree(ctx);
		return ret;
	}
	file->private_data = ctx;
	return 0;
}

static void irq_proc_ctx_free(struct rcu_head *rcu)
{
	struct irq_proc_ctx *ctx = container_of(rcu, struct irq_proc_ctx, rcu);

	kfree(ctx->buf);
	kfree(ctx);
}

static int irq_proc_release(struct inode *inode, struct file *file)
{
	struct irq_proc_ctx *ctx = file->private_data;
	struct irq_proc_shared *sh;
	struct irq_desc *desc;
	unsigned long flags;
	bool prologue_first;

	if (!ctx)
		return 0;
	sh = ctx->shared;
	if (!sh) {
		free_irq(ctx->irq, ctx);
		call_rcu(&ctx->rcu, irq_proc_ctx_free);
		return 0;
	}

	desc = irq_to_desc(ctx->irq);
	mutex_lock(&ulld_chain_mutex);
	if (current->flags & PF_EXITING) {
		raw_spin_lock_irqsave(&desc->lock, flags);
		prologue_first = desc->action &&
				 desc->action->dev_id == SHR_IRQ_PROLOGUE_ID;
		raw_spin_unlock_irqrestore(&desc->lock, flags);
		if (!prologue_first)
			pr_err("ULLD thread %s exits whithout clening shared irq %d shr_instance %d",
			       ctx->name, (int)ctx->irq, (int)ctx->instance);
	}
	free_irq(ctx->irq, ctx);
	/*
	 * Give back what this open holds, also when it was the last instance:
	 * the prologue and the epilogue may stay on the line, which must not
	 * be left disabled for the next driver to open it.
	 */
	irq_enable_proc(ctx);
	ulld_put_shared(sh);
	mutex_unlock(&ulld_chain_mutex);
	call_rcu(&ctx->rcu, irq_proc_ctx_free);
	return 0;
}

static ssize_t irq_proc_read(struct file *file, char __user *ubuf,
			     size_t count, loff_t *ppos)
{
	struct irq_proc_ctx *ctx = file->private_data;
	ssize_t n;

	if (!ctx)
		return -EBADF;

	if (ubuf && count) {
		/* Data read: the last delivery's block, from its start. */
		mutex_lock(&ctx->buf_mutex);
		n = min_t(size_t, count, ctx->bufsize);
		if (n && copy_to_user(ubuf, ctx->buf, n))
			n = -EFAULT;
		else
			*ppos += n;
		mutex_unlock(&ctx->buf_mutex);
		return n;
	}

	/* Wait read: give the line back, or wait for the next interrupt. */
	if (irq_enable_proc(ctx))
		return 0;
	if (file->f_flags & O_NONBLOCK)
		return -EAGAIN;
	if (wait_event_interruptible(ctx->q, atomic_read(&ctx->count)))
		return -ERESTARTSYS;
	return 0;
}

/*
 * Call the line's epilogue from process context.  The epilogue is looked
 * up now, under the descriptor lock, and called with the line's request
 * mutex held, which free_irq() takes: its owner cannot take it off the
 * line (and then unload) while it runs.
 */
static void ulld_call_epilogue(unsigned int irq)
{
	struct irq_desc *desc = irq_to_desc(irq);
	irq_handler_t handler = NULL;
	struct irqaction *act, *first = NULL;
	unsigned long flags;

	mutex_lock(&desc->request_mutex);
	raw_spin_lock_irqsave(&desc->lock, flags);
	act = ulld_find_action(desc, SHR_IRQ_EPILOGUE_ID);
	if (act) {
		handler = act->handler;
		first = desc->action;
	}
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	if (handler) {
		/* As from the interrupt: local interrupts off. */
		local_irq_save(flags);
		handler(irq, first);
		local_irq_restore(flags);
	}
	mutex_unlock(&desc->request_mutex);
}

static __poll_t irq_proc_poll(struct file *file, poll_table *wait)
{
	struct irq_proc_ctx *ctx = file->private_data;
	struct irq_proc_shared *sh;

	if (!ctx)
		return EPOLLERR;
	if (atomic_read(&ctx->count) > 0)
		return EPOLLIN | EPOLLRDNORM;

	sh = ctx->shared;
	if (sh) {
		if (!READ_ONCE(sh->epilogue_done) &&
		    !atomic_read(&sh->disable_count))
			ulld_call_epilogue(ctx->irq);
		WRITE_ONCE(sh->epilogue_done, 1);
		if (!atomic_read(&sh->disable_count))
			WRITE_ONCE(sh->signalled, 0);
	}

	poll_wait(file, &ctx->q, wait);
	smp_mb();
	return atomic_read(&ctx->count) > 0 ? EPOLLIN | EPOLLRDNORM : 0;
}

static void ulld_instance_name(char *name, size_t size, unsigned int irq, int instance)
{
	snprintf(name, size, "irq_" ULLD_INSTANCE_PREFIX "%d_%d", irq, instance);
}

/*
 * Make the instance file of @irq and @instance (once: procfs refuses a
 * second entry of the same name with a warning, so the files made are
 * kept in a list, which also lets the line's directory take them down).
 */
static int register_shr_irq_proc(unsigned int irq, int instance)
{
	struct irq_desc *desc = irq_to_desc(irq);
	struct ulld_instance_file *f;
	char name[48];
	int ret = 0;

	if (instance < 0)
		return -EINVAL;
	mutex_lock(&ulld_files_mutex);
	list_for_each_entry(f, &ulld_instance_files, list)
		if (f->irq == irq && f->instance == instance)
			goto out;
	if (!desc || !desc->dir) {
		ret = -ENOENT;
		goto out;
	}
	f = kzalloc(sizeof(*f), GFP_KERNEL);
	if (!f) {
		ret = -ENOMEM;
		goto out;
	}
	f->irq = irq;
	f->instance = instance;
	ulld_instance_name(name, sizeof(name), irq, instance);
	if (!proc_create_data(name, 0600, desc->dir, &irq_proc_ops,
			      (void *)(unsigned long)irq)) {
		kfree(f);
		ret = -ENOMEM;
		goto out;
	}
	list_add_tail(&f->list, &ulld_instance_files);
out:
	mutex_unlock(&ulld_files_mutex);
	return ret;
}

static int ulld_set_bufsize(struct irq_proc_ctx *ctx, unsigned long size)
{
	void *buf = NULL, *old;
	unsigned long flags;

	size &= 0xffff;
	if (size) {
		buf = kzalloc(size, GFP_KERNEL);
		if (!buf)
			return -ENOMEM;
	}
	mutex_lock(&ctx->buf_mutex);
	raw_spin_lock_irqsave(&ctx->buf_lock, flags);
	old = ctx->buf;
	ctx->buf = buf;
	ctx->bufsize = size;
	raw_spin_unlock_irqrestore(&ctx->buf_lock, flags);
	mutex_unlock(&ctx->buf_mutex);
	kfree(old);
	return 0;
}

static long ulld_ioctl(struct file *file, unsigned int cmd, unsigned long arg,
		       bool compat)
{
	struct irq_proc_ctx *ctx = file->private_data;
	unsigned int irq = (unsigned long)pde_data(file_inode(file));

	switch (cmd) {
	case ULLD_IRQ_IOC_NEW_INSTANCE:
		return register_shr_irq_proc(irq, (int)arg);
	case ULLD_IRQ_IOC_SET_BUFSIZE:
		if (!ctx)
			return -EBADF;
		return ulld_set_bufsize(ctx, arg);
	case ULLD_IRQ_IOC_DISABLE:
		if (!ctx)
			return -EBADF;
		irq_disable_proc(ctx);
		return 0;
	}
	if (compat) {
		pr_debug("%s: invalid ioctl request %d\n", "compat_ioctl_irq_proc", cmd);
		return -EINVAL;
	}
	return 0;
}

static long ioctl_irq_proc(struct file *file, unsigned int cmd, unsigned long arg)
{
	return ulld_ioctl(file, cmd, arg, false);
}

#ifdef CONFIG_COMPAT
static long compat_ioctl_irq_proc(struct file *file, unsigned int cmd,
				  unsigned long arg)
{
	return ulld_ioctl(file, cmd, arg, true);
}
#endif

static const struct proc_ops irq_proc_ops = {
	.proc_open		= irq_proc_open,
	.proc_read		= irq_proc_read,
	.proc_release		= irq_proc_release,
	.proc_poll		= irq_proc_poll,
	.proc_ioctl		= ioctl_irq_proc,
#ifdef CONFIG_COMPAT
	.proc_compat_ioctl	= compat_ioctl_irq_proc,
#endif
};

void ulld_irq_register_proc(unsigned int irq, struct irq_desc *desc)
{
	proc_create_data("irq", 0600, desc->dir, &irq_proc_ops,
			 (void *)(unsigned long)irq);
}

void ulld_irq_unregister_proc(unsigned int irq, struct irq_desc *desc)
{
	struct ulld_instance_file *f, *tmp;
	char name[48];

	remove_proc_entry("irq", desc->dir);
	mutex_lock(&ulld_files_mutex);
	list_for_each_entry_safe(f, tmp, &ulld_instance_files, list) {
		if (f->irq != irq)
			continue;
		ulld_instance_name(name, sizeof(name), irq, f->instance);
		remove_proc_entry(name, desc->dir);
		list_del(&f->list);
		kfree(f);
	}
	mutex_unlock(&ulld_files_mutex);
}

int shr_irq_prologue(unsigned int irq, irq_handler_t handler)
{
	struct irq_desc *desc = irq_to_desc(irq);
	struct irqaction *first;
	unsigned long flags;
	int ret;

	if (!desc)
		return -EINVAL;
	mutex_lock(&ulld_chain_mutex);
	raw_spin_lock_irqsave(&desc->lock, flags);
	first = ulld_find_action(desc, SHR_IRQ_PROLOGUE_ID);
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	if (first) {
		/* One prologue per line: the first one stays alone. */
		pr_err("\n%s:%d Error, only 1 prologue handler allowed: 1 0x%p 2 0x%p ",
		       __func__, __LINE__, first, handler);
		ret = -EBUSY;
		goto out;
	}
	ret = request_irq(irq, handler, IRQF_SHARED, NULL, SHR_IRQ_PROLOGUE_ID);
	if (ret) {
		pr_err("\n%s:%d Error, no prologue handler found", __func__, __LINE__);
		goto out;
	}
	raw_spin_lock_irqsave(&desc->lock, flags);
	ulld_move_action(desc, SHR_IRQ_PROLOGUE_ID, true);
	raw_spin_unlock_irqrestore(&desc->lock, flags);
out:
	mutex_unlock(&ulld_chain_mutex);
	return ret;
}
EXPORT_SYMBOL(shr_irq_prologue);

int shr_irq_epilogue(unsigned int irq, irq_handler_t handler)
{
	return request_irq(irq, handler, IRQF_SHARED, NULL, SHR_IRQ_EPILOGUE_ID);
}
EXPORT_SYMBOL(shr_irq_epilogue);

int shr_irq_signal_interrupt(int irq, unsigned long instance,
			     const void *data, size_t len)
{
	struct irq_desc *desc = irq_to_desc(irq);
	struct irq_proc_ctx *c, *ctx = NULL;
	struct irq_proc_shared *sh;
	struct irqaction *act;
	unsigned long flags;
	size_t n;

	if (!desc)
		goto none;
	/* The picked context is freed only after a grace period. */
	rcu_read_lock();
	raw_spin_lock_irqsave(&desc->lock, flags);
	for_each_action_of_desc(desc, act) {
		c = ulld_ctx_of(act);
		if (c && (!instance || c->instance == instance))
			ctx = c;
	}
	raw_spin_unlock_irqrestore(&desc->lock, flags);
	if (!ctx) {
		rcu_read_unlock();
		goto none;
	}

	/*
	 * Copy what the caller has, at most the buffer's size: never more
	 * than the block it passed.  The rest of the buffer is cleared, so
	 * that a read shows this delivery's data only.
	 */
	raw_spin_lock_irqsave(&ctx->buf_lock, flags);
	if (ctx->buf) {
		n = data ? min_t(size_t, len, ctx->bufsize) : 0;
		if (n)
			memcpy(ctx->buf, data, n);
		memset(ctx->buf + n, 0, ctx->bufsize - n);
	}
	raw_spin_unlock_irqrestore(&ctx->buf_lock, flags);

	sh = ctx->shared;
	if (sh)
		WRITE_ONCE(sh->signalled, 1);
	irq_disable_proc(ctx);
	if (sh)
		WRITE_ONCE(sh->epilogue_done, 0);
	wake_up_interruptible_all(&ctx->q);
	rcu_read_unlock();
	return 0;
none:
	pr_err("\n%s:%d no ip for irq %d:%d", __func__, __LINE__, irq, (int)instance);
	return -1;
}
EXPORT_SYMBOL(shr_irq_signal_interrupt);
