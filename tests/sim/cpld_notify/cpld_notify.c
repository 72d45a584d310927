// SPDX-License-Identifier: GPL-2.0
/*
 * Test helper for the CPLD modules' panic/reboot notifiers.
 *
 * /sys/kernel/debug/cpld_notify/
 *   fire     write "reboot" or "panic": run the loaded CPLD module's
 *            notifier on that chain as the chain would, followed by this
 *            module's lower-priority logger, which logs the registers the
 *            notifiers change (CP reset control; on a route processor the
 *            EHSA control and the supervisor monitor notification) as the
 *            CPLD module left them, one line per register file present
 *   bypass   read/write the CPLD module's bypass_reboot_notification word
 *   hold     write 13 or 16 to take that misc minor (so the CPLD probe
 *            fails), 0 to give it back
 *   pause    write 1: the logger of the next fires waits (and logs
 *            "cpld_notify: CHAIN: paused") until 0 is written
 *
 * The reboot chain is not exported, so a marker block of higher priority
 * is registered on each chain and the blocks after it are walked.  The
 * CPLD module is held (the reference that symbol_get() of its exported
 * bypass word takes) from before the walk until its notifier has
 * returned, and only notifiers inside that module are called: a module
 * that is being unloaded is never called into.
 */
#include <linux/module.h>
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/kallsyms.h>
#include <linux/miscdevice.h>
#include <linux/notifier.h>
#include <linux/panic_notifier.h>
#include <linux/rcupdate.h>
#include <linux/reboot.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include <linux/wait.h>

/* Register files whose bits the CPLD notifiers clear. */
static const char *const cpld_notify_files[] = {
	"/sys/devices/platform/cpld/reg_cp_reset_control",
	"/sys/devices/platform/cpld/reg_rp_ehsa_control_status",
	"/sys/devices/platform/cpld/reg_rp_sup_monitor_notification",
};

extern u32 bypass_reboot_notification;

static struct dentry *cpld_notify_dir;
static const char *cpld_notify_firing;	/* chain being fired, or NULL */
static bool cpld_notify_paused;		/* the logger waits while set */
static DECLARE_WAIT_QUEUE_HEAD(cpld_notify_resume);

static int cpld_notify_marker(struct notifier_block *nb, unsigned long a,
			      void *d)
{
	return NOTIFY_DONE;
}

/* Logs one register file as "cpld_notify: CHAIN: TEXT"; false when absent. */
static bool cpld_notify_log_file(const char *path)
{
	char buf[64] = "";
	struct file *f;
	loff_t pos = 0;
	ssize_t n;

	f = filp_open(path, O_RDONLY, 0);
	if (IS_ERR(f))
		return false;
	n = kernel_read(f, buf, sizeof(buf) - 1, &pos);
	filp_close(f, NULL);
	if (n > 0)
		buf[n] = '\0';
	pr_info("cpld_notify: %s: %s", cpld_notify_firing, buf);
	return true;
}

/* Runs after the CPLD notifier (priority -1); logs what it left. */
static int cpld_notify_logger(struct notifier_block *nb, unsigned long a,
			      void *d)
{
	int i, found = 0;

	if (!cpld_notify_firing)
		return NOTIFY_DONE;
	if (READ_ONCE(cpld_notify_paused)) {
		pr_info("cpld_notify: %s: paused\n", cpld_notify_firing);
		wait_event_interruptible(cpld_notify_resume,
					 !READ_ONCE(cpld_notify_paused));
	}
	for (i = 0; i < ARRAY_SIZE(cpld_notify_files); i++)
		found += cpld_notify_log_file(cpld_notify_files[i]);
	if (!found)
		pr_info("cpld_notify: %s: no register file\n", cpld_notify_firing);
	return NOTIFY_DONE;
}

static struct notifier_block panic_marker = {
	.notifier_call = cpld_notify_marker, .priority = 1,
};
static struct notifier_block reboot_marker = {
	.notifier_call = cpld_notify_marker, .priority = 1,
};
static struct notifier_block panic_logger = {
	.notifier_call = cpld_notify_logger, .priority = -2,
};
static struct notifier_block reboot_logger = {
	.notifier_call = cpld_notify_logger, .priority = -2,
};

/* The module part of kallsyms' name for @addr ("name [module]"), or "". */
static void cpld_notify_owner(unsigned long addr, char *owner, size_t len)
{
	char sym[KSYM_SYMBOL_LEN];
	char *open, *close;

	sprint_symbol_no_offset(sym, addr);
	open = strchr(sym, '[');
	close = open ? strchr(open, ']') : NULL;
	if (!close) {
		*owner = '\0';
		return;
	}
	*close = '\0';
	strscpy(owner, open + 1, len);
}

/* A CPLD panic/reboot notifier inside module @owner */
static bool cpld_notify_is_cpld(struct notifier_block *nb, const char *owner)
{
	char sym[KSYM_SYMBOL_LEN];
	char nb_owner[MODULE_NAME_LEN];

	sprint_symbol_no_offset(sym, (unsigned long)nb->notifier_call);
	if (!strstarts(sym, "cpld_") || !strstr(sym, "panic_reboot"))
		return false;
	cpld_notify_owner((unsigned long)nb->notifier_call, nb_owner,
			  sizeof(nb_owner));
	return !strcmp(nb_owner, owner);
}

static int cpld_notify_fire(struct notifier_block *marker,
			    struct notifier_block *logger,
			    unsigned long action, const char *chain)
{
	struct notifier_block *todo[8];
	struct notifier_block *nb;
	char owner[MODULE_NAME_LEN] = "";
	int n = 0, i, cpld = 0;
	u32 *word;

	/*
	 * Hold the CPLD module that is loaded, if any, for the walk and the
	 * calls: symbol_get() refuses a module on its way out.
	 */
	word = symbol_get(bypass_reboot_notification);
	if (word)
		cpld_notify_owner((unsigned long)word, owner, sizeof(owner));

	/* Collect first: the logger sleeps, the walk must not. */
	rcu_read_lock();
	for (nb = rcu_dereference_raw(marker->next); nb && n < ARRAY_SIZE(todo);
	     nb = rcu_dereference_raw(nb->next)) {
		if (nb == logger) {
			todo[n++] = nb;
			break;
		}
		if (*owner && cpld_notify_is_cpld(nb, owner)) {
			todo[n++] = nb;
			cpld++;
		}
	}
	rcu_read_unlock();

	cpld_notify_firing = chain;
	for (i = 0; i < n; i++)
		todo[i]->notifier_call(todo[i], action, NULL);
	cpld_notify_firing = NULL;
	if (word)
		symbol_put(bypass_reboot_notification);
	pr_info("cpld_notify: %s: ran %d cpld notifier(s)\n", chain, cpld);
	return cpld;
}

static ssize_t fire_write(struct file *file, const char __user *ubuf,
			  size_t len, loff_t *ppos)
{
	char buf[16];

	if (len >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, len))
		return -EFAULT;
	buf[len] = '\0';
	strim(buf);
	if (!strcmp(buf, "reboot"))
		cpld_notify_fire(&reboot_marker, &reboot_logger, SYS_RESTART,
				 "reboot");
	else if (!strcmp(buf, "panic"))
		cpld_notify_fire(&panic_marker, &panic_logger, 0, "panic");
	else
		return -EINVAL;
	return len;
}

static const struct file_operations fire_fops = {
	.owner = THIS_MODULE,
	.write = fire_write,
};

static int bypass_get(void *data, u64 *val)
{
	u32 *word = symbol_get(bypass_reboot_notification);

	if (!word)
		return -ENODEV;
	*val = READ_ONCE(*word);
	symbol_put(bypass_reboot_notification);
	return 0;
}

static int bypass_set(void *data, u64 val)
{
	u32 *word = symbol_get(bypass_reboot_notification);

	if (!word)
		return -ENODEV;
	WRITE_ONCE(*word, val);
	symbol_put(bypass_reboot_notification);
	return 0;
}
DEFINE_DEBUGFS_ATTRIBUTE(bypass_fops, bypass_get, bypass_set, "0x%08llx\n");

static const struct file_operations hold_dev_fops = {
	.owner = THIS_MODULE,
};

static struct miscdevice hold_dev = {
	.name = "cpld_notify_hold",
	.fops = &hold_dev_fops,
};
static bool holding;

static int hold_set(void *data, u64 val)
{
	int ret;

	if (holding) {
		misc_deregister(&hold_dev);
		holding = false;
	}
	if (!val)
		return 0;
	hold_dev.minor = val;
	ret = misc_register(&hold_dev);
	if (ret)
		return ret;
	holding = true;
	return 0;
}
DEFINE_DEBUGFS_ATTRIBUTE(hold_fops, NULL, hold_set, "%llu\n");

static int pause_set(void *data, u64 val)
{
	WRITE_ONCE(cpld_notify_paused, !!val);
	if (!val)
		wake_up_all(&cpld_notify_resume);
	return 0;
}
DEFINE_DEBUGFS_ATTRIBUTE(pause_fops, NULL, pause_set, "%llu\n");

static int __init cpld_notify_init(void)
{
	atomic_notifier_chain_register(&panic_notifier_list, &panic_marker);
	atomic_notifier_chain_register(&panic_notifier_list, &panic_logger);
	register_reboot_notifier(&reboot_marker);
	register_reboot_notifier(&reboot_logger);

	cpld_notify_dir = debugfs_create_dir("cpld_notify", NULL);
	debugfs_create_file("fire", 0200, cpld_notify_dir, NULL, &fire_fops);
	debugfs_create_file_unsafe("bypass", 0600, cpld_notify_dir, NULL,
				   &bypass_fops);
	debugfs_create_file_unsafe("hold", 0200, cpld_notify_dir, NULL,
				   &hold_fops);
	debugfs_create_file_unsafe("pause", 0200, cpld_notify_dir, NULL,
				   &pause_fops);
	return 0;
}

static void __exit cpld_notify_exit(void)
{
	debugfs_remove_recursive(cpld_notify_dir);
	hold_set(NULL, 0);
	unregister_reboot_notifier(&reboot_logger);
	unregister_reboot_notifier(&reboot_marker);
	atomic_notifier_chain_unregister(&panic_notifier_list, &panic_logger);
	atomic_notifier_chain_unregister(&panic_notifier_list, &panic_marker);
}

module_init(cpld_notify_init);
module_exit(cpld_notify_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Test helper: fires and observes the CPLD panic/reboot notifiers");
