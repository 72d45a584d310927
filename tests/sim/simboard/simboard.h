/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Simulated board: PCI devices of the platform emulated in software on a
 * host bridge of their own, for the guest tests.  Device models (test
 * modules) use this interface to give registers behaviour, raise MSIs and
 * read or write the memory that a driver hands to its device.
 */
#ifndef _SIMBOARD_H
#define _SIMBOARD_H

#include <linux/fs.h>
#include <linux/types.h>

struct simboard_dev;

/*
 * Behaviour behind a device's registers.  Called through the drivers'
 * register accessors (test builds) with the device held, in whatever
 * context the driver accesses its registers: callbacks must not sleep.
 * Return true when the access was handled; false leaves it to the plain
 * memory behind the BAR.
 */
struct simboard_model_ops {
	bool (*mmio_read)(struct simboard_dev *sd, int bar, u64 off, u32 *val,
			  void *priv);
	bool (*mmio_write)(struct simboard_dev *sd, int bar, u64 off, u32 val,
			   void *priv);
	bool (*io_read)(struct simboard_dev *sd, u32 off, u32 *val, void *priv);
	bool (*io_write)(struct simboard_dev *sd, u32 off, u32 val, void *priv);
};

/* Attach a model to the device created under @name; one model per device. */
int simboard_model_attach(const char *name, const struct simboard_model_ops *ops,
			  void *priv);
void simboard_model_detach(const char *name);

/* Raw register contents (the memory behind a BAR, the I/O block). */
u32 simboard_bar_read32(struct simboard_dev *sd, int bar, u64 off);
void simboard_bar_write32(struct simboard_dev *sd, int bar, u64 off, u32 val);
u32 simboard_io_peek32(struct simboard_dev *sd, u32 off);
void simboard_io_poke32(struct simboard_dev *sd, u32 off, u32 val);

/*
 * Raise MSI vector @vec of the device, from any context.  Delivery is
 * asynchronous, from hard-interrupt context, as the hardware's message
 * would be; a masked vector stays pending until it is unmasked.
 * Returns -EIO when MSI is not enabled or @vec is not an enabled vector.
 */
int simboard_raise_msi(struct simboard_dev *sd, unsigned int vec);

/*
 * Drive the device's legacy interrupt line (profiles or new_device with
 * intx=1): @level true asserts it, false lets it go.  Level-triggered: the
 * handler runs again after each unmask while the line stays asserted and
 * the command register's INTx disable bit is clear.  -ENODEV without a
 * line.
 */
int simboard_intx_set(struct simboard_dev *sd, bool level);

/* The kernel's PCI device of @sd, referenced (pci_dev_put), or NULL. */
struct pci_dev *simboard_pci_dev(struct simboard_dev *sd);

/* The device created under @name, or NULL; valid under rcu_read_lock(). */
struct simboard_dev *simboard_lookup(const char *name);

/*
 * Device-side DMA: copy between system memory at bus address @addr and
 * @buf.  Refused (-EIO) while the device's bus mastering is off, and
 * (-EFAULT) for ranges outside system RAM.  Does not sleep.
 */
int simboard_dma_read(struct simboard_dev *sd, u64 addr, void *buf, size_t len);
int simboard_dma_write(struct simboard_dev *sd, u64 addr, const void *buf,
		       size_t len);
/*
 * Where a device access of @len bytes at bus address @addr would go,
 * without making it: -EIO or -EFAULT when the board refuses it (as
 * above), 1 when it would land in a page the kernel has freed (a page
 * without reference: memory a driver gave back), 0 otherwise.
 */
int simboard_dma_probe(struct simboard_dev *sd, u64 addr, size_t len);

/* Register accessors behind the drivers' own, in test builds (regio.h). */
u32 simboard_mmio_read32(const volatile void __iomem *addr);
void simboard_mmio_write32(u32 val, volatile void __iomem *addr);
u32 simboard_port_in32(unsigned long port);
void simboard_port_out32(u32 val, unsigned long port);

/*
 * A debugfs control file of the board or of a model: opened with the inode's
 * private data as the file's, read and/or written by the given handlers
 * (NULL: not offered).  Declares _name##_fops.
 */
#define SIMBOARD_FOPS(_name, _read, _write)			\
	static const struct file_operations _name##_fops = {	\
		.owner = THIS_MODULE,				\
		.open = simple_open,				\
		.read = _read,					\
		.write = _write,				\
		.llseek = default_llseek,			\
	}

#endif /* _SIMBOARD_H */
