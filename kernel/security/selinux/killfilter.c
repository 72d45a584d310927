// SPDX-License-Identifier: GPL-2.0
/*
 * SELinux kill filter.
 *
 * An operator names one access in selinuxfs "kill_filter" (source context,
 * target context, class, permission) and arms the trap through
 * "kill_enable".  The first time the policy denies exactly that access and
 * the denial is audited, the kernel logs the match and, with bit 0 of
 * kill_enable, sends the denied task a signal (bits 8-15, SIGABRT when 0);
 * then the trap disarms.  Bit 1 has no effect.  Writes to both files are
 * refused unless the kernel was booted with selinux_killfilter=1.
 *
 * The globals are read locklessly in the audit path; a filter rewritten
 * during a comparison may be compared partly old and partly new.
 */

#include <linux/fs.h>
#include <linux/init.h>
#include <linux/kernel.h>
#include <linux/sched.h>
#include <linux/sched/signal.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "avc_ss.h"
#include "killfilter.h"
#include "objsec.h"
#include "security.h"

#define KILL_SEND_SIGNAL	0x1
#define KILL_SIGNAL_SHIFT	8
#define KILL_SIGNAL_MASK	0xff

static int selinux_killfilter;
static unsigned int kill_enable;
static u32 kill_scontext_sid;
static u32 kill_tcontext_sid;
static u16 kill_tclass = 1;
static u32 kill_perm;

static int __init selinux_killfilter_setup(char *str)
{
	unsigned long n;

	if (!kstrtoul(str, 0, &n))
		selinux_killfilter = n != 0;
	return 1;
}
__setup("selinux_killfilter=", selinux_killfilter_setup);

void check_kill_filter(u32 ssid, u32 tsid, u16 tclass, u32 denied)
{
	unsigned int enable = READ_ONCE(kill_enable);
	u32 perm = READ_ONCE(kill_perm);
	bool own_task;
	int sig;

	if (likely(!enable))
		return;
	if (ssid != READ_ONCE(kill_scontext_sid) ||
	    tsid != READ_ONCE(kill_tcontext_sid) ||
	    tclass != READ_ONCE(kill_tclass) || perm > 31 ||
	    !(denied & BIT(perm)))
		return;
	/*
	 * The audit path also runs in soft-interrupt context (network
	 * checks) and for decisions whose source is an object's SID: there
	 * the current task is not the one denied.  A signal goes only to a
	 * task that asked for the access itself; until one does, a trap
	 * that sends one stays armed.
	 */
	own_task = in_task() && current_sid() == ssid;
	if ((enable & KILL_SEND_SIGNAL) && !own_task)
		return;
	/* One firing per arming, also when two CPUs match at once. */
	if (cmpxchg(&kill_enable, enable, 0) != enable)
		return;

	pr_info("%s: match denial on '%d' pid action\n", __func__,
		task_pid_nr(current));
	if (enable & KILL_SEND_SIGNAL) {
		sig = (enable >> KILL_SIGNAL_SHIFT) & KILL_SIGNAL_MASK;
		if (!sig)
			sig = SIGABRT;
		pr_info("%s: send '%d' signal to '%d' pid\n", __func__, sig,
			task_pid_nr(current));
		send_sig(sig, current, 0);
	}
}

/* The common start of both writes: the text, terminated. */
static char *kill_write_text(const char __user *buf, size_t count, loff_t *ppos)
{
	if (count >= PAGE_SIZE)
		return ERR_PTR(-ENOMEM);
	if (*ppos != 0)
		return ERR_PTR(-EINVAL);
	return memdup_user_nul(buf, count);
}

#define KILLFILTER_OFF_NOTICE \
	"SELinux killfilter is disabled. Pass selinux_killfilter=1 in kernel command line"

static ssize_t sel_write_kill_enable(struct file *file, const char __user *buf,
				     size_t count, loff_t *ppos)
{
	unsigned int v;
	char *page;
	ssize_t ret;

	if (!selinux_killfilter) {
		pr_notice_once(KILLFILTER_OFF_NOTICE);
		return -EPERM;
	}
	page = kill_write_text(buf, count, ppos);
	if (IS_ERR(page))
		return PTR_ERR(page);
	ret = -EINVAL;
	if (sscanf(page, "%u", &v) == 1) {
		WRITE_ONCE(kill_enable, v);
		ret = count;
	}
	kfree(page);
	return ret;
}

static ssize_t sel_read_kill_enable(struct file *file, char __user *buf,
				    size_t count, loff_t *ppos)
{
	char tmp[16];
	int len = scnprintf(tmp, sizeof(tmp), "%u", READ_ONCE(kill_enable));

	return simple_read_from_buffer(buf, count, ppos, tmp, len);
}

const struct file_operations sel_kill_enable_ops = {
	.read	= sel_read_kill_enable,
	.write	= sel_write_kill_enable,
	.llseek	= generic_file_llseek,
};

static int kill_class_of(const char *name)
{
	int i;

	for (i = 0; secclass_map[i].name; i++)
		if (!strcmp(secclass_map[i].name, name))
			return i + 1;
	return 0;
}

static int kill_perm_of(u16 tclass, const char *name)
{
	const char *const *perms = secclass_map[tclass - 1].perms;
	int i;

	for (i = 0; i < 32; i++)
		if (perms[i] && !strcmp(perms[i], name))
			return i;
	return -1;
}

static ssize_t sel_write_kill_filter(struct file *file, const char __user *buf,
				     size_t count, loff_t *ppos)
{
	char *page, *scon = NULL, *tcon = NULL, *cls = NULL, *perm = NULL;
	u32 ssid, tsid;
	int tclass, p;
	ssize_t ret;

	if (!selinux_killfilter) {
		pr_notice_once(KILLFILTER_OFF_NOTICE);
		return -EPERM;
	}
	page = kill_write_text(buf, count, ppos);
	if (IS_ERR(page))
		return PTR_ERR(page);

	ret = -ENOMEM;
	scon = kzalloc(count + 1, GFP_KERNEL);
	tcon = kzalloc(count + 1, GFP_KERNEL);
	cls = kzalloc(count + 1, GFP_KERNEL);
	perm = kzalloc(count + 1, GFP_KERNEL);
	if (!scon || !tcon || !cls || !perm)
		goto out;

	ret = -EINVAL;
	if (sscanf(page, "%s %s %s %s", scon, tcon, cls, perm) != 4)
		goto out;
	if (security_context_str_to_sid(&selinux_state, scon, &ssid, GFP_KERNEL))
		goto out;
	if (security_context_str_to_sid(&selinux_state, tcon, &tsid, GFP_KERNEL))
		goto out;
	tclass = kill_class_of(cls);
	if (!tclass)
		goto out;
	p = kill_perm_of(tclass, perm);
	if (p < 0)
		goto out;

	WRITE_ONCE(kill_perm, p);
	WRITE_ONCE(kill_scontext_sid, ssid);
	WRITE_ONCE(kill_tcontext_sid, tsid);
	WRITE_ONCE(kill_tclass, tclass);
	ret = count;
out:
	kfree(perm);
	kfree(cls);
	kfree(tcon);
	kfree(scon);
	kfree(page);
	return ret;
}

static ssize_t sel_read_kill_filter(struct file *file, char __user *buf,
				    size_t count, loff_t *ppos)
{
	char *scon = NULL, *tcon = NULL, *page;
	const char *cls, *perm;
	u32 slen, tlen;
	u16 tclass = READ_ONCE(kill_tclass);
	u32 p = READ_ONCE(kill_perm);
	ssize_t ret;
	int len;

	ret = security_sid_to_context(&selinux_state, READ_ONCE(kill_scontext_sid),
				      &scon, &slen);
	if (ret)
		return ret;
	ret = security_sid_to_context(&selinux_state, READ_ONCE(kill_tcontext_sid),
				      &tcon, &tlen);
	if (ret)
		goto out;
	page = (char *)get_zeroed_page(GFP_KERNEL);
	ret = -ENOMEM;
	if (!page)
		goto out;
	cls = secclass_map[tclass - 1].name;
	perm = p < 32 ? secclass_map[tclass - 1].perms[p] : NULL;
	len = scnprintf(page, PAGE_SIZE, "%s %s %s %s", scon, tcon, cls,
			perm ?: "");
	ret = simple_read_from_buffer(buf, count, ppos, page, len);
	free_page((unsigned long)page);
out:
	kfree(tcon);
	kfree(scon);
	return ret;
}

const struct file_operations sel_kill_filter_ops = {
	.read	= sel_read_kill_filter,
	.write	= sel_write_kill_filter,
	.llseek	= generic_file_llseek,
};
