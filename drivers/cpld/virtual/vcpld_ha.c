// SPDX-License-Identifier: GPL-2.0
/*
 * HA fast switch of the virtual-CPLD framework: the route-processor and
 * front-panel work items that hand a redundancy change to the twinsync
 * module, the I2C lock file shared with user-space I2C programs, and the
 * switch-over ioctl.
 */
#include <linux/kernel.h>
#include <linux/workqueue.h>
#include <linux/delay.h>
#include <linux/fs.h>
#include <linux/sched.h>

#include "vcpld_ioctl.h"
#include "twinsync.h"

/* EHSA status fields the hand-over looks at */
#define CPLD_HA_SWITCH_REQ	BIT(3)
#define CPLD_HA_LINK_CODE(e)	(((e) >> 8) & 0xF)
#define CPLD_HA_OTHER_STATE(e) (((e) >> 16) & 0x3)
#define CPLD_HA_MY_STATE(e)	(((e) >> 24) & 0x3)
#define CPLD_HA_ACTIVE	1
#define CPLD_HA_STANDBY	2

/* Board whose callbacks start a little after the card interrupt */
#define CPLD_HA_LATE_SUBTYPE	33
#define CPLD_HA_LATE_DELAY_US	5000

/*
 * How long the front-panel work waits for user-space holders of the I2C
 * lock before it runs the callbacks without it: it runs on the shared
 * system workqueue and must not stall it.
 */
#define CPLD_HA_LOCK_WAIT_MS	1000
#define CPLD_HA_LOCK_POLL_MS	5

static void cpld_ha_rp_fastswitch_tasklet_handler(struct work_struct *work);
static void cpld_ha_fp_fastswitch_tasklet_handler(struct work_struct *work);

/* Ready from load on, so that module exit may flush them after any probe. */
static DECLARE_WORK(cpld_rp_fastswitch_wq, cpld_ha_rp_fastswitch_tasklet_handler);
static DECLARE_WORK(cpld_fp_fastswitch_wq, cpld_ha_fp_fastswitch_tasklet_handler);
/* Values of the latest schedule; a late work item sees the newest ones. */
static u32 cpld_rp_fastswitch_status;
static u32 cpld_fp_fastswitch_status;
static u32 cpld_fastswitch_ehsa_status;

/* The lock file user-space I2C programs lock exclusively. */
static const char *cpld_ha_i2c_lock_path = CPLD_HA_I2C_LOCK_FILE;

/* Apply a whole-file flock of @type (F_RDLCK or F_UNLCK) without blocking. */
static int cpld_ha_flock(struct file *filp, unsigned char type)
{
	struct file_lock fl;

	locks_init_lock(&fl);
	fl.fl_file = filp;
	fl.fl_owner = filp;
	fl.fl_pid = current->tgid;
	fl.fl_flags = FL_FLOCK;
	fl.fl_type = type;
	fl.fl_start = 0;
	fl.fl_end = OFFSET_MAX;
	if (filp->f_op->flock)
		return filp->f_op->flock(filp, F_SETLK, &fl);
	return locks_lock_file_wait(filp, &fl);
}

/*
 * Take a shared lock on the I2C lock file and return the open file that
 * holds it, or NULL when there is no lock to hold.  The file is opened
 * only as it stands: never created (its directory belongs to everyone),
 * never through a symbolic link, read-only and only when it is a regular
 * file.  A user-space holder of an exclusive lock is waited for a
 * bounded time; after that the caller goes on without the lock.
 */
static struct file *cpld_ha_i2c_lock(const char *path)
{
	unsigned long deadline = jiffies + msecs_to_jiffies(CPLD_HA_LOCK_WAIT_MS);
	struct file *filp;
	int ret;

	filp = filp_open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
	if (IS_ERR(filp))
		return NULL;
	if (!S_ISREG(file_inode(filp)->i_mode)) {
		filp_close(filp, NULL);
		return NULL;
	}
	for (;;) {
		ret = cpld_ha_flock(filp, F_RDLCK);
		if (ret != -EAGAIN || time_after(jiffies, deadline))
			break;
		msleep(CPLD_HA_LOCK_POLL_MS);
	}
	if (ret) {
		cpld_err("%s: not locked (%d), fast switch goes on without it\n",
			 path, ret);
		filp_close(filp, NULL);
		return NULL;
	}
	return filp;
}

static void cpld_ha_i2c_unlock(struct file *filp)
{
	if (!filp)
		return;
	cpld_ha_flock(filp, F_UNLCK);
	filp_close(filp, NULL);
}

/* Run twinsync's fast-switch callbacks with the I2C lock file held. */
static void cpld_ha_run_callbacks(u32 state, u32 card)
{
	struct file *lock;

	if (vbrd_gbdtype == CPLD_BOARD_RP &&
	    vbrd_subtype == CPLD_HA_LATE_SUBTYPE)
		usleep_range(CPLD_HA_LATE_DELAY_US, CPLD_HA_LATE_DELAY_US + 1000);
	lock = cpld_ha_i2c_lock(cpld_ha_i2c_lock_path);
	cpld_ha_call_all_fastswitch_callbacks(state, card);
	cpld_ha_i2c_unlock(lock);
}

/* Route-processor switch: a standby RP whose peer is not active takes over. */
static void cpld_ha_rp_fastswitch_tasklet_handler(struct work_struct *work)
{
	u32 s = READ_ONCE(cpld_rp_fastswitch_status);

	if ((s & CPLD_HA_SWITCH_REQ) &&
	    CPLD_HA_MY_STATE(s) == CPLD_HA_STANDBY &&
	    CPLD_HA_OTHER_STATE(s) != CPLD_HA_ACTIVE)
		cpld_ha_switchover_event();
	wake_up_interruptible(&cpld_user_sleep_q);
}

/*
 * Front-panel switch on an active RP: tell the callbacks the link code
 * with bit 0 saying whether the packet path (card status bit 27) is up.
 */
static void cpld_ha_fp_fastswitch_tasklet_handler(struct work_struct *work)
{
	u32 s = READ_ONCE(cpld_fp_fastswitch_status);
	u32 e = READ_ONCE(cpld_fastswitch_ehsa_status);
	u32 code = CPLD_HA_LINK_CODE(e);
	bool all_up;

	if (!(s & GENMASK(2, 0)) || CPLD_HA_MY_STATE(e) != CPLD_HA_ACTIVE)
		goto out;

	all_up = (s & BIT(10)) && (s & BIT(18)) && (s & BIT(26));
	if (!all_up) {
		if (s & BIT(27))
			cpld_ha_run_callbacks(code | 1, s);
		else if (s & BIT(26))
			cpld_ha_run_callbacks(code & 0xE, s);
	} else if (!((s & BIT(27)) && (s & BIT(19)) && (s & BIT(11)))) {
		cpld_ha_run_callbacks(code & 0xE, s);
	}
out:
	wake_up_interruptible(&cpld_user_sleep_q);
}

void cpld_fastswitch_init(void)
{
	INIT_WORK(&cpld_rp_fastswitch_wq, cpld_ha_rp_fastswitch_tasklet_handler);
	INIT_WORK(&cpld_fp_fastswitch_wq, cpld_ha_fp_fastswitch_tasklet_handler);
}

void cpld_fastswitch_cleanup(void)
{
	flush_work(&cpld_rp_fastswitch_wq);
	flush_work(&cpld_fp_fastswitch_wq);
}

/*
 * Called by the interrupt handlers, in hard-interrupt context: kind 0
 * schedules the route-processor work, kind 1 the front-panel work and
 * tells twinsync at once.
 */
void cpld_ha_schedule_fastswitch(u32 status, u32 ehsa_status, int kind)
{
	WRITE_ONCE(cpld_fastswitch_ehsa_status, ehsa_status);
	switch (kind) {
	case CPLD_HA_FASTSWITCH_RP:
		WRITE_ONCE(cpld_rp_fastswitch_status, status);
		schedule_work(&cpld_rp_fastswitch_wq);
		break;
	case CPLD_HA_FASTSWITCH_FP:
		WRITE_ONCE(cpld_fp_fastswitch_status, status);
		schedule_work(&cpld_fp_fastswitch_wq);
		cpld_softirq_fastswitch(status, ehsa_status);
		break;
	}
}

int cpld_ioctl_rp_ha_switchover(unsigned long arg)
{
	cpld_info("CPLD_IOCTRPHASWITCHOVER\n");
	cpld_ha_switchover_event();
	return 0;
}
