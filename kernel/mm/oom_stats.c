// SPDX-License-Identifier: GPL-2.0
/*
 * OOM statistics: the pid, name and size of the OOM killer's first victims,
 * and a snapshot of the largest tasks at the first OOM event, ranked by
 * resident size.  Shown by /proc/oom_stats; kept until reboot.
 *
 * The tables are static: nothing is allocated on the OOM path.
 */

#include <linux/cred.h>
#include <linux/init.h>
#include <linux/mm.h>
#include <linux/oom_stats.h>
#include <linux/proc_fs.h>
#include <linux/rcupdate.h>
#include <linux/sched/signal.h>
#include <linux/sched/task.h>
#include <linux/seq_file.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/uidgid.h>

#define OOM_VICTIMS	15	/* victim records kept */
#define OOM_RSS_TASKS	255	/* threads in the snapshot */
#define OOM_RSS_RANKS	16	/* snapshot records ranked */

struct oom_victim_rec {
	int pid;
	char comm[TASK_COMM_LEN];
	unsigned long memory;		/* resident KiB; 0 without an mm */
};

struct oom_rss_rec {
	int pid;
	int uid;
	int tgid;
	unsigned long total_vm;		/* pages */
	unsigned long rss;		/* pages */
	int cpu;
	int oom_adj;
	char comm[TASK_COMM_LEN];
	int rank;			/* -1, or 1 to OOM_RSS_RANKS */
};

/* Guards every table and index below. */
static DEFINE_SPINLOCK(oom_stats_lock);
static int oom_index;			/* -1: statistics off */
static struct oom_victim_rec oom_table[OOM_VICTIMS + 1];
static int oom_rss_index;
static struct oom_rss_rec oom_rss_table[OOM_RSS_TASKS + 1];
static int oom_rss_rank[OOM_RSS_RANKS];

static unsigned long oom_counter(struct mm_struct *mm, int member)
{
	long v = get_mm_counter(mm, member);

	return v > 0 ? v : 0;
}

static void oom_rss_snapshot(void)
{
	struct task_struct *p, *t;
	struct oom_rss_rec *r;
	struct mm_struct *mm;

	rcu_read_lock();
	for_each_process_thread(p, t) {
		if (oom_rss_index >= OOM_RSS_TASKS)
			goto out;
		task_lock(t);
		mm = t->mm;
		if (mm) {
			r = &oom_rss_table[oom_rss_index++];
			r->pid = t->pid;
			r->uid = from_kuid(&init_user_ns, task_uid(t));
			r->tgid = t->tgid;
			r->total_vm = mm->total_vm;
			r->rss = oom_counter(mm, MM_FILEPAGES) +
				 oom_counter(mm, MM_ANONPAGES) +
				 oom_counter(mm, MM_SHMEMPAGES);
			r->cpu = task_cpu(t);
			r->oom_adj = t->signal->oom_score_adj;
			strscpy(r->comm, t->comm, sizeof(r->comm));
			r->rank = -1;
		}
		task_unlock(t);
	}
out:
	rcu_read_unlock();
}

/* Rank the largest snapshot records, the earliest first of equal sizes. */
static void oom_rss_rank_records(void)
{
	int r, i, best;

	for (r = 0; r < OOM_RSS_RANKS && r < oom_rss_index; r++) {
		best = -1;
		for (i = 0; i < oom_rss_index; i++) {
			if (oom_rss_table[i].rank != -1)
				continue;
			if (best < 0 || oom_rss_table[i].rss > oom_rss_table[best].rss)
				best = i;
		}
		oom_rss_rank[r] = best;
		oom_rss_table[best].rank = r + 1;
	}
}

void oom_stats_update(struct task_struct *victim)
{
	struct oom_victim_rec *v;

	spin_lock(&oom_stats_lock);
	if (oom_index < 0)
		goto out;
	if (oom_index == 0) {
		oom_rss_snapshot();
		oom_rss_rank_records();
	}
	if (oom_index < OOM_VICTIMS) {
		v = &oom_table[oom_index];
		task_lock(victim);
		v->pid = victim->pid;
		strscpy(v->comm, victim->comm, sizeof(v->comm));
		v->memory = victim->mm ? get_mm_rss(victim->mm) << (PAGE_SHIFT - 10) : 0;
		task_unlock(victim);
		oom_index++;
	}
out:
	spin_unlock(&oom_stats_lock);
}

#define OOM_RULE "=========================================\n"

static int oom_stats_show(struct seq_file *m, void *v)
{
	struct oom_rss_rec *r;
	int i;

	seq_printf(m, "OOM events: %d\n", READ_ONCE(oom_index));
	seq_puts(m, "  pid          name             memory\n");
	seq_puts(m, OOM_RULE);

	spin_lock(&oom_stats_lock);
	if (oom_index > 0) {
		for (i = 0; i < oom_index; i++)
			seq_printf(m, " %5d   %16s      %8lu\n", oom_table[i].pid,
				   oom_table[i].comm, oom_table[i].memory);
		seq_puts(m, OOM_RULE);
		seq_puts(m, "Top task sizes at 1st OOM event:\n");
		seq_puts(m, "[ pid ]   uid  tgid total_vm      rss cpu oom_adj name\n");
		for (i = 0; i < OOM_RSS_RANKS && i < oom_rss_index; i++) {
			r = &oom_rss_table[oom_rss_rank[i]];
			if (r->rank != i + 1)
				break;
			seq_printf(m, "[%5d] %5d %5d %8lu %8lu %3d     %3d %s\n",
				   r->pid, r->uid, r->tgid, r->total_vm, r->rss,
				   r->cpu, r->oom_adj, r->comm);
		}
	}
	spin_unlock(&oom_stats_lock);
	return 0;
}

static int proc_oom_stats_open(struct inode *inode, struct file *file)
{
	return single_open(file, oom_stats_show, NULL);
}

static const struct proc_ops proc_oom_stats_ops = {
	.proc_open	= proc_oom_stats_open,
	.proc_read	= seq_read,
	.proc_lseek	= seq_lseek,
	.proc_release	= single_release,
};

static int __init proc_oom_init(void)
{
	spin_lock(&oom_stats_lock);
	oom_rss_index = 0;
	spin_unlock(&oom_stats_lock);
	if (!proc_create("oom_stats", 0444, NULL, &proc_oom_stats_ops)) {
		pr_err("proc_oom_init: unable to create proc fs node\n");
		spin_lock(&oom_stats_lock);
		oom_index = -1;
		spin_unlock(&oom_stats_lock);
		return -1;
	}
	return 0;
}
device_initcall(proc_oom_init);
