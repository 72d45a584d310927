// SPDX-License-Identifier: GPL-2.0
/*
 * Test builds only (the simulated board's build of the driver): files in
 * /sys/kernel/debug/fwdnic/ through which a test stops the driver at a
 * chosen point or fails a step, and sees what a device keeps.
 *
 *   hold        write "arm NAME": the next pass through point NAME stops
 *               there; "release NAME" lets it go on.  A stopped pass also
 *               goes on by itself once what the point watches has changed,
 *               or after a bound (10 s where it may sleep, 5 s where it
 *               spins, unless the point sets its own).  Read: "NAME STATE LAST" a line, STATE idle, armed
 *               or held, LAST how the last stop ended (none, released,
 *               changed, timeout).
 *   fail_setup  the number of zero-copy interface set-ups still to fail at
 *               their last allocation, as if memory had run out.
 *   retained    "PCI CHANNEL BUS_ADDRESS" of every punt ring a device keeps
 *               for a channel whose interface went away.
 */
#include <linux/debugfs.h>
#include <linux/delay.h>
#include <linux/jiffies.h>
#include <linux/sched.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include "fwdnic.h"

enum { HOOK_IDLE, HOOK_ARMED, HOOK_HELD, HOOK_RELEASED };
enum { END_NONE, END_RELEASED, END_CHANGED, END_TIMEOUT };

static const char *const hook_end_names[] = { "none", "released", "changed", "timeout" };
static const char *const hook_state_names[] = { "idle", "armed", "held", "held" };

struct quessa_hook_point {
	const char *name;
	bool spins;		/* reached in atomic context: may not sleep */
	unsigned int secs;	/* the bound of a stop, when not the default */
	int state;		/* under hook_lock */
	int last;
};

static struct quessa_hook_point hook_points[QUESSA_NUM_HOOKS] = {
	[QUESSA_HOOK_RX_DELIVER] = { .name = "rx_deliver" },
	[QUESSA_HOOK_HOSTIF_NIC] = { .name = "hostif_nic", .spins = true },
	[QUESSA_HOOK_NIC_SETUP] = { .name = "nic_setup" },
	[QUESSA_HOOK_HOSTIF_UNREGISTER] = { .name = "hostif_unregister" },
	[QUESSA_HOOK_MASTER_OFF] = { .name = "master_off" },
	/*
	 * A test does several steps from the other CPU while a sender is
	 * stopped here; under emulation they take seconds.
	 */
	[QUESSA_HOOK_HOSTIF_TX] = { .name = "hostif_tx", .spins = true, .secs = 30 },
	[QUESSA_HOOK_SAMPLE_UNREGISTER] = { .name = "sample_unregister" },
};

/* Guards the points' states; taken from any context. */
static DEFINE_SPINLOCK(hook_lock);
static atomic_t hook_fail_setups = ATOMIC_INIT(0);
static struct dentry *hook_dir;

static int hook_set(struct quessa_hook_point *p, int from, int to)
{
	unsigned long flags;
	int ok;

	spin_lock_irqsave(&hook_lock, flags);
	ok = p->state == from;
	if (ok)
		p->state = to;
	spin_unlock_irqrestore(&hook_lock, flags);
	return ok;
}

void quessa_hook(enum quessa_hook h, void *const *watch, const void *seen)
{
	struct quessa_hook_point *p = &hook_points[h];
	unsigned long end, flags;
	int why;

	if (READ_ONCE(p->state) != HOOK_ARMED || !hook_set(p, HOOK_ARMED, HOOK_HELD))
		return;
	end = jiffies + (p->secs ?: (p->spins ? 5 : 10)) * HZ;
	for (;;) {
		if (READ_ONCE(p->state) != HOOK_HELD) {
			why = END_RELEASED;
			break;
		}
		if (watch && READ_ONCE(*watch) != seen) {
			why = END_CHANGED;
			break;
		}
		if (time_after(jiffies, end)) {
			why = END_TIMEOUT;
			break;
		}
		if (p->spins)
			udelay(20);
		else
			schedule_timeout_uninterruptible(1);
	}
	spin_lock_irqsave(&hook_lock, flags);
	p->state = HOOK_IDLE;
	p->last = why;
	spin_unlock_irqrestore(&hook_lock, flags);
}

bool quessa_hook_fail_setup(void)
{
	return atomic_add_unless(&hook_fail_setups, -1, 0);
}

static ssize_t hold_write(struct file *file, const char __user *ubuf,
			  size_t count, loff_t *ppos)
{
	char buf[48], name[32];
	bool arm;
	int i;

	if (count >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, count))
		return -EFAULT;
	buf[count] = 0;
	if (sscanf(buf, "arm %31s", name) == 1)
		arm = true;
	else if (sscanf(buf, "release %31s", name) == 1)
		arm = false;
	else
		return -EINVAL;
	for (i = 0; i < QUESSA_NUM_HOOKS; i++) {
		struct quessa_hook_point *p = &hook_points[i];

		if (strcmp(p->name, name))
			continue;
		if (arm)
			return hook_set(p, HOOK_IDLE, HOOK_ARMED) ? count : -EBUSY;
		/* an armed point nobody reached is disarmed */
		if (!hook_set(p, HOOK_HELD, HOOK_RELEASED))
			hook_set(p, HOOK_ARMED, HOOK_IDLE);
		return count;
	}
	return -ENOENT;
}

static int hold_show(struct seq_file *m, void *v)
{
	int i;

	for (i = 0; i < QUESSA_NUM_HOOKS; i++)
		seq_printf(m, "%s %s %s\n", hook_points[i].name,
			   hook_state_names[READ_ONCE(hook_points[i].state)],
			   hook_end_names[READ_ONCE(hook_points[i].last)]);
	return 0;
}

static int hold_open(struct inode *inode, struct file *file)
{
	return single_open(file, hold_show, NULL);
}

static const struct file_operations hold_fops = {
	.owner = THIS_MODULE,
	.open = hold_open,
	.read = seq_read,
	.write = hold_write,
	.llseek = seq_lseek,
	.release = single_release,
};

/*
 * quessa_devs_mutex comes after a user I/O device's own lock (open), and
 * that lock after nics_mutexlock (an interface is registered under rtnl,
 * which copies from user memory, whose lock a mapping of the device takes
 * before the device's).  So the list's mutex is never held while a
 * device's nics_mutexlock is taken: each device is held under it, and its
 * table read after it is dropped.
 */
struct retained_dev {
	struct quessa_data *qd;
	char pci[32];
};

static int retained_show(struct seq_file *m, void *v)
{
	struct retained_dev *devs;
	struct quessa_data *qd;
	unsigned int i, n = 0, count = 0;

	mutex_lock(&quessa_devs_mutex);
	list_for_each_entry(qd, &ldevs_list_head, node)
		count++;
	devs = kcalloc(count, sizeof(*devs), GFP_KERNEL);
	if (!devs) {
		mutex_unlock(&quessa_devs_mutex);
		return -ENOMEM;
	}
	list_for_each_entry(qd, &ldevs_list_head, node) {
		if (!qd->pdev)
			continue;
		qd->hold_count++;
		devs[n].qd = qd;
		strscpy(devs[n].pci, pci_name(qd->pdev), sizeof(devs[n].pci));
		n++;
	}
	mutex_unlock(&quessa_devs_mutex);

	for (i = 0; i < n; i++) {
		unsigned int ch;

		qd = devs[i].qd;
		mutex_lock(&qd->nics_mutexlock);
		for (ch = 0; qd->retained && ch < qd->nnics; ch++)
			if (qd->retained[ch].ring)
				seq_printf(m, "%s %u %#llx\n", devs[i].pci, ch,
					   (unsigned long long)qd->retained[ch].ring_pa);
		mutex_unlock(&qd->nics_mutexlock);
		quessa_device_unhold(qd);
	}
	kfree(devs);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(retained);

void quessa_hooks_init(void)
{
	hook_dir = debugfs_create_dir("fwdnic", NULL);
	debugfs_create_file("hold", 0600, hook_dir, NULL, &hold_fops);
	debugfs_create_atomic_t("fail_setup", 0600, hook_dir, &hook_fail_setups);
	debugfs_create_file("retained", 0400, hook_dir, NULL, &retained_fops);
}

void quessa_hooks_exit(void)
{
	debugfs_remove_recursive(hook_dir);
}
