// SPDX-License-Identifier: GPL-2.0
/*
 * fwdnic: PCI driver of the forwarding ASICs.  Maps one memory BAR and a
 * 64 KiB DMA buffer for the user-space SDK (user I/O device), counts the
 * ASIC's interrupts, reports PCIe error recovery as events, sets up the
 * punt/inject interfaces and resets the ASIC at panic when asked.
 */
#include <linux/aer.h>
#include <linux/delay.h>
#include <linux/dma-mapping.h>
#include <linux/if_ether.h>
#include <linux/interrupt.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/netdevice.h>
#include <linux/panic_notifier.h>
#include <linux/pci.h>
#include <linux/slab.h>

#include "regio.h"
#include "fwdnic.h"

/* ---- module parameters ---- */

unsigned int m_desc_buffer_size_bytes = 4096;
int m_use_polling = 1;
int m_use_write_back;
int m_flow_control = 1;
int m_flow_control_threshold = 48;
int m_remote = 1;
char *m_interface_base_name = "quessa";
unsigned int m_polling_interval_usec = 1000;
unsigned int m_add_wrapper_header;
unsigned int g_fwdnic_debug_level;
unsigned int m_enable_cpu_affinity;
int m_enable_kernel_networking;
unsigned int g_pkt_alloc_fault_injection;
unsigned int g_disable_skb_teardown;
static unsigned int g_reset_dma_in_last_deactivate;
unsigned int g_ignore_netns_switch;
static int m_reset_hw_in_panic;
static int m_kexec_rld;
int m_use_uio_mmap = -1;
static int m_use_64bit_bar = 1;

/*
 * The ring size sets the descriptor count (size / 16) and the histogram
 * bin width (size / 256): only multiples of 256 up to 64 KiB make sense,
 * anything else would divide by zero or index past the histogram.
 */
static int desc_buffer_size_set(const char *val, const struct kernel_param *kp)
{
	unsigned int n;
	int ret = kstrtouint(val, 0, &n);

	if (ret)
		return ret;
	if (!quessa_desc_buf_size_ok(n)) {
		pr_err("fwdnic_device: m_desc_buffer_size_bytes=%u: must be a multiple of %u from %u to %u\n",
		       n, QUESSA_DESC_BUF_ALIGN, QUESSA_DESC_BUF_MIN,
		       QUESSA_DESC_BUF_MAX);
		return -EINVAL;
	}
	*(unsigned int *)kp->arg = n;
	return 0;
}

static const struct kernel_param_ops desc_buffer_size_ops = {
	.set = desc_buffer_size_set,
	.get = param_get_uint,
};

module_param_cb(m_desc_buffer_size_bytes, &desc_buffer_size_ops,
		&m_desc_buffer_size_bytes, 0444);
MODULE_PARM_DESC(m_desc_buffer_size_bytes, "Size of descriptors buffer in bytes");
module_param(m_use_polling, int, 0444);
MODULE_PARM_DESC(m_use_polling, "Use polling for checking punted packets");
module_param(m_use_write_back, int, 0444);
MODULE_PARM_DESC(m_use_write_back, "Read write pointers from memory");
module_param(m_flow_control, int, 0444);
MODULE_PARM_DESC(m_flow_control, "Enable flow control");
module_param(m_flow_control_threshold, int, 0444);
MODULE_PARM_DESC(m_flow_control_threshold, "Flow control threshold");
module_param(m_remote, int, 0444);
MODULE_PARM_DESC(m_remote, "Use system memory");
module_param(m_interface_base_name, charp, 0444);
MODULE_PARM_DESC(m_interface_base_name, "Interface base name");
module_param(m_polling_interval_usec, uint, 0644);
MODULE_PARM_DESC(m_polling_interval_usec, "Polling interval in micro-seconds");
module_param(m_add_wrapper_header, uint, 0444);
MODULE_PARM_DESC(m_add_wrapper_header, "Wrap packets with an extra header identifying DSP (test mode feature)");
module_param(g_fwdnic_debug_level, uint, 0644);
MODULE_PARM_DESC(g_fwdnic_debug_level, "Debug level. 0: no debug prints; 1: basic debug prints; 7: full debug prints.");
module_param(m_enable_cpu_affinity, uint, 0644);
MODULE_PARM_DESC(m_enable_cpu_affinity, "If enabled, each NIC will be handled in a separate task associated with one CPU core exclusivelly");
module_param(m_enable_kernel_networking, int, 0444);
MODULE_PARM_DESC(m_enable_kernel_networking, "Enable kernel networking for packet processing");
module_param(g_pkt_alloc_fault_injection, uint, 0644);
MODULE_PARM_DESC(g_pkt_alloc_fault_injection, "Inject packet buffer allocation failure.");
module_param(g_disable_skb_teardown, uint, 0644);
MODULE_PARM_DESC(g_disable_skb_teardown, "Disable skb list free in the sequence of interface teardown. CAUTION: It is highly not recommended to turn on this flag as it will cause memory leaks.");
module_param(g_reset_dma_in_last_deactivate, uint, 0644);
MODULE_PARM_DESC(g_reset_dma_in_last_deactivate, "[DEPRECATED] Reset the ASIC DMA after de-activating the last interface.This flag is used when the deactivated interface may be re-activated without device reset.");
module_param(g_ignore_netns_switch, uint, 0444);
MODULE_PARM_DESC(g_ignore_netns_switch, "Ignore switching the interface to the netns of the created task.");
module_param(m_reset_hw_in_panic, int, 0444);
MODULE_PARM_DESC(m_reset_hw_in_panic, "Reset the HW when having kernel panic.");
module_param(m_kexec_rld, int, 0644);
MODULE_PARM_DESC(m_kexec_rld, "Quessa kexec reload");
module_param(m_use_uio_mmap, int, 0444);
MODULE_PARM_DESC(m_use_uio_mmap, "Use quessa or uio mmap");
module_param(m_use_64bit_bar, int, 0444);
MODULE_PARM_DESC(m_use_64bit_bar, "Use 64bit BAR for memory-mapped access");

/* Every context alive, including those whose PCI device is gone. */
LIST_HEAD(ldevs_list_head);
/* Guards ldevs_list_head and each context's reference counts. */
DEFINE_MUTEX(quessa_devs_mutex);

static const struct pci_device_id quessa_pci_ids[] = {
	{ PCI_DEVICE(0x1747, 0x0002) },
	{ PCI_DEVICE(0x16C3, 0xABCD) },
	{ PCI_DEVICE(0x1E3D, 0xABCD) },
	{ PCI_DEVICE(0x1E3D, 0xA001) },
	{ PCI_DEVICE(0x1E3D, 0xA003) },
	{ PCI_DEVICE(0x1E3D, 0xA004) },
	{ PCI_DEVICE(0x1E3D, 0xA005) },
	{ PCI_DEVICE(0x17CD, 0xA005) },
	{ PCI_DEVICE(0x1E3D, 0xA006) },
	{ PCI_DEVICE(0x1E3D, 0xA007) },
	{ PCI_DEVICE(0x1E3D, 0xA008) },
	{ }
};
MODULE_DEVICE_TABLE(pci, quessa_pci_ids);

/* ---- register access ---- */

/* A read of 0xBADBADBA is read once more; the second value stands. */
u32 quessa_read_reg(const void __iomem *addr)
{
	u32 v = regio_readl(addr);

	if (v == QUESSA_REG_RETRY)
		v = regio_readl(addr);
	return v;
}

void quessa_write_reg(void __iomem *addr, u32 val)
{
	regio_writel(val, addr);
}

static const char *channel_state_name(pci_channel_state_t s)
{
	switch (s) {
	case pci_channel_io_normal:
		return "io_normal";
	case pci_channel_io_frozen:
		return "io_frozen";
	case pci_channel_io_perm_failure:
		return "io_perm_failure";
	}
	return "UNKNOWN";
}

/* ---- interrupts ---- */

static irqreturn_t quessa_pci_msi_handler(int irq, void *data)
{
	struct quessa_data *qd = data;

	atomic64_inc(&qd->irq_count);
	uio_event_notify(&qd->uio);
	return IRQ_HANDLED;
}

/*
 * Legacy line, maybe shared.  The line is level-triggered and stays
 * asserted until the SDK acknowledges the ASIC through its register map,
 * so the device's interrupt is masked here (INTx disable) and unmasked
 * again by the SDK through the user I/O device's interrupt control.
 */
static irqreturn_t quessa_pci_irq_handler(int irq, void *data)
{
	struct quessa_data *qd = data;
	u32 status = quessa_read_reg(qd->regs +
				     quessa_irq_status_reg(qd->pdev->device));

	if (!status)
		return IRQ_NONE;
	pci_check_and_mask_intx(qd->pdev);
	atomic64_inc(&qd->irq_count);
	uio_event_notify(&qd->uio);
	return IRQ_HANDLED;
}

/* ---- quiesce and remove ---- */

/*
 * The device stops reaching memory: its engines were stopped before, and
 * with bus mastering off not even a write still under way lands.  Every
 * buffer the device was given is freed only after this.
 */
static void quessa_bus_off(struct quessa_data *qd, struct pci_dev *pdev)
{
	quessa_hook(QUESSA_HOOK_MASTER_OFF, NULL, NULL);
	if (pci_is_enabled(pdev))
		pci_clear_master(pdev);
}

static void quessa_uninit_pci(struct quessa_data *qd, struct pci_dev *pdev)
{
	/* no caller frees the SDK's buffer under a device that still writes */
	if (pci_is_enabled(pdev))
		pci_clear_master(pdev);
	if (qd->dma_va) {
		dma_free_coherent(&pdev->dev, QUESSA_DMA_BUF_SIZE, qd->dma_va,
				  qd->dma_pa);
		qd->dma_va = NULL;
		qd->dma_pa = 0;
	}
	if (qd->regs) {
		pci_iounmap(pdev, qd->regs);
		qd->regs = NULL;
	}
	if (pdev->msi_enabled)
		pci_disable_msi(pdev);
	pci_release_regions(pdev);
	if (pci_is_enabled(pdev))
		pci_disable_device(pdev);
	quessa_free_abandoned(qd);
}

void quessa_pci_quiesce(struct pci_dev *pdev)
{
	struct quessa_data *qd = pci_get_drvdata(pdev);

	if (PCI_FUNC(pdev->devfn)) {
		dev_info(&pdev->dev, "%s: ignore non-zero PCI function\n", __func__);
		return;
	}
	if (!qd)
		return;
	dev_info(&pdev->dev, "%s: open_count=%ld\n", __func__, READ_ONCE(qd->open_count));
	mutex_lock(&qd->lock);
	if (!qd->quiesced) {
		qd->quiesced = 1;
		/*
		 * One order for quiesce, unbind and surprise removal: the
		 * engines stop, the device loses the bus, and only then do
		 * the rings, their buffers and the SDK's buffer go.
		 */
		quessa_nic_stop(pdev);
		quessa_bus_off(qd, pdev);
		dev_info(&pdev->dev, "%s: nic tear down, pdev=%p, dev=%p\n",
			 __func__, pdev, qd);
		quessa_nic_teardown(pdev);
		dev_info(&pdev->dev, "%s: free_irq\n", __func__);
		if (qd->irq_requested) {
			free_irq(pdev->irq, qd);
			qd->irq_requested = false;
		}
		dev_info(&pdev->dev, "%s: uninit pci\n", __func__);
		quessa_uio_revoke(qd);
		quessa_uninit_pci(qd, pdev);
		dev_info(&pdev->dev, "%s: end\n", __func__);
	}
	mutex_unlock(&qd->lock);
}

/* Unlink and free; nothing when the context is not in the list. */
void quessa_free_device(struct quessa_data *qd)
{
	struct quessa_data *p;

	lockdep_assert_held(&quessa_devs_mutex);
	list_for_each_entry(p, &ldevs_list_head, node) {
		if (p == qd) {
			list_del(&qd->node);
			kfree(qd);
			return;
		}
	}
}

static void quessa_pci_remove(struct pci_dev *pdev)
{
	struct quessa_data *qd = pci_get_drvdata(pdev);

	if (PCI_FUNC(pdev->devfn)) {
		dev_info(&pdev->dev, "%s: ignore non-zero PCI function\n", __func__);
		return;
	}
	if (!qd)
		return;
	dev_info(&pdev->dev, "%s: open_count=%ld\n", __func__, READ_ONCE(qd->open_count));
	quessa_kn_remove(qd);
	quessa_pci_event_set(qd, QUESSA_EVENT_REMOVED);
	quessa_pci_quiesce(pdev);
	quessa_kn_free(qd);
	dev_info(&pdev->dev, "%s: uio_unregister_device\n", __func__);
	quessa_uio_unregister(qd);
	dev_info(&pdev->dev, "%s: remove sysfs attributes\n", __func__);
	quessa_remove_sysfs(pdev);
	mutex_lock(&quessa_devs_mutex);
	qd->pdev = NULL;
	/*
	 * The user I/O core calls no hook of an unregistered device: files
	 * still open will close without a release call, so they hold the
	 * context no longer.  Mappings made by this driver keep it (their
	 * fault handler still looks at it) until they are unmapped.
	 */
	qd->open_count = 0;
	mutex_unlock(&quessa_devs_mutex);
	pci_set_drvdata(pdev, NULL);
	dev_info(&pdev->dev, "%s: release context\n", __func__);
	quessa_device_put(qd);
	dev_info(&pdev->dev, "%s: end\n", __func__);
}

/* ---- probe ---- */

/* Take a BAR out of play: out of the resource tree first, then cleared. */
static void quessa_drop_bar(struct pci_dev *pdev, int bar)
{
	struct resource *res = &pdev->resource[bar];

	if (res->parent)
		release_resource(res);
	res->start = 0;
	res->end = 0;
	res->flags = IORESOURCE_DISABLED;
}

static int quessa_enable(struct pci_dev *pdev, int bar)
{
	int ret;

	if (m_kexec_rld) {
		dev_info(&pdev->dev, "pci_enable_device (kexec reload): Fixing up resources ...\n");
		ret = pci_assign_resource(pdev, bar);
		if (ret) {
			dev_err(&pdev->dev, "pci_assign_resource, bar=%d, error %d\n", bar, ret);
			return ret;
		}
	}
	ret = pci_enable_device(pdev);
	if (!ret)
		return 0;
	dev_info(&pdev->dev, "pci_enable_device (attempt 1): error %d. Fixing up resources ...\n", ret);
	ret = pci_assign_resource(pdev, bar);
	if (ret) {
		dev_err(&pdev->dev, "pci_assign_resource, bar=%d, error %d\n", bar, ret);
		return ret;
	}
	ret = pci_enable_device(pdev);
	if (ret)
		dev_err(&pdev->dev, "pci_enable_device (attempt 2): error %d. Giving up.\n", ret);
	return ret;
}

static void quessa_print_aer(struct pci_dev *pdev)
{
	int aer = pci_find_ext_capability(pdev, PCI_EXT_CAP_ID_ERR);
	u32 cs, cm, us, um;

	if (!aer)
		return;
	pci_read_config_dword(pdev, aer + PCI_ERR_COR_STATUS, &cs);
	pci_read_config_dword(pdev, aer + PCI_ERR_COR_MASK, &cm);
	pci_read_config_dword(pdev, aer + PCI_ERR_UNCOR_STATUS, &us);
	pci_read_config_dword(pdev, aer + PCI_ERR_UNCOR_MASK, &um);
	dev_info(&pdev->dev, "cor status=0x%x, mask=0x%x; uncor status=0x%x, mask=0x%x\n",
		 cs, cm, us, um);
}

static int quessa_pci_probe(struct pci_dev *pdev, const struct pci_device_id *id)
{
	struct quessa_data *qd;
	int ret, bar;

	if (PCI_FUNC(pdev->devfn)) {
		dev_info(&pdev->dev, "%s: ignore non-zero PCI function\n", __func__);
		return 0;
	}
	dev_info(&pdev->dev, "%s: start\n", __func__);
	if (pdev->error_state != pci_channel_io_normal) {
		dev_err(&pdev->dev, "%s: channel error_state=%d (%s)\n", __func__,
			pdev->error_state, channel_state_name(pdev->error_state));
		return -EINVAL;
	}
	quessa_print_aer(pdev);

	qd = kzalloc(sizeof(*qd), GFP_KERNEL);
	if (!qd) {
		dev_err(&pdev->dev, "failed to allocate memory.\n");
		return -ENOMEM;
	}
	qd->pdev = pdev;
	qd->id = id;
	qd->family = -1;
	qd->max_open_fd = 2;
	atomic64_set(&qd->irq_count, 0);
	mutex_init(&qd->lock);
	mutex_init(&qd->nics_mutexlock);
	INIT_LIST_HEAD(&qd->uio_files);
	INIT_LIST_HEAD(&qd->abandoned);
	mutex_lock(&quessa_devs_mutex);
	list_add_tail(&qd->node, &ldevs_list_head);
	mutex_unlock(&quessa_devs_mutex);
	pci_set_drvdata(pdev, qd);
	snprintf(qd->name, sizeof(qd->name), "%s_%x:%x.%x_%hx:%hx", "fwdnic_device",
		 pdev->bus->number, PCI_SLOT(pdev->devfn), PCI_FUNC(pdev->devfn),
		 pdev->vendor, pdev->device);
	dev_info(&pdev->dev, "name %s\n", qd->name);

	bar = m_use_64bit_bar ? 0 : 2;
	quessa_drop_bar(pdev, m_use_64bit_bar ? 2 : 0);
	qd->bar = bar;

	ret = quessa_enable(pdev, bar);
	if (ret)
		goto err_free;
	ret = pci_request_regions(pdev, QUESSA_DRV_NAME);
	if (ret) {
		dev_err(&pdev->dev, "pci_request_regions error %d\n", ret);
		goto err_disable;
	}
	ret = dma_set_mask_and_coherent(&pdev->dev, DMA_BIT_MASK(64));
	if (!ret) {
		dev_info(&pdev->dev, "Coherent 64b DMA available\n");
	} else {
		ret = dma_set_mask_and_coherent(&pdev->dev, DMA_BIT_MASK(32));
		if (ret) {
			dev_err(&pdev->dev, "No suitable DMA available\n");
			goto err_regions;
		}
		dev_info(&pdev->dev, "Coherent 32b DMA available\n");
	}
	pci_enable_pcie_error_reporting(pdev);
	pci_set_master(pdev);
	ret = pci_enable_msi(pdev);
	if (ret)
		dev_info(&pdev->dev, "Failed enabling msi, error %d. Ignore and fallback to legacy IRQ\n", ret);
	qd->msi = pdev->msi_enabled;
	pci_save_state(pdev);

	qd->bar_start = pci_resource_start(pdev, bar);
	qd->bar_len = pci_resource_end(pdev, bar) ?
		      pci_resource_end(pdev, bar) - qd->bar_start + 1 : 0;
	qd->regs = pci_iomap(pdev, bar, 0);
	if (!qd->regs) {
		dev_err(&pdev->dev, "Failed mapping PCI memory, bar=%d\n", bar);
		ret = -EIO;
		goto err_msi;
	}
	/*
	 * A compound allocation: the user I/O core hands its pages out one
	 * by one on fault and takes a reference on each, which a tail page
	 * of a plain high-order block does not hold.  Quiesce takes them
	 * out of every mapping before the buffer is freed.
	 */
	qd->dma_va = dma_alloc_coherent(&pdev->dev, QUESSA_DMA_BUF_SIZE,
					&qd->dma_pa, GFP_KERNEL | __GFP_COMP);
	if (!qd->dma_va) {
		dev_err(&pdev->dev, "Could not allocate external coherent memory\n");
		ret = -EIO;
		goto err_unmap;
	}
	pcie_capability_clear_word(pdev, PCI_EXP_DEVCTL, PCI_EXP_DEVCTL_NOSNOOP_EN);

	ret = quessa_create_sysfs(pdev);
	if (ret)
		goto err_dma;
	ret = quessa_uio_register(qd);
	if (ret) {
		dev_err(&pdev->dev, "uio_register_device error %d\n", ret);
		goto err_sysfs;
	}
	if (qd->msi)
		ret = request_irq(pdev->irq, quessa_pci_msi_handler, 0, qd->name, qd);
	else
		ret = request_irq(pdev->irq, quessa_pci_irq_handler, IRQF_SHARED,
				  qd->name, qd);
	if (ret) {
		dev_err(&pdev->dev, "request_irq error %d\n", ret);
		goto err_uio;
	}
	qd->irq_requested = true;
	ret = quessa_nic_initialize(pdev);
	if (ret < 0) {
		dev_err(&pdev->dev, "quessa_nic_initialize error %d\n", ret);
		goto err_irq;
	}
	if (m_enable_kernel_networking)
		quessa_kn_probe(qd);

	dev_info(&pdev->dev, "MSI enabled %d, pdev->irq %d\n", qd->msi, pdev->irq);
	dev_info(&pdev->dev, "BAR %d: start=0x%llx, internal_addr=%p, len=0x%llx, flags=0x%lx\n",
		 bar, (unsigned long long)qd->bar_start, qd->regs,
		 (unsigned long long)qd->uio.mem[0].size, pci_resource_flags(pdev, bar));
	dev_info(&pdev->dev, "DMA Memory: dma_pa=0x%llx, dma_va=%p, len=0x%llx\n",
		 (unsigned long long)qd->dma_pa, qd->dma_va,
		 (unsigned long long)QUESSA_DMA_BUF_SIZE);
	dev_info(&pdev->dev, "%s: end\n", __func__);
	qd->sdk_compat_version = 0;
	return 0;

err_irq:
	free_irq(pdev->irq, qd);
	qd->irq_requested = false;
err_uio:
	/* user space may have mapped the device already */
	quessa_uio_revoke(qd);
	quessa_uio_unregister(qd);
err_sysfs:
	quessa_remove_sysfs(pdev);
err_dma:
	/* the SDK may have handed the buffer to the device already */
	pci_clear_master(pdev);
	dma_free_coherent(&pdev->dev, QUESSA_DMA_BUF_SIZE, qd->dma_va, qd->dma_pa);
	qd->dma_va = NULL;
err_unmap:
	pci_iounmap(pdev, qd->regs);
	qd->regs = NULL;
err_msi:
	if (pdev->msi_enabled)
		pci_disable_msi(pdev);
	pci_clear_master(pdev);
err_regions:
	pci_release_regions(pdev);
err_disable:
	pci_disable_device(pdev);
err_free:
	pci_set_drvdata(pdev, NULL);
	mutex_lock(&quessa_devs_mutex);
	quessa_free_device(qd);
	mutex_unlock(&quessa_devs_mutex);
	return ret;
}

/* ---- PCIe error recovery ---- */

static void notify_aer(struct pci_dev *pdev, int event)
{
	struct quessa_data *qd = pci_get_drvdata(pdev);

	if (PCI_FUNC(pdev->devfn)) {
		dev_info(&pdev->dev, "%s: ignore non-zero PCI function\n", __func__);
		return;
	}
	dev_info(&pdev->dev, "notify_aer: event=%d (%s)\n", event,
		 event == QUESSA_EVENT_AER_NON_RECOVERABLE ? "AER_NON_RECOVERABLE" :
		 event == QUESSA_EVENT_AER_RECOVERABLE ? "AER_RECOVERABLE" :
		 "AER_RECOVERED");
	if (qd)
		quessa_pci_event_set(qd, event);
}

static pci_ers_result_t quessa_pci_error_detected(struct pci_dev *pdev,
						  pci_channel_state_t state)
{
	int aer;

	dev_err(&pdev->dev, "error_detected: channel state=%d (%s)\n", state,
		channel_state_name(state));
	if (state == pci_channel_io_normal) {
		u32 status = 0, mask = 0;

		aer = pci_find_ext_capability(pdev, PCI_EXT_CAP_ID_ERR);
		if (aer) {
			pci_read_config_dword(pdev, aer + PCI_ERR_UNCOR_STATUS, &status);
			pci_read_config_dword(pdev, aer + PCI_ERR_UNCOR_MASK, &mask);
		}
		if (!(status & ~mask)) {
			dev_info(&pdev->dev, "%s: IO normal, no correctable/uncorrectable errors in quessa device, skip AER handling\n",
				 __func__);
			return PCI_ERS_RESULT_NONE;
		}
	}
	quessa_nic_stop(pdev);
	if (pci_is_enabled(pdev))
		pci_disable_device(pdev);
	switch (state) {
	case pci_channel_io_normal:
		notify_aer(pdev, QUESSA_EVENT_AER_RECOVERABLE);
		return PCI_ERS_RESULT_CAN_RECOVER;
	case pci_channel_io_frozen:
	case pci_channel_io_perm_failure:
		notify_aer(pdev, QUESSA_EVENT_AER_NON_RECOVERABLE);
		quessa_nic_teardown(pdev);
		return PCI_ERS_RESULT_DISCONNECT;
	}
	dev_err(&pdev->dev, "error_detected: unexpected channel state=%d\n", state);
	return PCI_ERS_RESULT_NONE;
}

static pci_ers_result_t quessa_pci_mmio_enabled(struct pci_dev *pdev)
{
	dev_info(&pdev->dev, "mmio_enabled\n");
	return PCI_ERS_RESULT_RECOVERED;
}

static pci_ers_result_t quessa_pci_slot_reset(struct pci_dev *pdev)
{
	dev_info(&pdev->dev, "slot_reset\n");
	return PCI_ERS_RESULT_DISCONNECT;
}

static void quessa_pci_resume(struct pci_dev *pdev)
{
	dev_info(&pdev->dev, "resume, enable_cnt=%d, msi_enabled=%d\n",
		 atomic_read(&pdev->enable_cnt), pdev->msi_enabled);
	if (!pci_is_enabled(pdev))
		notify_aer(pdev, QUESSA_EVENT_AER_RECOVERED);
}

static const struct pci_error_handlers quessa_pci_err_handler = {
	.error_detected = quessa_pci_error_detected,
	.mmio_enabled = quessa_pci_mmio_enabled,
	.slot_reset = quessa_pci_slot_reset,
	.resume = quessa_pci_resume,
};

static struct pci_driver quessa_pci_info = {
	.name = QUESSA_DRV_NAME,
	.id_table = quessa_pci_ids,
	.probe = quessa_pci_probe,
	.remove = quessa_pci_remove,
	.err_handler = &quessa_pci_err_handler,
};

/* ---- panic reset ---- */

void quessa_reset_asic_while_panic(struct quessa_data *qd)
{
	void __iomem *reg = qd->regs + qd->spec->r->reset_reg;

	quessa_write_reg(reg, 0);
	pr_info("Resetting the quessa ASIC to avoid fake ports states.\n");
	quessa_write_reg(reg, 1);
}

/* Other CPUs are stopped: no lock is taken. */
static int quessa_panic_event(struct notifier_block *nb, unsigned long ev,
			      void *data)
{
	struct quessa_data *qd;

	list_for_each_entry(qd, &ldevs_list_head, node)
		if (qd->pdev && qd->uio_registered && qd->regs && qd->spec)
			quessa_reset_asic_while_panic(qd);
	return NOTIFY_DONE;
}

static struct notifier_block quessa_notifier = {
	.notifier_call = quessa_panic_event,
};

/* ---- packet types: punt, old punt and dummy headers are dropped ---- */

static int quessa_pckt_rcv_cb(struct sk_buff *skb, struct net_device *dev,
			      struct packet_type *pt, struct net_device *orig)
{
	kfree_skb(skb);
	return 0;
}

static struct packet_type punt_pckt_type = {
	.type = cpu_to_be16(0x7106), .func = quessa_pckt_rcv_cb,
};
static struct packet_type punt_old_pckt_type = {
	.type = cpu_to_be16(0x7102), .func = quessa_pckt_rcv_cb,
};
static struct packet_type dummy_pckt_type = {
	.type = cpu_to_be16(0x7107), .func = quessa_pckt_rcv_cb,
};

static int __init fwdnic_init(void)
{
	int ret;

	if (m_use_uio_mmap == -1)
		m_use_uio_mmap = 1;
	pr_info("fwdnic_device init: version %s, use_64bit_bar=%d, use_uio_mmap=%d\n",
		QUESSA_VERSION, m_use_64bit_bar, m_use_uio_mmap);
	if (m_reset_hw_in_panic) {
		ret = atomic_notifier_chain_register(&panic_notifier_list,
						     &quessa_notifier);
		if (ret) {
			pr_err("fwdnic_device init: atomic_notifier_chain_register() returned %d\n", ret);
			return ret;
		}
	}
	ret = pci_register_driver(&quessa_pci_info);
	if (ret) {
		if (m_reset_hw_in_panic)
			atomic_notifier_chain_unregister(&panic_notifier_list,
							 &quessa_notifier);
		pr_err("fwdnic_device init: pci_register_driver() returned %d\n", ret);
		return ret;
	}
	dev_add_pack(&punt_pckt_type);
	dev_add_pack(&punt_old_pckt_type);
	dev_add_pack(&dummy_pckt_type);
	quessa_hooks_init();
	return 0;
}

static void __exit fwdnic_exit(void)
{
	pr_info("fwdnic_device exit\n");
	quessa_hooks_exit();
	dev_remove_pack(&punt_pckt_type);
	dev_remove_pack(&punt_old_pckt_type);
	dev_remove_pack(&dummy_pckt_type);
	pci_unregister_driver(&quessa_pci_info);
	if (m_reset_hw_in_panic)
		atomic_notifier_chain_unregister(&panic_notifier_list,
						 &quessa_notifier);
}

module_init(fwdnic_init);
module_exit(fwdnic_exit);

MODULE_DESCRIPTION("Quessa PCIe device driver");
MODULE_VERSION(QUESSA_VERSION);
MODULE_LICENSE("GPL");
