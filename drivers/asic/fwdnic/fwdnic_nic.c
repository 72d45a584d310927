// SPDX-License-Identifier: GPL-2.0
/*
 * Punt/inject interfaces: one Ethernet device per occupied slot, bound to
 * a DMA channel of the ASIC.  Creation and removal, polling (timer-driven
 * work item or one CPU-bound thread per interface), the receive hand-off,
 * the common transmit checks, queue flow control, the network-namespace
 * move and the debug dumps.
 */
#include <linux/cpumask.h>
#include <linux/delay.h>
#include <linux/etherdevice.h>
#include <linux/kthread.h>
#include <linux/netdevice.h>
#include <linux/nsproxy.h>
#include <linux/rtnetlink.h>
#include <linux/sched/signal.h>
#include <linux/slab.h>
#include <net/net_namespace.h>

#include "fwdnic.h"
#include "fwdnic_pkt.h"

#define QUESSA_MIN_MTU	68
#define QUESSA_MIN_FRAME 60

/* Module-wide receive hook, read by every poll. */
static quessa_rx_cb_t quessa_rx_cb;

void quessa_nic_set_rx_packet_handler_cb(quessa_rx_cb_t cb)
{
	WRITE_ONCE(quessa_rx_cb, cb);
}

/* ---- debug dumps ---- */

void print_buffer(const char *func, const char *title, struct quessa_nic *nic,
		  const void *data, int len, bool as_error)
{
	char text[512];
	const u8 *p = data;
	int i, n = 0;

	text[0] = 0;
	for (i = 0; i < len && n < sizeof(text) - 1; i++) {
		if (!(i % 16))
			n += scnprintf(text + n, sizeof(text) - n, "\n  %p: ", p + i);
		n += scnprintf(text + n, sizeof(text) - n, "%02x ", p[i]);
	}
	if (as_error)
		pr_err("%s: %s: %s: len=%d data=%s\n", nic->name, func, title, len, text);
	else
		pr_info("%s: %s: %s: len=%d data=%s\n", nic->name, func, title, len, text);
}

void print_descriptor(struct quessa_nic *nic, const char *func,
		      const struct quessa_desc *desc)
{
	pr_info("%s: %s: desc=%p : %16ph\n", nic->name, func, desc, desc);
}

/* ---- polling ---- */

/*
 * The frames a poll punted go to the stack together once it has handed
 * the ring its buffers back: one pass through the receive path, and the
 * reader woken once, instead of a backlog round trip for each frame.
 */
static void quessa_rx_flush(struct quessa_nic *nic)
{
	if (list_empty(&nic->rx_batch))
		return;
	local_bh_disable();
	netif_receive_skb_list(&nic->rx_batch);
	local_bh_enable();
	INIT_LIST_HEAD(&nic->rx_batch);
}

static void quessa_poll(struct quessa_nic *nic)
{
	const struct quessa_spec *spec = nic->qd->spec;

	spec->check_inj_pointer(nic);
	spec->check_ext_pointers(nic);
	quessa_rx_flush(nic);
}

void quessa_poll_timer_start(struct quessa_nic *nic)
{
	hrtimer_start(&nic->poll_timer,
		      ns_to_ktime((u64)READ_ONCE(m_polling_interval_usec) * 1000),
		      HRTIMER_MODE_REL);
}

static void quessa_poll_work(struct work_struct *work)
{
	struct quessa_nic *nic = container_of(work, struct quessa_nic, poll_work);

	if (READ_ONCE(nic->stop))
		return;
	quessa_poll(nic);
	quessa_poll_timer_start(nic);
}

static enum hrtimer_restart quessa_poll_timer(struct hrtimer *t)
{
	struct quessa_nic *nic = container_of(t, struct quessa_nic, poll_timer);

	if (READ_ONCE(nic->active) && !READ_ONCE(nic->stop))
		schedule_work(&nic->poll_work);
	return HRTIMER_NORESTART;
}

/*
 * The last step of a family's activation, once its engines are enabled:
 * the queue opens, the interface counts as active and timer polling starts.
 */
void quessa_nic_activated(struct quessa_nic *nic)
{
	if (quessa_dbg(6))
		pr_info("%s: netif_wake\n", nic->name);
	WRITE_ONCE(nic->active, 1);
	quessa_wake_netif_queue(nic);
	if (nic->qd->kn)
		quessa_hostif_start_bound(nic);
	if (nic->poll_mode == QUESSA_POLL_TIMER)
		quessa_poll_timer_start(nic);
	netdev_info(nic->ndev, "%s: activated\n", nic->name);
}

static int quessa_poll_thread(void *data)
{
	struct quessa_nic *nic = data;

	while (!kthread_should_stop() && !READ_ONCE(nic->stop) &&
	       !signal_pending(current)) {
		unsigned int us = READ_ONCE(m_polling_interval_usec);

		usleep_range(us, us + 100);
		if (READ_ONCE(nic->active))
			quessa_poll(nic);
	}
	/* Stay until kthread_stop() so the caller's stop finds the task. */
	while (!kthread_should_stop())
		schedule_timeout_uninterruptible(1);
	return 0;
}

/*
 * Affinity mode: one polling thread per interface on the CPU whose number
 * is the channel.  A channel with no such CPU online gets a thread that
 * the scheduler places.
 */
static int quessa_poll_thread_start(struct quessa_nic *nic)
{
	struct task_struct *t;
	int cpu = nic->channel;

	if (cpu < nr_cpu_ids && cpu_online(cpu)) {
		t = kthread_create_on_cpu(quessa_poll_thread, nic, cpu,
					  "quessa_nic pd %d");
	} else {
		netdev_info(nic->ndev, "%s: CPU %d is not online, polling thread not bound\n",
			    nic->name, cpu);
		t = kthread_create(quessa_poll_thread, nic, "quessa_nic pd %d", cpu);
	}
	if (IS_ERR(t)) {
		pr_err("worker task error while creating for interface %d on CPU %d\n",
		       nic->channel, nic->channel);
		return -1;
	}
	nic->poll_thread = t;
	wake_up_process(t);
	return 0;
}

/*
 * The polling of a new interface, as its backend sets it up: the thread
 * in affinity mode, otherwise the work item a timer expiry queues.
 */
int quessa_poll_setup(struct quessa_nic *nic)
{
	if (nic->poll_mode == QUESSA_POLL_THREAD)
		return quessa_poll_thread_start(nic);
	INIT_WORK(&nic->poll_work, quessa_poll_work);
	nic->poll_work_ready = true;
	return 0;
}

static void quessa_poll_stop(struct quessa_nic *nic)
{
	WRITE_ONCE(nic->stop, 1);
	if (nic->poll_thread) {
		kthread_stop(nic->poll_thread);
		nic->poll_thread = NULL;
	}
	hrtimer_cancel(&nic->poll_timer);
	if (nic->poll_work_ready)
		cancel_work_sync(&nic->poll_work);
	hrtimer_cancel(&nic->poll_timer);
}

/* ---- receive ---- */

void quessa_nic_rx(struct quessa_nic *nic, struct quessa_desc *desc, int len)
{
	unsigned int idx = desc - nic->ext_ring;
	quessa_rx_cb_t cb;
	struct sk_buff *skb;
	unsigned long flags;
	int res = 0;

	if (quessa_dbg(6))
		pr_info(" %s: entering \n", __func__);
	if (!READ_ONCE(nic->active)) {
		free_punt_pckt_buffer_if_required(nic, idx);
		return;
	}
	skb = nic->qd->spec->get_ext_skb(nic, desc);
	if (!skb) {
		free_punt_pckt_buffer_if_required(nic, idx);
		return;
	}
	cb = READ_ONCE(quessa_rx_cb);
	if (cb)
		res = cb(skb, nic);
	if (res == 2) {
		spin_lock_irqsave(&nic->stats_lock, flags);
		nic->stats.rx_dropped++;
		spin_unlock_irqrestore(&nic->stats_lock, flags);
		dev_kfree_skb_any(skb);
	} else if (res == 0) {
		skb->protocol = eth_type_trans(skb, nic->ndev);
		/* delivered at the end of the poll (quessa_rx_flush) */
		list_add_tail(&skb->list, &nic->rx_batch);
	}
	spin_lock_irqsave(&nic->stats_lock, flags);
	nic->stats.rx_packets++;
	nic->stats.rx_bytes += len;
	spin_unlock_irqrestore(&nic->stats_lock, flags);
}

/* ---- transmit ---- */

static netdev_tx_t quessa_nic_tx(struct sk_buff *skb, struct net_device *ndev)
{
	struct quessa_nic *nic = netdev_priv(ndev);
	unsigned long flags;

	if (!READ_ONCE(nic->active)) {
		dev_kfree_skb_any(skb);
		return NETDEV_TX_OK;
	}
	if (ALIGN(skb->len, 16) > QUESSA_MAX_PKT) {
		net_err_ratelimited("%s: %s: input buffer too big\n", nic->name, __func__);
		goto err_free;
	}
	if (skb_put_padto(skb, QUESSA_MIN_FRAME)) {
		/* the frame is gone */
		spin_lock_irqsave(&nic->stats_lock, flags);
		nic->stats.tx_errors++;
		spin_unlock_irqrestore(&nic->stats_lock, flags);
		return NETDEV_TX_OK;
	}
	/*
	 * With kernel networking only what carries its header goes out.  A
	 * family that takes frames in pieces may have less than the header
	 * in the frame's head.
	 */
	if (m_enable_kernel_networking) {
		u8 buf[QUESSA_DUMMY_VLAN_LEN];
		const u8 *head = skb_header_pointer(skb, 0, QUESSA_DUMMY_VLAN_LEN, buf);

		if (!head || (!is_inject_packet(head, QUESSA_DUMMY_VLAN_LEN) &&
			      !is_kvl_packet(head, QUESSA_DUMMY_VLAN_LEN))) {
			if (quessa_dbg(0))
				pr_warn("%s:%s packet is without inject header", __func__,
					nic->name);
			goto err_free;
		}
	}
	if (quessa_dbg(0))
		print_buffer(__func__, "orig packet", nic, skb->data, skb_headlen(skb),
			     false);
	return nic->qd->spec->nic_tx(skb, ndev);

err_free:
	spin_lock_irqsave(&nic->stats_lock, flags);
	nic->stats.tx_errors++;
	spin_unlock_irqrestore(&nic->stats_lock, flags);
	dev_kfree_skb_any(skb);
	return NETDEV_TX_OK;
}

/* ---- flow control ---- */

/*
 * The host interfaces that send through the interface stop and start with
 * it: their frames wait in their own queues while its inject ring is full.
 */
void quessa_stop_netif_queue(struct quessa_nic *nic)
{
	if (nic->qd->kn)
		quessa_hostif_stop_bound(nic);
	netif_stop_queue(nic->ndev);
}

void quessa_wake_netif_queue(struct quessa_nic *nic)
{
	if (!READ_ONCE(nic->active))
		return;
	if (netif_queue_stopped(nic->ndev))
		netif_wake_queue(nic->ndev);
	if (nic->qd->kn)
		quessa_hostif_wake_bound(nic);
}

/* ---- network device ---- */

static int quessa_nic_open(struct net_device *ndev)
{
	struct quessa_nic *nic = netdev_priv(ndev);
	u8 addr[ETH_ALEN];

	u64_to_ether_addr(nic->mac_addr, addr);
	eth_hw_addr_set(ndev, addr);
	netif_start_queue(ndev);
	return 0;
}

static int quessa_nic_release(struct net_device *ndev)
{
	struct quessa_nic *nic = netdev_priv(ndev);

	if (quessa_dbg(6))
		pr_info("%s: %s: netif_stop\n", nic->name, __func__);
	netif_stop_queue(ndev);
	return 0;
}

static void quessa_nic_stats(struct net_device *ndev,
			     struct rtnl_link_stats64 *stats)
{
	struct quessa_nic *nic = netdev_priv(ndev);
	unsigned long flags;

	spin_lock_irqsave(&nic->stats_lock, flags);
	*stats = nic->stats;
	spin_unlock_irqrestore(&nic->stats_lock, flags);
}

static const struct net_device_ops quessa_netdev_ops = {
	.ndo_open = quessa_nic_open,
	.ndo_stop = quessa_nic_release,
	.ndo_start_xmit = quessa_nic_tx,
	.ndo_get_stats64 = quessa_nic_stats,
};

void set_hw_mac_addr(struct net_device *ndev, const u8 *addr)
{
	struct quessa_nic *nic = netdev_priv(ndev);

	rtnl_lock();
	eth_hw_addr_set(ndev, addr);
	rtnl_unlock();
	nic->mac_addr = ether_addr_to_u64(addr);
}

/* Move @ndev into the network namespace of the task writing the command. */
int quessa_switch_netns_by_pid(struct pci_dev *pdev, struct net_device *ndev)
{
	struct quessa_data *qd = pci_get_drvdata(pdev);
	pid_t pid = task_pid_vnr(current);
	struct net *net;
	int ret;

	if (g_ignore_netns_switch)
		return 0;
	net = get_net_ns_by_pid(pid);
	if (IS_ERR(net)) {
		dev_err(&pdev->dev, "%s: Get task(pid:%d comm:%s) netns failed\n",
			qd->name, pid, current->comm);
		return PTR_ERR(net);
	}
	if (net_eq(dev_net(ndev), net)) {
		put_net(net);
		return 0;
	}
	rtnl_lock();
	ret = dev_change_net_namespace(ndev, net, NULL);
	rtnl_unlock();
	if (ret)
		dev_err(&pdev->dev, "%s: Switching to task(pid:%d comm:%s) netns failed(rc=%d)\n",
			qd->name, pid, current->comm, ret);
	else
		dev_info(&pdev->dev, "%s: Switched to task (pid: %d comm: %s) netns\n",
			 qd->name, pid, current->comm);
	put_net(net);
	return ret;
}

static void quessa_setup(struct net_device *ndev)
{
	ether_setup(ndev);
	ndev->netdev_ops = &quessa_netdev_ops;
	ndev->flags |= IFF_NOARP;
	ndev->watchdog_timeo = 0;
	ndev->min_mtu = QUESSA_MIN_MTU;
	ndev->max_mtu = QUESSA_MAX_PKT;
	ndev->mtu = ETH_DATA_LEN;
	/* room for the inject header in front of an aligned frame */
	ndev->needed_headroom = QUESSA_INJ_HDR_LEN + QUESSA_INJ_ALIGN - 1;
}

int add_interface(struct pci_dev *pdev, int channel, int slot)
{
	struct quessa_data *qd = pci_get_drvdata(pdev);
	struct net_device *ndev;
	struct quessa_nic *nic;
	char name[IFNAMSIZ];
	int ret;

	lockdep_assert_held(&qd->nics_mutexlock);
	if (qd->nics[slot]) {
		dev_warn(&pdev->dev, "quessa%d: %s: interface %d already active",
			 qd->index, __func__, slot);
		return 0;
	}
	snprintf(name, sizeof(name), "%s%d_%d", m_interface_base_name, qd->index, slot);
	ndev = alloc_netdev(sizeof(*nic), name, NET_NAME_USER, quessa_setup);
	if (!ndev) {
		dev_err(&pdev->dev, "quessa%d: %s: alloc_etherdev failed\n",
			qd->index, __func__);
		return -ENOMEM;
	}
	SET_NETDEV_DEV(ndev, &pdev->dev);
	ndev->hw_features |= qd->spec->tx_features;
	ndev->features |= qd->spec->tx_features;
	nic = netdev_priv(ndev);
	memset(nic, 0, sizeof(*nic));
	nic->channel = channel;
	nic->slot = slot;
	/*
	 * The mode parameters are writable: an interface is polled the way
	 * it was created, whatever they say later.
	 */
	nic->poll_mode = READ_ONCE(m_enable_cpu_affinity) ? QUESSA_POLL_THREAD :
			 m_use_polling ? QUESSA_POLL_TIMER : QUESSA_POLL_NONE;
	nic->ndev = ndev;
	nic->pdev = pdev;
	nic->qd = qd;
	strscpy(nic->name, name, sizeof(nic->name));
	spin_lock_init(&nic->stats_lock);
	spin_lock_init(&nic->inj_lock);
	INIT_LIST_HEAD(&nic->rx_batch);
	hrtimer_init(&nic->poll_timer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
	nic->poll_timer.function = quessa_poll_timer;

	ret = qd->spec->interface_init(nic);
	if (ret) {
		dev_err(&pdev->dev, "%s: %s: interface_init failed %d\n", nic->name,
			__func__, ret);
		quessa_poll_stop(nic);
		goto err_free;
	}
	if (qd->retained)
		free_old_dma_buffs_entry(pdev, &qd->retained[channel]);
	quessa_hook(QUESSA_HOOK_NIC_SETUP, NULL, NULL);
	ret = register_netdev(ndev);
	if (ret) {
		dev_err(&pdev->dev, "%s: %s: register_netdev failed %d\n", nic->name,
			__func__, ret);
		quessa_poll_stop(nic);
		interface_teardown(pdev, nic, 0);
		goto err_free;
	}
	nic->registered = 1;
	nic->punt_min_packet = S64_MAX;
	nic->punt_max_packet = 0;
	atomic64_set(&nic->punt_total_packets, 0);
	atomic64_set(&nic->punt_total_polling_iterations, 0);
	nic->alloc_fault_count = 0;
	nic->bad_desc_retries = 0;
	/*
	 * Host interfaces find the slot without the mutex (their transmit):
	 * it is published only now that the interface is whole.
	 */
	smp_store_release(&qd->nics[slot], ndev);
	netdev_info(ndev, "%s: added\n", nic->name);
	if (nic->poll_mode == QUESSA_POLL_TIMER)
		quessa_poll_timer_start(nic);
	quessa_switch_netns_by_pid(pdev, ndev);
	return 0;

err_free:
	free_netdev(ndev);
	return ret;
}

void remove_interface(struct pci_dev *pdev, int slot)
{
	struct quessa_data *qd = pci_get_drvdata(pdev);
	struct net_device *ndev = qd->nics[slot];
	struct quessa_nic *nic;
	unsigned int i;

	lockdep_assert_held(&qd->nics_mutexlock);
	if (!ndev) {
		dev_warn(&pdev->dev, "quessa%d: %s: interface %d is not active\n",
			 qd->index, __func__, slot);
		return;
	}
	nic = netdev_priv(ndev);
	netdev_info(ndev, "%s: removing\n", nic->name);
	/*
	 * Host interfaces transmit through this slot from their own transmit
	 * path, under RCU and without the mutex: unpublish it first, and let
	 * every such sender finish before the rings go.
	 */
	WRITE_ONCE(qd->nics[slot], NULL);
	synchronize_net();
	qd->spec->deactivate_interface(nic);
	quessa_poll_stop(nic);
	if (nic->registered) {
		unregister_netdev(ndev);
		nic->registered = 0;
	}
	if (quessa_dbg(0) && nic->ext_ring) {
		pr_info("removing quessa%d_%d: alloc=%x, read=%x \n", qd->index, slot,
			nic->alloc_ptr_ext_desc, nic->read_ptr_ext_desc);
		for (i = 0; i < quessa_ndesc(); i++)
			pr_info("entry %d, desc.pyhs_addr=%llx, ext_skb_list.skb %llx\n", i,
				(unsigned long long)le64_to_cpu(nic->ext_ring[i].addr),
				nic->ext_skb_list ?
				(unsigned long long)(unsigned long)nic->ext_skb_list[i].buf : 0ULL);
	}
	interface_teardown(pdev, nic, 0);
	free_netdev(ndev);
}

void quessa_nic_stop(struct pci_dev *pdev)
{
	struct quessa_data *qd = pci_get_drvdata(pdev);
	unsigned int i;

	if (!qd || !qd->nics)
		return;
	mutex_lock(&qd->nics_mutexlock);
	for (i = 0; qd->nics && i < qd->nnics; i++) {
		struct quessa_nic *nic;

		if (!qd->nics[i])
			continue;
		nic = netdev_priv(qd->nics[i]);
		netdev_info(nic->ndev, "%s: stopping\n", nic->name);
		qd->spec->deactivate_interface(nic);
		netdev_info(nic->ndev, "%s: stopped\n", nic->name);
	}
	mutex_unlock(&qd->nics_mutexlock);
}

void quessa_nic_teardown(struct pci_dev *pdev)
{
	struct quessa_data *qd = pci_get_drvdata(pdev);
	unsigned int i;

	if (!qd)
		return;
	/*
	 * The command files go first, outside the interface lock: their
	 * writers take that lock, and removing a file waits for them.
	 */
	if (qd->nic_files) {
		quessa_nic_files_remove(pdev, qd->nnics);
		qd->nic_files = false;
	}
	mutex_lock(&qd->nics_mutexlock);
	if (qd->nics) {
		struct net_device **nics = qd->nics;

		for (i = 0; i < qd->nnics; i++)
			if (nics[i])
				remove_interface(pdev, i);
		/* host-interface senders read the array without the mutex */
		WRITE_ONCE(qd->nics, NULL);
		synchronize_net();
		WRITE_ONCE(qd->nics_freed, nics);
		kfree(nics);
	}
	free_old_dma_buffs(qd);
	mutex_unlock(&qd->nics_mutexlock);
}

int quessa_nic_initialize(struct pci_dev *pdev)
{
	struct quessa_data *qd = pci_get_drvdata(pdev);
	int f = quessa_family_of(pdev->device);
	int ret;

	if (qd->nics)
		return 0;
	/* Refused at load already; kept for a value set before any check. */
	if (!quessa_desc_buf_size_ok(m_desc_buffer_size_bytes)) {
		dev_err(&pdev->dev, "quessa%d: %s: invalid desc buffer size%d\n",
			qd->index, __func__,
			quessa_data_buf_size(m_desc_buffer_size_bytes));
		return -EINVAL;
	}
	qd->nnics = quessa_family_nics(pdev->device);
	qd->family = f;
	qd->nics = kcalloc(qd->nnics, sizeof(*qd->nics), GFP_KERNEL);
	if (!qd->nics) {
		dev_err(&pdev->dev, "quessa%d: %s: kmalloc failed\n", qd->index, __func__);
		return -ENOMEM;
	}
	if (f >= 0 && quessa_families[f].retained) {
		qd->retained = kcalloc(qd->nnics, sizeof(*qd->retained), GFP_KERNEL);
		if (!qd->retained) {
			dev_err(&pdev->dev, "quessa%d: %s: kmalloc failed\n",
				qd->index, __func__);
			quessa_nic_teardown(pdev);
			return -ENOMEM;
		}
	}
	qd->spec = quessa_select_spec(pdev);
	if (!qd->spec) {
		dev_err(&pdev->dev, "quessa%d: %s:: init_device_specific_fields failed %d\n",
			qd->index, __func__, -ENODEV);
		quessa_nic_teardown(pdev);
		return -ENODEV;
	}
	ret = quessa_nic_files_create(pdev, qd->nnics);
	if (ret) {
		dev_err(&pdev->dev, "quessa%d: %s: device_create_file failed %d\n",
			qd->index, "add_sysfs_files", ret);
		quessa_nic_teardown(pdev);
		return ret;
	}
	qd->nic_files = true;
	quessa_nic_set_rx_packet_handler_cb(NULL);
	return 0;
}
