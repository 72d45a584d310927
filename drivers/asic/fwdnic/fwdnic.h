/* SPDX-License-Identifier: GPL-2.0 */
/*
 * fwdnic: driver of the forwarding ASICs.  Per-device context, the family
 * record every data-path step calls through, and the punt/inject
 * interface record.
 */
#ifndef _FWDNIC_H
#define _FWDNIC_H

#include <linux/atomic.h>
#include <linux/hrtimer.h>
#include <linux/list.h>
#include <linux/mutex.h>
#include <linux/netdevice.h>
#include <linux/pci.h>
#include <linux/semaphore.h>
#include <linux/spinlock.h>
#include <linux/uio_driver.h>
#include <linux/workqueue.h>

#include "fwdnic_regs.h"
#include "fwdnic_hooks.h"

#define QUESSA_DRV_NAME		"fwdnic_device"
#define QUESSA_VERSION		"24.7.4120.9.2"
#define QUESSA_DMA_BUF_SIZE	0x10000
#define QUESSA_NAME_LEN		64
#define QUESSA_IFNAME_LEN	32
#define QUESSA_HIST_BINS	16

/* PCI event codes of quessa_pci_event. */
enum {
	QUESSA_EVENT_REMOVED = 1,
	QUESSA_EVENT_AER_NON_RECOVERABLE = 2,
	QUESSA_EVENT_AER_RECOVERABLE = 3,
	QUESSA_EVENT_AER_RECOVERED = 4,
};

/* ---- module parameters (fwdnic_main.c) ---- */
extern unsigned int m_desc_buffer_size_bytes;
extern int m_use_polling;
extern int m_use_write_back;
extern int m_flow_control;
extern int m_flow_control_threshold;
extern int m_remote;
extern char *m_interface_base_name;
extern unsigned int m_polling_interval_usec;
extern unsigned int m_add_wrapper_header;
extern unsigned int g_fwdnic_debug_level;
extern unsigned int m_enable_cpu_affinity;
extern int m_enable_kernel_networking;
extern unsigned int g_pkt_alloc_fault_injection;
extern unsigned int g_disable_skb_teardown;
extern unsigned int g_ignore_netns_switch;
extern int m_use_uio_mmap;

#define quessa_dbg(lvl) (g_fwdnic_debug_level > (lvl))

struct quessa_nic;
struct quessa_kn;

/* What a descriptor carries, at the descriptor's index. */
struct quessa_buf_entry {
	void *buf;
	u32 is_skb;
	u32 pad;
	/* the buffer's mapping for the device (dma_len 0: none) */
	dma_addr_t dma;
	u32 dma_len;
	u32 dma_dir;
};

/* A channel's punt ring kept after its interface went away. */
struct quessa_retained {
	struct quessa_desc *ring;
	dma_addr_t ring_pa;
	struct quessa_buf_entry *list;
	char name[QUESSA_IFNAME_LEN];
};

/*
 * A punt ring given up on at teardown while the ASIC still wrote it: it,
 * its buffers and (copy mode) its data buffer stay until the device can
 * no longer reach memory.
 */
struct quessa_abandoned {
	struct list_head node;		/* quessa_data.abandoned */
	struct quessa_retained kept;
	void *data;
	dma_addr_t data_pa;
};

/* Family record: the data-path operations and the register layout. */
struct quessa_spec {
	int (*interface_init)(struct quessa_nic *nic);
	void (*activate_interface)(struct quessa_nic *nic);
	void (*deactivate_interface)(struct quessa_nic *nic);
	ssize_t (*show_if)(struct quessa_nic *nic, struct device_attribute *attr,
			   char *buf, int slot);
	struct sk_buff *(*get_ext_skb)(struct quessa_nic *nic,
				       struct quessa_desc *desc);
	void (*check_ext_pointers)(struct quessa_nic *nic);
	void (*check_inj_pointer)(struct quessa_nic *nic);
	netdev_tx_t (*nic_tx)(struct sk_buff *skb, struct net_device *ndev);
	netdev_features_t tx_features;	/* what nic_tx takes (frames in pieces) */
	const struct quessa_regs *r;
};

/* Per-ASIC context; may outlive its PCI device (fwdnic_uio.c). */
struct quessa_data {
	char name[QUESSA_NAME_LEN];
	struct pci_dev *pdev;		/* NULL once removed */
	const struct pci_device_id *id;
	const struct quessa_spec *spec;
	int family;			/* -1: no family */
	unsigned int nnics;
	struct uio_info uio;
	bool uio_registered;
	/*
	 * References besides the PCI device: open descriptors of the user
	 * I/O device, the driver's own mappings of it, and readers that
	 * look at the context after dropping quessa_devs_mutex (hold_count).
	 * Guarded by quessa_devs_mutex; the context goes when all three are
	 * 0 and pdev is NULL.
	 */
	long open_count;
	long max_open_fd;
	long map_count;
	long hold_count;
	/*
	 * The address spaces of the files open on the user I/O device (one
	 * per device node opened), whose mappings quiesce takes away; under
	 * quessa_devs_mutex.
	 */
	struct list_head uio_files;
	/* punt rings given up on (quessa_abandoned), under nics_mutexlock */
	struct list_head abandoned;
	int index;			/* uio<N> */
	atomic64_t irq_count;
	void __iomem *regs;
	int bar;
	resource_size_t bar_start, bar_len;
	void *dma_va;
	dma_addr_t dma_pa;
	u64 pci_event;
	bool msi;
	bool irq_requested;
	bool files;			/* device control files exist */
	struct net_device **nics;	/* one per slot, under nics_mutexlock */
	void *nics_freed;		/* the last interface array freed */
	struct quessa_retained *retained;
	bool nic_files;
	struct mutex nics_mutexlock;	/* interface array and commands */
	struct mutex lock;		/* quiesce */
	int quiesced;
	u32 sdk_compat_version;
	struct list_head node;		/* ldevs_list_head */
	struct quessa_kn *kn;		/* kernel networking, fwdnic_kn.h */
};

/* Punt/inject interface: the network device's private area. */
struct quessa_nic {
	struct net_device *ndev;
	struct pci_dev *pdev;
	struct quessa_data *qd;
	struct rtnl_link_stats64 stats;		/* under stats_lock */
	atomic64_t total_inject_packets;
	atomic64_t freed_inject_packets;
	atomic64_t reallocated_inject_packets;
	atomic64_t failed_reallocated_inject_packets;
	atomic64_t freed_reallocated_inject_packets;
	atomic64_t total_allocated_punt_packet;
	atomic64_t freed_punt_packets_by_driver;
	atomic64_t total_successful_punt_packets;
	atomic64_t failed_allocated_punt_packtes;
	atomic64_t *histogram;
	s64 punt_min_packet;
	s64 punt_max_packet;
	atomic64_t punt_total_packets;
	atomic64_t punt_total_polling_iterations;
	struct hrtimer poll_timer;
	u64 mac_addr;
	struct work_struct poll_work;
	bool poll_work_ready;
	struct list_head rx_batch;	/* a poll's frames for the stack */
	int poll_mode;			/* enum quessa_poll_mode */
	struct task_struct *poll_thread;
	int stop;
	struct quessa_desc *ext_ring;
	struct quessa_desc *inj_ring;
	bool ext_ring_given;		/* the ASIC's registers point at ext_ring */
	dma_addr_t ext_ring_pa;
	dma_addr_t inj_ring_pa;
	struct quessa_buf_entry *inj_buffer_list;
	struct quessa_buf_entry *ext_skb_list;
	u32 write_ptr_ext_desc;
	u32 write_ptr_inj_desc;
	u32 read_ptr_ext_desc;
	u32 read_ptr_inj_desc;
	/*
	 * Inject descriptors claimed by senders still preparing their frame
	 * (zero-copy backend), under inj_lock: the free space senders see
	 * leaves them out.
	 */
	u32 inj_claimed;
	int channel;
	int slot;			/* in the device's interface array */
	int registered;
	spinlock_t stats_lock;
	spinlock_t inj_lock;		/* inject ring, its pointers and list */
	char name[QUESSA_IFNAME_LEN];
	int active;
	int fe_mode;
	int ylm_loopback;
	int alloc_fault_count;
	int bad_desc_retries;
	struct semaphore tx_sem;
	int source_lp;
	int hostifs_stopped;		/* host interfaces bound to it stopped */
	u32 alloc_ptr_ext_desc;		/* zero-copy backend */
	/* copy-mode backend: the data buffers and their byte pointers */
	void *ext_data;
	void *inj_data;
	dma_addr_t ext_data_pa;
	dma_addr_t inj_data_pa;
	u32 read_ptr_ext_data;
	u32 write_ptr_inj_data;
	u32 read_ptr_inj_data;
};

/* How an interface's rings are polled: fixed when it is created. */
enum quessa_poll_mode {
	QUESSA_POLL_NONE,	/* nothing polls (m_use_polling 0) */
	QUESSA_POLL_TIMER,	/* a timer queues the poll work item */
	QUESSA_POLL_THREAD,	/* a polling thread of its own (CPU affinity) */
};

/*
 * Receive hook: 0 deliver here, 1 re-targeted to a host interface and
 * handed to the stack by the hook, 2 dropped.
 */
typedef int (*quessa_rx_cb_t)(struct sk_buff *skb, struct quessa_nic *nic);

/* ---- fwdnic_main.c ---- */
extern struct list_head ldevs_list_head;
extern struct mutex quessa_devs_mutex;
void quessa_pci_quiesce(struct pci_dev *pdev);
void quessa_free_device(struct quessa_data *qd);
void quessa_reset_asic_while_panic(struct quessa_data *qd);
u32 quessa_read_reg(const void __iomem *addr);
void quessa_write_reg(void __iomem *addr, u32 val);

/* ---- fwdnic_uio.c ---- */
int quessa_create_sysfs(struct pci_dev *pdev);
void quessa_remove_sysfs(struct pci_dev *pdev);
int quessa_uio_register(struct quessa_data *qd);
void quessa_uio_revoke(struct quessa_data *qd);
void quessa_uio_unregister(struct quessa_data *qd);
void quessa_device_put(struct quessa_data *qd);
void quessa_device_unhold(struct quessa_data *qd);
void quessa_pci_event_set(struct quessa_data *qd, u64 event);

/* ---- fwdnic_family.c ---- */
extern const struct quessa_spec m_solenne_spec, m_marrak_spec, m_vetrin_spec,
	m_oskel_spec, m_tessaly_spec, m_lumenor_spec, m_brevik_spec,
	m_kestra_spec;
bool is_solenne(struct pci_dev *pdev);
bool is_marrak(struct pci_dev *pdev);
bool is_vetrin(struct pci_dev *pdev);
bool is_oskel(struct pci_dev *pdev);
bool is_tessaly(struct pci_dev *pdev);
bool is_lumenor(struct pci_dev *pdev);
bool is_brevik(struct pci_dev *pdev);
bool is_kestra(struct pci_dev *pdev);
int get_device_family(struct pci_dev *pdev);
const struct quessa_spec *quessa_select_spec(struct pci_dev *pdev);
u32 read_sbif_dma_register(struct pci_dev *pdev, u32 off, int ch);
void write_sbif_dma_register(struct pci_dev *pdev, u32 off, int ch, u32 val);

/* ---- fwdnic_ring.c ---- */
int single_interface_buffer_alloc(struct pci_dev *pdev, struct quessa_nic *nic,
				  int type, void **va, dma_addr_t *pa);
void interface_buffers_free(struct pci_dev *pdev, struct quessa_nic *nic);
void interface_buffers_free_advanced(struct pci_dev *pdev,
				     struct quessa_nic *nic, int keep_punt_ring);
void interface_teardown(struct pci_dev *pdev, struct quessa_nic *nic, int flags);
u32 do_buffer_ptr_inc(struct quessa_nic *nic, u32 ptr, int type, u32 inc,
		      int contig);
int get_desc_buffer_available_space(u32 wr, u32 rd, int mult);
u32 get_ext_desc_write_pointer(struct quessa_nic *nic);
void quessa_ext_ring_take_lap(struct quessa_nic *nic);
u32 get_inject_desc_read_pointer(struct quessa_nic *nic);
int check_and_handle_bad_DMA_ptrs(struct quessa_nic *nic, u32 ptr, u32 limit);
int quessa_inj_space(struct quessa_nic *nic);
void free_punt_inject_descriptor(struct pci_dev *pdev,
				 struct quessa_buf_entry *e, const char *name);
void free_punt_pckt_buffer_if_required(struct quessa_nic *nic, unsigned int idx);
void free_old_dma_buffs_entry(struct pci_dev *pdev, struct quessa_retained *r);
void free_old_dma_buffs(struct quessa_data *qd);
void quessa_free_abandoned(struct quessa_data *qd);
unsigned int quessa_ndesc(void);
unsigned int quessa_ring_ndesc(void);

/* ---- fwdnic_nic.c ---- */
int quessa_nic_initialize(struct pci_dev *pdev);
void quessa_nic_teardown(struct pci_dev *pdev);
void quessa_nic_stop(struct pci_dev *pdev);
int add_interface(struct pci_dev *pdev, int channel, int slot);
void remove_interface(struct pci_dev *pdev, int slot);
void quessa_nic_rx(struct quessa_nic *nic, struct quessa_desc *desc, int len);
void quessa_stop_netif_queue(struct quessa_nic *nic);
void quessa_wake_netif_queue(struct quessa_nic *nic);
void quessa_nic_set_rx_packet_handler_cb(quessa_rx_cb_t cb);
int quessa_switch_netns_by_pid(struct pci_dev *pdev, struct net_device *ndev);
void set_hw_mac_addr(struct net_device *ndev, const u8 *addr);
void print_buffer(const char *func, const char *title, struct quessa_nic *nic,
		  const void *data, int len, bool as_error);
void print_descriptor(struct quessa_nic *nic, const char *func,
		      const struct quessa_desc *desc);
int quessa_poll_setup(struct quessa_nic *nic);
void quessa_poll_timer_start(struct quessa_nic *nic);
void quessa_nic_activated(struct quessa_nic *nic);

/* ---- fwdnic_hif.c: kernel networking (fwdnic_kn.h) ---- */
void quessa_kn_probe(struct quessa_data *qd);
void quessa_kn_remove(struct quessa_data *qd);
void quessa_kn_free(struct quessa_data *qd);
void quessa_hostif_stop_bound(struct quessa_nic *nic);
void quessa_hostif_wake_bound(struct quessa_nic *nic);
void quessa_hostif_start_bound(struct quessa_nic *nic);

/* ---- fwdnic_cmd.c ---- */
int quessa_nic_files_create(struct pci_dev *pdev, unsigned int count);
void quessa_nic_files_remove(struct pci_dev *pdev, unsigned int count);

static inline struct quessa_data *quessa_nic_dev(struct quessa_nic *nic)
{
	return nic->qd;
}

#endif /* _FWDNIC_H */
