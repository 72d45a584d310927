// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the out-of-band hardware-abstraction module: it registers
 * the relay's vector table, takes the frames the relay transmits and loops
 * them back as received frames, as the out-of-band path would deliver a
 * peer's answer.  Steered from /sys/kernel/debug/oobhal/:
 *
 *   ctl (write one command):
 *     register [MAXMTU] [norxmode]  register the table (max_mtu default 1658;
 *                                   norxmode: no set_rx_mode function)
 *     withdraw                      withdraw it
 *     enable | disable              oobnd_enable_hal_tx / oobnd_disable_hal_tx
 *     refuse 0|1                    tx refuses every frame (returns -EBUSY)
 *     hold 0|1                      keep taken frames until "done"/"drop"
 *     inline 0|1                    complete every taken frame inside tx,
 *                                   before tx returns (no loop back)
 *     loop off|same|cross           what a completed frame does first: nothing,
 *                                   comes back on its own interface, or on
 *                                   the other one
 *     done N | drop N               complete or drop the N oldest held frames
 *     rx UNIT OFFSET HEXBYTES       deliver a frame through oobnd_get_skb and
 *                                   oobnd_rx (UNIT may be any number)
 *     rxbad UNIT OFFSET LENGTH      oobnd_rx on a fresh buffer with these
 *                                   numbers as they stand (no frame copied)
 *     getfree                       oobnd_get_skb then oobnd_free_skb
 *     mtu N                         oobnd_update_mtu(N)
 *     nodev                         oobnd_tx_done and oobnd_tx_drop on
 *                                   buffers that name no device
 *     sync                          wait until taken frames are handled
 *   status (read): counters and the last results, one "name value" a line.
 */
#include <linux/module.h>
#include <linux/debugfs.h>
#include <linux/skbuff.h>
#include <linux/netdevice.h>
#include <linux/workqueue.h>
#include <linux/mutex.h>
#include <linux/kernel.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include "oobnd.h"

enum oobhal_loop { LOOP_OFF, LOOP_SAME, LOOP_CROSS };

struct oobhal_cb {
	u32 unit;
};

static struct oobnd_hal_vectors oobhal_vectors;
static bool oobhal_registered;

/* Frames tx has taken and not yet given back; the queue's own lock. */
static struct sk_buff_head oobhal_taken;
static struct work_struct oobhal_work;
/* Serialises the control file's commands. */
static DEFINE_MUTEX(oobhal_mutex);
static struct dentry *oobhal_dir;

static bool oobhal_refuse;
static bool oobhal_hold;
static bool oobhal_inline;
static int oobhal_loop;
static atomic_t oobhal_tx_calls = ATOMIC_INIT(0);
static atomic_t oobhal_tx_refused = ATOMIC_INIT(0);
static atomic_t oobhal_rx_mode_calls = ATOMIC_INIT(0);
static atomic_t oobhal_rx_mode_mc = ATOMIC_INIT(-1);
static atomic_t oobhal_looped = ATOMIC_INIT(0);
static int oobhal_mtu_result;
static int oobhal_nodev_done_result = -1, oobhal_nodev_drop_result = -1;

static int oobhal_tx(struct sk_buff *skb, u32 unit, void *tx_data)
{
	atomic_inc(&oobhal_tx_calls);
	if (tx_data != &oobhal_vectors)
		return -EINVAL;
	if (READ_ONCE(oobhal_refuse)) {
		atomic_inc(&oobhal_tx_refused);
		return -EBUSY;
	}
	((struct oobhal_cb *)skb->cb)->unit = unit;
	if (READ_ONCE(oobhal_inline)) {
		/* sent at once (never looped back): given back before tx returns */
		oobnd_tx_done(skb);
		return 0;
	}
	skb_queue_tail(&oobhal_taken, skb);
	if (!READ_ONCE(oobhal_hold))
		schedule_work(&oobhal_work);
	return 0;
}

static void oobhal_set_rx_mode(struct net_device *dev, void *mc_data)
{
	if (mc_data != &oobhal_vectors)
		return;
	atomic_inc(&oobhal_rx_mode_calls);
	atomic_set(&oobhal_rx_mode_mc, netdev_mc_count(dev));
}

/* The path carries the frame to the peer, which answers with a copy. */
static void oobhal_loop_back(struct sk_buff *skb)
{
	u32 unit = ((struct oobhal_cb *)skb->cb)->unit;
	struct sk_buff *rx;

	if (oobhal_loop == LOOP_OFF)
		return;
	rx = oobnd_get_skb();
	if (!rx)
		return;
	memcpy(rx->data + NET_IP_ALIGN, skb->data, skb->len);
	oobnd_rx(rx, NET_IP_ALIGN, skb->len,
		 oobhal_loop == LOOP_CROSS ? unit ^ 1 : unit);
	atomic_inc(&oobhal_looped);
}

static void oobhal_give_back(unsigned int n, bool sent)
{
	struct sk_buff *skb;

	while (n-- && (skb = skb_dequeue(&oobhal_taken))) {
		if (sent) {
			oobhal_loop_back(skb);
			oobnd_tx_done(skb);
		} else {
			oobnd_tx_drop(skb);
		}
	}
}

static void oobhal_work_fn(struct work_struct *work)
{
	if (!READ_ONCE(oobhal_hold))
		oobhal_give_back(UINT_MAX, true);
}

static int oobhal_rx(int unit, int offset, const char *hex)
{
	size_t len = strlen(hex) / 2;
	struct sk_buff *skb;

	if (offset < 0 || offset > 256 || len > 2048)
		return -EINVAL;
	skb = oobnd_get_skb();
	if (!skb)
		return -ENOMEM;
	if (len > skb_tailroom(skb) - offset ||
	    hex2bin(skb->data + offset, hex, len)) {
		oobnd_free_skb(skb);
		return -EINVAL;
	}
	oobnd_rx(skb, offset, len, unit);
	return 0;
}

static void oobhal_withdraw(void)
{
	if (oobhal_registered) {
		oobnd_set_hal_vectors(NULL);
		oobhal_registered = false;
	}
}

static int oobhal_command(char *line)
{
	char *cmd = strsep(&line, " ");
	int a, b;

	if (!strcmp(cmd, "register")) {
		oobhal_vectors.max_mtu = 1658;
		oobhal_vectors.set_rx_mode = oobhal_set_rx_mode;
		if (line && sscanf(line, "%d", &a) == 1)
			oobhal_vectors.max_mtu = a;
		if (line && strstr(line, "norxmode"))
			oobhal_vectors.set_rx_mode = NULL;
		oobnd_set_hal_vectors(&oobhal_vectors);
		oobhal_registered = true;
	} else if (!strcmp(cmd, "withdraw")) {
		oobhal_withdraw();
	} else if (!strcmp(cmd, "enable")) {
		oobnd_enable_hal_tx();
	} else if (!strcmp(cmd, "disable")) {
		oobnd_disable_hal_tx();
	} else if (!strcmp(cmd, "refuse") && line && !kstrtoint(line, 0, &a)) {
		WRITE_ONCE(oobhal_refuse, a);
	} else if (!strcmp(cmd, "hold") && line && !kstrtoint(line, 0, &a)) {
		WRITE_ONCE(oobhal_hold, a);
		if (!a)
			schedule_work(&oobhal_work);
	} else if (!strcmp(cmd, "inline") && line && !kstrtoint(line, 0, &a)) {
		WRITE_ONCE(oobhal_inline, a);
	} else if (!strcmp(cmd, "loop") && line) {
		if (!strcmp(line, "off"))
			oobhal_loop = LOOP_OFF;
		else if (!strcmp(line, "same"))
			oobhal_loop = LOOP_SAME;
		else if (!strcmp(line, "cross"))
			oobhal_loop = LOOP_CROSS;
		else
			return -EINVAL;
	} else if ((!strcmp(cmd, "done") || !strcmp(cmd, "drop")) && line &&
		   !kstrtoint(line, 0, &a) && a >= 0) {
		flush_work(&oobhal_work);
		oobhal_give_back(a, cmd[1] == 'o');
	} else if (!strcmp(cmd, "rx") && line) {
		char *hex = kmalloc(strlen(line) + 1, GFP_KERNEL);
		int ret;

		if (!hex)
			return -ENOMEM;
		if (sscanf(line, "%d %d %s", &a, &b, hex) != 3) {
			kfree(hex);
			return -EINVAL;
		}
		ret = oobhal_rx(a, b, hex);
		kfree(hex);
		return ret;
	} else if (!strcmp(cmd, "rxbad") && line) {
		struct sk_buff *skb;
		int c;

		if (sscanf(line, "%d %d %d", &a, &b, &c) != 3)
			return -EINVAL;
		skb = oobnd_get_skb();
		if (!skb)
			return -ENOMEM;
		memset(skb->data, 0, skb_tailroom(skb));
		oobnd_rx(skb, b, c, a);
	} else if (!strcmp(cmd, "getfree")) {
		struct sk_buff *skb = oobnd_get_skb();

		if (!skb)
			return -ENOMEM;
		oobnd_free_skb(skb);
	} else if (!strcmp(cmd, "mtu") && line && !kstrtoint(line, 0, &a)) {
		oobhal_mtu_result = oobnd_update_mtu(a);
	} else if (!strcmp(cmd, "nodev")) {
		struct sk_buff *s1 = alloc_skb(64, GFP_KERNEL);
		struct sk_buff *s2 = alloc_skb(64, GFP_KERNEL);

		if (!s1 || !s2) {
			kfree_skb(s1);
			kfree_skb(s2);
			return -ENOMEM;
		}
		oobhal_nodev_done_result = oobnd_tx_done(s1);
		oobhal_nodev_drop_result = oobnd_tx_drop(s2);
	} else if (!strcmp(cmd, "sync")) {
		flush_work(&oobhal_work);
	} else {
		return -EINVAL;
	}
	return 0;
}

static ssize_t ctl_write(struct file *file, const char __user *ubuf,
			 size_t count, loff_t *ppos)
{
	char *buf;
	int ret;

	if (count > 8192)
		return -EINVAL;
	buf = memdup_user_nul(ubuf, count);
	if (IS_ERR(buf))
		return PTR_ERR(buf);
	strim(buf);
	mutex_lock(&oobhal_mutex);
	ret = oobhal_command(buf);
	mutex_unlock(&oobhal_mutex);
	kfree(buf);
	return ret ?: count;
}

static const struct file_operations ctl_fops = {
	.owner = THIS_MODULE,
	.write = ctl_write,
	.llseek = noop_llseek,
};

static int status_show(struct seq_file *m, void *v)
{
	seq_printf(m, "registered %d\n", oobhal_registered);
	seq_printf(m, "tx_calls %d\n", atomic_read(&oobhal_tx_calls));
	seq_printf(m, "refused %d\n", atomic_read(&oobhal_tx_refused));
	seq_printf(m, "held %u\n", skb_queue_len(&oobhal_taken));
	seq_printf(m, "looped %d\n", atomic_read(&oobhal_looped));
	seq_printf(m, "rx_mode_calls %d\n", atomic_read(&oobhal_rx_mode_calls));
	seq_printf(m, "rx_mode_mc %d\n", atomic_read(&oobhal_rx_mode_mc));
	seq_printf(m, "mtu_result %d\n", oobhal_mtu_result);
	seq_printf(m, "nodev_done %d\n", oobhal_nodev_done_result);
	seq_printf(m, "nodev_drop %d\n", oobhal_nodev_drop_result);
	seq_printf(m, "max_mtu %d\n", oobnd_max_mtu);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(status);

static int __init oobhal_init(void)
{
	skb_queue_head_init(&oobhal_taken);
	INIT_WORK(&oobhal_work, oobhal_work_fn);
	oobhal_vectors.tx_data = &oobhal_vectors;
	oobhal_vectors.mc_data = &oobhal_vectors;
	oobhal_vectors.tx = oobhal_tx;
	oobhal_dir = debugfs_create_dir("oobhal", NULL);
	debugfs_create_file("ctl", 0200, oobhal_dir, NULL, &ctl_fops);
	debugfs_create_file("status", 0444, oobhal_dir, NULL, &status_fops);
	return 0;
}

static void __exit oobhal_exit(void)
{
	debugfs_remove_recursive(oobhal_dir);
	/* No transmit reaches us once the table is withdrawn. */
	oobhal_withdraw();
	cancel_work_sync(&oobhal_work);
	/* Every frame taken goes back exactly once. */
	oobhal_give_back(UINT_MAX, false);
}

module_init(oobhal_init);
module_exit(oobhal_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Stand-in out-of-band hardware-abstraction module (loops frames back)");
