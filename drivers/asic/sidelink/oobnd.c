// SPDX-License-Identifier: GPL-2.0
/*
 * Out-of-band relay: two Ethernet interfaces, oobnd0 and oobnd1, whose
 * frames travel over the board's out-of-band path.  The relay touches no
 * hardware; an outside hardware-abstraction module ("OOBhal") registers a
 * vector table, takes the frames the stack transmits and hands received
 * frames in through buffers it gets from us.  Here: the network-device
 * side, transmit flow control, loopback filtering, counters and the
 * statistics files under /proc/driver/oob.
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/netdevice.h>
#include <linux/etherdevice.h>
#include <linux/ethtool.h>
#include <linux/skbuff.h>
#include <linux/spinlock.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/rtnetlink.h>
#include <linux/stddef.h>

#include "oobnd.h"

#define OOBND_NUM_IFS		2
/* Room the abstraction module needs around a frame, on top of its MTU. */
#define OOBND_MTU_OVERHEAD	94
#define OOBND_RX_BUF_EXTRA	110
#define OOBND_MIN_MTU		60

/* The abstraction module is built on its own: pin the table layout. */
static_assert(offsetof(struct oobnd_hal_vectors, tx_data) == 0);
static_assert(offsetof(struct oobnd_hal_vectors, spare) == 8);
static_assert(offsetof(struct oobnd_hal_vectors, mc_data) == 16);
static_assert(offsetof(struct oobnd_hal_vectors, tx) == 24);
static_assert(offsetof(struct oobnd_hal_vectors, set_rx_mode) == 32);
static_assert(offsetof(struct oobnd_hal_vectors, max_mtu) == 40);

static int oobnd_allow_loopback;
module_param(oobnd_allow_loopback, int, 0644);
MODULE_PARM_DESC(oobnd_allow_loopback, "Allow loopback packets (disable SW deja vu checks)");
/* Shown, not applied: the interfaces keep the Ethernet default of 1000. */
static int oobnd_tx_queue_len = 1000;
module_param(oobnd_tx_queue_len, int, 0644);
MODULE_PARM_DESC(oobnd_tx_queue_len, "Kernel TX queue length");
static int oobnd_debug;
module_param(oobnd_debug, int, 0644);
MODULE_PARM_DESC(oobnd_debug, "OOBnd debugging flag");

#define OOBND_DBG_LINES		0x1
#define OOBND_DBG_DUMP		0x8

#define oobnd_dbg(fmt, ...)						\
	do {								\
		if (oobnd_debug & OOBND_DBG_LINES)			\
			printk(KERN_DEBUG fmt "\n", ##__VA_ARGS__);	\
	} while (0)

/* Largest frame the abstraction module handles; its table replaces it. */
int oobnd_max_mtu = 1658;
EXPORT_SYMBOL(oobnd_max_mtu);
struct proc_dir_entry *oobnd_proc_dir;
EXPORT_SYMBOL(oobnd_proc_dir);

struct oobnd_priv {
	int unit;
	struct net_device_stats stats;
	u8 is_open;
	u8 tx_enabled;
	/* Guards this record's flags and counters. */
	spinlock_t lock;
	struct proc_dir_entry *stats_entry;
	char stats_name[32];
	u64 tx_held;
	u64 tx_held_max;
	u64 rx_held;		/* interface 0 only */
	u64 rx_held_max;	/* interface 0 only */
	u64 sent_to_hal;
	u64 not_sent_to_hal;
	u64 dropped_loopback;
	u64 invalid_interface;	/* interface 0 only */
	u8 queue_started;
};

static struct net_device *oobnd_dev[OOBND_NUM_IFS];
/* Read without a lock by transmit and receive-mode changes. */
static struct oobnd_hal_vectors *hal_vectors;
static struct proc_dir_entry *oobnd_proc_stats_entry;
static struct proc_dir_entry *oobnd_proc_trace_entry;

static inline struct oobnd_priv *oobnd_priv_of(struct net_device *dev)
{
	return netdev_priv(dev);
}

/* Receive-buffer counters and invalid_interface live in interface 0. */
static inline struct oobnd_priv *oobnd_priv0(void)
{
	return netdev_priv(oobnd_dev[0]);
}

static void oobnd_dump_pkt_debug(const u8 *data, unsigned int len)
{
	char line[16 * 3 + 1];
	unsigned int i, n = 0;

	oobnd_dbg("oobnd: pkt data:");
	for (i = 0; i < len; i++) {
		n += scnprintf(line + n, sizeof(line) - n, " %02x", data[i]);
		if ((i & 15) == 15 || i == len - 1) {
			oobnd_dbg("oobnd:  %s", line);
			n = 0;
		}
	}
}

static void oobnd_debug_layout(const struct sk_buff *skb)
{
	oobnd_dbg("oobnd:   head/data/tail/end/len = 0x%lx/0x%lx/0x%lx/0x%lx/%d",
		  (unsigned long)skb->head, (unsigned long)skb->data,
		  (unsigned long)skb_tail_pointer(skb),
		  (unsigned long)skb_end_pointer(skb), skb->len);
}

static void oobnd_hold_max(u64 *held, u64 *max)
{
	if (++*held > *max)
		*max = *held;
}

static void oobnd_raise_max(u64 held, u64 *max)
{
	if (held > *max)
		*max = held;
}

/* ---- calls from the abstraction module ---- */

void oobnd_set_hal_vectors(struct oobnd_hal_vectors *vectors)
{
	struct oobnd_hal_vectors *old = hal_vectors;
	int i;

	oobnd_dbg("oobnd: set_hal_vectors to 0x%lx", (unsigned long)vectors);
	if (!vectors && old) {
		for (i = 0; i < OOBND_NUM_IFS; i++) {
			struct net_device *dev = oobnd_dev[i];
			struct oobnd_priv *priv = oobnd_priv_of(dev);

			spin_lock_bh(&priv->lock);
			oobnd_dbg("oobnd:   disabling xmit queue for %s", dev->name);
			priv->queue_started = 0;
			spin_unlock_bh(&priv->lock);
			/* Under the transmit lock: no transmit is inside tx after this. */
			netif_tx_disable(dev);
		}
	}
	WRITE_ONCE(hal_vectors, vectors);
	if (vectors)
		oobnd_max_mtu = vectors->max_mtu;
	if (vectors && !old) {
		for (i = 0; i < OOBND_NUM_IFS; i++) {
			struct net_device *dev = oobnd_dev[i];
			struct oobnd_priv *priv = oobnd_priv_of(dev);

			spin_lock_bh(&priv->lock);
			if (priv->tx_enabled && priv->is_open) {
				oobnd_dbg("oobnd:   enabling xmit queue for %s", dev->name);
				netif_start_queue(dev);
				priv->queue_started = 1;
			}
			spin_unlock_bh(&priv->lock);
		}
	}
}
EXPORT_SYMBOL(oobnd_set_hal_vectors);

void oobnd_enable_hal_tx(void)
{
	int i;

	oobnd_dbg("oobnd: enable_hal_tx");
	for (i = 0; i < OOBND_NUM_IFS; i++) {
		struct net_device *dev = oobnd_dev[i];
		struct oobnd_priv *priv = oobnd_priv_of(dev);

		spin_lock_bh(&priv->lock);
		priv->tx_enabled = 1;
		if (READ_ONCE(hal_vectors) && priv->is_open) {
			oobnd_dbg("oobnd:   enabling xmit queue for %s", dev->name);
			/* Waking also makes the stack resend what it holds. */
			netif_wake_queue(dev);
			priv->queue_started = 1;
		}
		spin_unlock_bh(&priv->lock);
	}
}
EXPORT_SYMBOL(oobnd_enable_hal_tx);

void oobnd_disable_hal_tx(void)
{
	int i;

	oobnd_dbg("oobnd: disable_hal_tx");
	for (i = 0; i < OOBND_NUM_IFS; i++) {
		struct net_device *dev = oobnd_dev[i];
		struct oobnd_priv *priv = oobnd_priv_of(dev);

		spin_lock_bh(&priv->lock);
		priv->tx_enabled = 0;
		if (priv->is_open) {
			oobnd_dbg("oobnd:   disabling xmit queue for %s", dev->name);
			priv->queue_started = 0;
			spin_unlock_bh(&priv->lock);
			/* The transmit lock comes before ours: take it unlocked. */
			netif_tx_disable(dev);
		} else {
			spin_unlock_bh(&priv->lock);
		}
	}
}
EXPORT_SYMBOL(oobnd_disable_hal_tx);

struct sk_buff *oobnd_get_skb(void)
{
	struct oobnd_priv *priv0 = oobnd_priv0();
	struct sk_buff *skb;

	skb = alloc_skb(oobnd_max_mtu + OOBND_RX_BUF_EXTRA, GFP_ATOMIC);
	if (!skb) {
		oobnd_dbg("oobnd: skb alloc failed");
		return NULL;
	}
	spin_lock_bh(&priv0->lock);
	oobnd_hold_max(&priv0->rx_held, &priv0->rx_held_max);
	spin_unlock_bh(&priv0->lock);
	return skb;
}
EXPORT_SYMBOL(oobnd_get_skb);

static void oobnd_rx_release(void)
{
	struct oobnd_priv *priv0 = oobnd_priv0();

	spin_lock_bh(&priv0->lock);
	priv0->rx_held--;
	spin_unlock_bh(&priv0->lock);
}

void oobnd_free_skb(struct sk_buff *skb)
{
	kfree_skb(skb);
	oobnd_rx_release();
}
EXPORT_SYMBOL(oobnd_free_skb);

void oobnd_rx(struct sk_buff *skb, int offset, int length, int unit)
{
	struct oobnd_priv *priv0 = oobnd_priv0(), *priv;
	struct net_device *dev;
	unsigned int rx_len;

	if ((unsigned int)unit >= OOBND_NUM_IFS) {
		pr_warn("oobnd: Invalid interface %d!  Dropping RX pkt\n", unit);
		kfree_skb(skb);
		spin_lock_bh(&priv0->lock);
		priv0->invalid_interface++;
		priv0->rx_held--;
		spin_unlock_bh(&priv0->lock);
		return;
	}
	dev = oobnd_dev[unit];
	priv = oobnd_priv_of(dev);
	oobnd_dbg("oobnd: %s: rx offset = %d, length = %d", dev->name, offset, length);

	/*
	 * The frame must fit the buffer and carry an Ethernet header: past
	 * the buffer's end skb_put() would bring the kernel down.
	 */
	if (offset < 0 || length < ETH_HLEN || offset > skb_tailroom(skb) ||
	    length > skb_tailroom(skb) - offset) {
		net_warn_ratelimited("oobnd: %s: bad rx frame, offset %d length %d\n",
				     dev->name, offset, length);
		kfree_skb(skb);
		oobnd_rx_release();
		return;
	}
	skb_reserve(skb, offset);
	skb_put(skb, length);
	skb->dev = dev;
	skb->protocol = eth_type_trans(skb, dev);
	skb->ip_summed = CHECKSUM_UNNECESSARY;

	if (!oobnd_allow_loopback &&
	    ether_addr_equal(eth_hdr(skb)->h_source, dev->dev_addr)) {
		oobnd_dbg("oobnd: DROP %s loopback",
			  is_broadcast_ether_addr(eth_hdr(skb)->h_dest) ? "BCAST" : "OTHER");
		kfree_skb(skb);
		spin_lock_bh(&priv->lock);
		priv->dropped_loopback++;
		spin_unlock_bh(&priv->lock);
		oobnd_rx_release();
		return;
	}

	oobnd_debug_layout(skb);
	if ((oobnd_debug & OOBND_DBG_DUMP))
		oobnd_dump_pkt_debug(skb->head, skb->tail);

	rx_len = skb->len + ETH_HLEN;
	spin_lock_bh(&priv->lock);
	priv->stats.rx_packets++;
	priv->stats.rx_bytes += rx_len;
	spin_unlock_bh(&priv->lock);
	oobnd_rx_release();
	netif_rx(skb);
}
EXPORT_SYMBOL(oobnd_rx);

static int oobnd_tx_finish(struct sk_buff *skb, bool sent)
{
	struct net_device *dev = skb->dev;
	struct oobnd_priv *priv;

	if (!dev) {
		oobnd_dbg("oobnd: SKB has NULL dev field!");
		kfree_skb(skb);
		return 1;
	}
	priv = oobnd_priv_of(dev);
	if (sent)
		oobnd_dbg("oobnd: %s tx_done, %d bytes, freeing sk_buff",
			  dev->name, skb->len);
	else
		oobnd_dbg("oobnd: %s tx_drop, freeing sk_buff", dev->name);
	spin_lock_bh(&priv->lock);
	if (sent) {
		priv->stats.tx_packets++;
		priv->stats.tx_bytes += skb->len;
	} else {
		priv->stats.tx_dropped++;
	}
	priv->tx_held--;
	spin_unlock_bh(&priv->lock);
	if (sent)
		consume_skb(skb);
	else
		kfree_skb(skb);
	return 0;
}

int oobnd_tx_done(struct sk_buff *skb)
{
	return oobnd_tx_finish(skb, true);
}
EXPORT_SYMBOL(oobnd_tx_done);

int oobnd_tx_drop(struct sk_buff *skb)
{
	return oobnd_tx_finish(skb, false);
}
EXPORT_SYMBOL(oobnd_tx_drop);

/*
 * Changing an MTU needs the networking configuration lock, so this sleeps:
 * process context only.  oobnd1 is left alone when oobnd0 refuses.
 */
int oobnd_update_mtu(int mtu)
{
	int ret;

	might_sleep();
	rtnl_lock();
	ret = dev_set_mtu(oobnd_dev[0], mtu);
	if (!ret)
		ret = dev_set_mtu(oobnd_dev[1], mtu);
	rtnl_unlock();
	return ret;
}
EXPORT_SYMBOL(oobnd_update_mtu);

/* ---- network device operations ---- */

static int oobnd_open(struct net_device *dev)
{
	struct oobnd_priv *priv = oobnd_priv_of(dev);

	oobnd_dbg("oobnd: open device %s", dev->name);
	spin_lock_bh(&priv->lock);
	if (READ_ONCE(hal_vectors) && priv->tx_enabled) {
		oobnd_dbg("oobnd:   enabling xmit queue");
		netif_start_queue(dev);
		priv->queue_started = 1;
	}
	priv->is_open = 1;
	spin_unlock_bh(&priv->lock);
	return 0;
}

static int oobnd_stop(struct net_device *dev)
{
	struct oobnd_priv *priv = oobnd_priv_of(dev);

	oobnd_dbg("oobnd: shutting interface %s", dev->name);
	spin_lock_bh(&priv->lock);
	priv->is_open = 0;
	netif_stop_queue(dev);
	priv->queue_started = 0;
	spin_unlock_bh(&priv->lock);
	return 0;
}

/* Called with the queue's transmit lock held and bottom halves off. */
static netdev_tx_t oobnd_tx(struct sk_buff *skb, struct net_device *dev)
{
	struct oobnd_priv *priv = oobnd_priv_of(dev);
	struct oobnd_hal_vectors *vec;
	int err = -ENODEV;

	oobnd_dbg("oobnd: %s xmit head/data/tail/end/len = 0x%lx/0x%lx/0x%lx/0x%lx/%d",
		  dev->name, (unsigned long)skb->head, (unsigned long)skb->data,
		  (unsigned long)skb_tail_pointer(skb),
		  (unsigned long)skb_end_pointer(skb), skb->len);
	if (oobnd_debug & OOBND_DBG_DUMP)
		oobnd_dump_pkt_debug(skb->data, skb->len);

	vec = READ_ONCE(hal_vectors);
	if (READ_ONCE(priv->tx_enabled) && vec && vec->tx) {
		u64 held;

		/*
		 * Counted as held before the module has it: it may give the
		 * frame back (tx_done, tx_drop) before tx returns.
		 */
		spin_lock(&priv->lock);
		held = ++priv->tx_held;
		spin_unlock(&priv->lock);
		err = vec->tx(skb, priv->unit, vec->tx_data);
		spin_lock(&priv->lock);
		if (!err) {
			oobnd_raise_max(held, &priv->tx_held_max);
			priv->sent_to_hal++;
			spin_unlock(&priv->lock);
			return NETDEV_TX_OK;
		}
		priv->tx_held--;
	} else {
		spin_lock(&priv->lock);
	}
	oobnd_dbg("oobnd:   disabling xmit queue, error %d", err);
	netif_stop_queue(dev);
	priv->not_sent_to_hal++;
	priv->tx_enabled = 0;
	priv->queue_started = 0;
	spin_unlock(&priv->lock);
	/* The stack keeps the frame and sends it again once woken. */
	return NETDEV_TX_BUSY;
}

static void oobnd_set_multicast_list(struct net_device *dev)
{
	struct oobnd_priv *priv = oobnd_priv_of(dev);
	struct oobnd_hal_vectors *vec;

	if (priv->unit != 0)
		return;
	oobnd_dbg("oobnd: set_multicast_list: mc_count = %d", netdev_mc_count(dev));
	vec = READ_ONCE(hal_vectors);
	if (vec && vec->set_rx_mode)
		vec->set_rx_mode(dev, vec->mc_data);
}

static int oobnd_change_mtu(struct net_device *dev, int new_mtu)
{
	oobnd_dbg("oobnd: change_mtu");
	if (new_mtu < OOBND_MIN_MTU || new_mtu > oobnd_max_mtu - OOBND_MTU_OVERHEAD)
		return -EINVAL;
	dev->mtu = new_mtu;
	return 0;
}

static struct net_device_stats *oobnd_stats(struct net_device *dev)
{
	oobnd_dbg("oobnd: stats");
	return &oobnd_priv_of(dev)->stats;
}

static const struct net_device_ops oobnd_dev_ops = {
	.ndo_open		= oobnd_open,
	.ndo_stop		= oobnd_stop,
	.ndo_start_xmit		= oobnd_tx,
	.ndo_set_rx_mode	= oobnd_set_multicast_list,
	.ndo_set_mac_address	= eth_mac_addr,
	.ndo_change_mtu		= oobnd_change_mtu,
	.ndo_get_stats		= oobnd_stats,
};

static const struct ethtool_ops oob_ethtool_ops = {
};

static void oobnd_init(struct net_device *dev)
{
	struct oobnd_priv *priv = netdev_priv(dev);

	oobnd_dbg("oobnd: init called");
	ether_setup(dev);
	dev->netdev_ops = &oobnd_dev_ops;
	dev->ethtool_ops = &oob_ethtool_ops;
	dev->flags |= IFF_MULTICAST;
	dev->mtu = oobnd_max_mtu - OOBND_MTU_OVERHEAD;
	memset(priv, 0, sizeof(*priv));
	spin_lock_init(&priv->lock);
}

/* ---- statistics files ---- */

static void oobnd_show_block(struct seq_file *m, struct oobnd_priv *priv,
			     struct net_device *dev)
{
	spin_lock_bh(&priv->lock);
	seq_printf(m, "%s diags\n", dev->name);
	seq_printf(m, "  device is %s, tx is %sABLED, netif queue is %s\n",
		   priv->is_open ? "OPEN" : "CLOSED",
		   priv->tx_enabled ? "EN" : "DIS",
		   priv->queue_started ? "STARTED" : "STOPPED");
	seq_puts(m, "\n");
	seq_puts(m, "  packet stats:                           tx                    rx\n");
	seq_printf(m, "         total packets  %20lu  %20lu\n",
		   priv->stats.tx_packets, priv->stats.rx_packets);
	seq_printf(m, "           total bytes  %20lu  %20lu\n",
		   priv->stats.tx_bytes, priv->stats.rx_bytes);
	seq_printf(m, "               dropped  %20lu\n", priv->stats.tx_dropped);
	seq_printf(m, "        held by OOBhal  %20llu  %20llu\n",
		   priv->tx_held, priv->rx_held);
	seq_printf(m, "    max held by OOBhal  %20llu  %20llu\n",
		   priv->tx_held_max, priv->rx_held_max);
	seq_printf(m, "        sent to OOBhal  %20llu\n", priv->sent_to_hal);
	seq_printf(m, "    not sent to OOBhal  %20llu\n", priv->not_sent_to_hal);
	seq_printf(m, "      dropped loopback  %20s  %20llu\n", "",
		   priv->dropped_loopback);
	if (priv->unit == 0)
		seq_printf(m, "     invalid interface  %20s  %20llu\n", "",
			   priv->invalid_interface);
	spin_unlock_bh(&priv->lock);
}

static int oobnd_proc_stats_read(struct seq_file *m, void *v)
{
	long which = (long)m->private;
	int first = 0, last = OOBND_NUM_IFS - 1, i;

	if (which == 0 || which == 1)
		first = last = which;
	for (i = first; i <= last; i++) {
		oobnd_show_block(m, oobnd_priv_of(oobnd_dev[i]), oobnd_dev[i]);
		if (i != last)
			seq_puts(m, "\n");
	}
	return 0;
}

static int oobnd_proc_trace_read(struct seq_file *m, void *v)
{
	seq_puts(m, "OOBnd Trace placeholder\n");
	return 0;
}

/* ---- load and unload ---- */

static void oobnd_remove_proc(void)
{
	int i;

	if (oobnd_proc_stats_entry)
		proc_remove(oobnd_proc_stats_entry);
	if (oobnd_proc_trace_entry)
		proc_remove(oobnd_proc_trace_entry);
	for (i = 0; i < OOBND_NUM_IFS; i++) {
		struct oobnd_priv *priv = oobnd_priv_of(oobnd_dev[i]);

		if (priv->stats_entry)
			proc_remove(priv->stats_entry);
		priv->stats_entry = NULL;
	}
	oobnd_proc_stats_entry = NULL;
	oobnd_proc_trace_entry = NULL;
}

static int __init oobnd_module_init(void)
{
	static const u8 hwaddr[OOBND_NUM_IFS][ETH_ALEN] = {
		{ 0x00, 0x00, 0x00, 0x00, 0x01, 0x00 },
		{ 0x00, 0x00, 0x00, 0x00, 0x01, 0x01 },
	};
	int i, err;

	printk("\n%s:%s: silent roll checkpoint\n", __FILE__, __func__);
	hal_vectors = NULL;
	oobnd_proc_dir = NULL;
	oobnd_proc_stats_entry = NULL;
	oobnd_proc_trace_entry = NULL;

	for (i = 0; i < OOBND_NUM_IFS; i++) {
		struct net_device *dev;

		dev = alloc_netdev_mqs(sizeof(struct oobnd_priv), "oobnd%d",
				       NET_NAME_ENUM, oobnd_init, 1, 1);
		if (!dev) {
			while (i--)
				free_netdev(oobnd_dev[i]);
			return -ENOMEM;
		}
		oobnd_priv_of(dev)->unit = i;
		eth_hw_addr_set(dev, hwaddr[i]);
		oobnd_dev[i] = dev;
	}

	for (i = 0; i < OOBND_NUM_IFS; i++) {
		err = register_netdev(oobnd_dev[i]);
		if (err) {
			printk("oobnd: error %i registering device \"%s\"\n",
			       err, oobnd_dev[i]->name);
			while (i--)
				unregister_netdev(oobnd_dev[i]);
			for (i = 0; i < OOBND_NUM_IFS; i++)
				free_netdev(oobnd_dev[i]);
			return -ENODEV;
		}
	}

	oobnd_proc_dir = proc_mkdir("driver/oob", NULL);
	if (!oobnd_proc_dir) {
		printk("oobnd: oobnd_proc_dir creation failed\n");
		for (i = 0; i < OOBND_NUM_IFS; i++) {
			unregister_netdev(oobnd_dev[i]);
			free_netdev(oobnd_dev[i]);
		}
		return -ENODEV;
	}

	oobnd_proc_stats_entry = proc_create_single_data("oobnd_stats", 0444,
				oobnd_proc_dir, oobnd_proc_stats_read, (void *)-1L);
	if (!oobnd_proc_stats_entry)
		printk("failed to create oobnd_proc_stats_entry %s\n", "oobnd_stats");

	for (i = 0; i < OOBND_NUM_IFS; i++) {
		struct oobnd_priv *priv = oobnd_priv_of(oobnd_dev[i]);

		snprintf(priv->stats_name, sizeof(priv->stats_name), "%s_stats",
			 oobnd_dev[i]->name);
		priv->stats_entry = proc_create_single_data(priv->stats_name, 0444,
				oobnd_proc_dir, oobnd_proc_stats_read,
				(void *)(long)priv->unit);
		if (!priv->stats_entry)
			printk("failed to create proc_stats_entry %s\n", priv->stats_name);
	}

	oobnd_proc_trace_entry = proc_create_single("oobnd_trace", 0444,
				oobnd_proc_dir, oobnd_proc_trace_read);
	if (!oobnd_proc_trace_entry)
		printk("failed to create proc_trace_entry %s\n", "oobnd_trace");
	return 0;
}

static void __exit oobnd_module_exit(void)
{
	int i;

	oobnd_remove_proc();
	for (i = 0; i < OOBND_NUM_IFS; i++) {
		unregister_netdev(oobnd_dev[i]);
		free_netdev(oobnd_dev[i]);
	}
	proc_remove(oobnd_proc_dir);
	oobnd_proc_dir = NULL;
}

module_init(oobnd_module_init);
module_exit(oobnd_module_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Out-of-band network relay");
