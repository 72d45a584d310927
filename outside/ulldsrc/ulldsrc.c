// SPDX-License-Identifier: GPL-2.0
/*
 * ulldsrc: stand-in for the kernel module that owns a user-level interrupt
 * line.  It binds a PCI function with one MSI vector (1e3d:fff8), and from
 * debugfs (/sys/kernel/debug/ulldsrc/) it:
 *
 *   line       read: the function's Linux interrupt number
 *   claim      write 1/0: take the line with a handler of its own (as a
 *              kernel driver would) / give it back
 *   prologue   write 1/0: install / remove its prologue (shr_irq_prologue)
 *   epilogue   write 1/0: install / remove its epilogue; read: "irq N poll M",
 *              how often the epilogue ran from the interrupt and from a
 *              poller of an instance
 *   route      write "INSTANCE HEXBYTES": the prologue delivers every
 *              interrupt to INSTANCE (0: the latest) with those bytes as
 *              its data block; "none": it delivers nothing, so the
 *              instances' own handlers see the interrupt; read: the last
 *              delivery's result
 */
#include <linux/debugfs.h>
#include <linux/interrupt.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/pci.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>
#include <linux/ulld_irq.h>

#define ULLDSRC_DATA_MAX	64

struct ulldsrc {
	struct pci_dev *pdev;
	unsigned int irq;
	struct dentry *dir;
	struct mutex lock;		/* claim, prologue, epilogue below */
	bool claimed, prologue, epilogue;
	spinlock_t route_lock;		/* the route, read by the prologue */
	bool route_on;
	unsigned long route_instance;
	u8 data[ULLDSRC_DATA_MAX];
	size_t data_len;
	atomic_t last_result;
	atomic_t epilogue_irq;		/* epilogue runs from the interrupt */
	atomic_t epilogue_poll;		/* and from a poller of an instance */
};

/* One function at a time: the handlers find it here. */
static struct ulldsrc *ulldsrc_dev;

static irqreturn_t ulldsrc_claim_irq(int irq, void *data)
{
	return IRQ_HANDLED;
}

static irqreturn_t ulldsrc_prologue(int irq, void *cookie)
{
	struct ulldsrc *u = READ_ONCE(ulldsrc_dev);
	u8 data[ULLDSRC_DATA_MAX];
	unsigned long instance;
	size_t len;
	bool on;

	if (!u)
		return IRQ_NONE;
	spin_lock(&u->route_lock);
	on = u->route_on;
	instance = u->route_instance;
	len = u->data_len;
	memcpy(data, u->data, len);
	spin_unlock(&u->route_lock);
	if (!on)
		return IRQ_NONE;
	atomic_set(&u->last_result, shr_irq_signal_interrupt(irq, instance, data, len));
	return IRQ_HANDLED;
}

static irqreturn_t ulldsrc_epilogue(int irq, void *cookie)
{
	struct ulldsrc *u = READ_ONCE(ulldsrc_dev);

	if (u)
		atomic_inc(in_hardirq() ? &u->epilogue_irq : &u->epilogue_poll);
	return IRQ_HANDLED;
}

static int ulldsrc_parse_bool(const char __user *ubuf, size_t count, bool *on)
{
	return kstrtobool_from_user(ubuf, count, on);
}

static ssize_t claim_write(struct file *f, const char __user *ubuf, size_t count, loff_t *ppos)
{
	struct ulldsrc *u = f->private_data;
	bool on;
	int ret = ulldsrc_parse_bool(ubuf, count, &on);

	if (ret)
		return ret;
	mutex_lock(&u->lock);
	if (on && !u->claimed) {
		ret = request_irq(u->irq, ulldsrc_claim_irq, 0, "ulldsrc", u);
		u->claimed = !ret;
	} else if (!on && u->claimed) {
		free_irq(u->irq, u);
		u->claimed = false;
	}
	mutex_unlock(&u->lock);
	return ret ?: count;
}

static ssize_t prologue_write(struct file *f, const char __user *ubuf, size_t count, loff_t *ppos)
{
	struct ulldsrc *u = f->private_data;
	bool on;
	int ret = ulldsrc_parse_bool(ubuf, count, &on);

	if (ret)
		return ret;
	mutex_lock(&u->lock);
	if (on) {
		/* A second install is refused by the kernel: let it say so. */
		ret = shr_irq_prologue(u->irq, ulldsrc_prologue);
		if (!ret)
			u->prologue = true;
	} else if (u->prologue) {
		free_irq(u->irq, SHR_IRQ_PROLOGUE_ID);
		u->prologue = false;
	}
	mutex_unlock(&u->lock);
	return ret ?: count;
}

static ssize_t epilogue_write(struct file *f, const char __user *ubuf, size_t count, loff_t *ppos)
{
	struct ulldsrc *u = f->private_data;
	bool on;
	int ret = ulldsrc_parse_bool(ubuf, count, &on);

	if (ret)
		return ret;
	mutex_lock(&u->lock);
	if (on && !u->epilogue) {
		ret = shr_irq_epilogue(u->irq, ulldsrc_epilogue);
		u->epilogue = !ret;
	} else if (!on && u->epilogue) {
		free_irq(u->irq, SHR_IRQ_EPILOGUE_ID);
		u->epilogue = false;
	}
	mutex_unlock(&u->lock);
	return ret ?: count;
}

static ssize_t epilogue_read(struct file *f, char __user *ubuf, size_t count, loff_t *ppos)
{
	struct ulldsrc *u = f->private_data;
	char buf[48];
	int len = scnprintf(buf, sizeof(buf), "irq %d poll %d\n",
			    atomic_read(&u->epilogue_irq), atomic_read(&u->epilogue_poll));

	return simple_read_from_buffer(ubuf, count, ppos, buf, len);
}

static ssize_t route_write(struct file *f, const char __user *ubuf, size_t count, loff_t *ppos)
{
	struct ulldsrc *u = f->private_data;
	u8 data[ULLDSRC_DATA_MAX];
	unsigned long instance = 0;
	char buf[2 * ULLDSRC_DATA_MAX + 32], *s, *w;
	size_t len = 0;
	bool on = true;

	if (count >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, count))
		return -EFAULT;
	buf[count] = 0;
	s = strim(buf);
	w = strsep(&s, " ");
	if (!strcmp(w, "none")) {
		on = false;
	} else {
		if (kstrtoul(w, 0, &instance))
			return -EINVAL;
		if (s) {
			s = strim(s);
			len = strlen(s) / 2;
			if (strlen(s) % 2 || len > sizeof(data) || hex2bin(data, s, len))
				return -EINVAL;
		}
	}
	spin_lock_irq(&u->route_lock);
	u->route_on = on;
	u->route_instance = instance;
	memcpy(u->data, data, len);
	u->data_len = len;
	spin_unlock_irq(&u->route_lock);
	return count;
}

static ssize_t route_read(struct file *f, char __user *ubuf, size_t count, loff_t *ppos)
{
	struct ulldsrc *u = f->private_data;
	char buf[32];
	int len = scnprintf(buf, sizeof(buf), "%d\n", atomic_read(&u->last_result));

	return simple_read_from_buffer(ubuf, count, ppos, buf, len);
}

static ssize_t line_read(struct file *f, char __user *ubuf, size_t count, loff_t *ppos)
{
	struct ulldsrc *u = f->private_data;
	char buf[16];
	int len = scnprintf(buf, sizeof(buf), "%u\n", u->irq);

	return simple_read_from_buffer(ubuf, count, ppos, buf, len);
}

#define ULLDSRC_FOPS(name, rd, wr)					\
static const struct file_operations name##_fops = {			\
	.owner = THIS_MODULE, .open = simple_open,			\
	.read = rd, .write = wr, .llseek = default_llseek,		\
}
ULLDSRC_FOPS(line, line_read, NULL);
ULLDSRC_FOPS(claim, NULL, claim_write);
ULLDSRC_FOPS(prologue, NULL, prologue_write);
ULLDSRC_FOPS(epilogue, epilogue_read, epilogue_write);
ULLDSRC_FOPS(route, route_read, route_write);

static int ulldsrc_probe(struct pci_dev *pdev, const struct pci_device_id *id)
{
	struct ulldsrc *u;
	int ret;

	if (ulldsrc_dev)
		return -EBUSY;
	u = devm_kzalloc(&pdev->dev, sizeof(*u), GFP_KERNEL);
	if (!u)
		return -ENOMEM;
	ret = pcim_enable_device(pdev);
	if (ret)
		return ret;
	ret = pci_alloc_irq_vectors(pdev, 1, 1, PCI_IRQ_MSI);
	if (ret < 0)
		return ret;
	u->pdev = pdev;
	u->irq = pci_irq_vector(pdev, 0);
	mutex_init(&u->lock);
	spin_lock_init(&u->route_lock);
	u->dir = debugfs_create_dir("ulldsrc", NULL);
	debugfs_create_file("line", 0400, u->dir, u, &line_fops);
	debugfs_create_file("claim", 0200, u->dir, u, &claim_fops);
	debugfs_create_file("prologue", 0200, u->dir, u, &prologue_fops);
	debugfs_create_file("epilogue", 0600, u->dir, u, &epilogue_fops);
	debugfs_create_file("route", 0600, u->dir, u, &route_fops);
	pci_set_drvdata(pdev, u);
	WRITE_ONCE(ulldsrc_dev, u);
	return 0;
}

static void ulldsrc_remove(struct pci_dev *pdev)
{
	struct ulldsrc *u = pci_get_drvdata(pdev);

	debugfs_remove_recursive(u->dir);
	mutex_lock(&u->lock);
	if (u->claimed)
		free_irq(u->irq, u);
	if (u->prologue)
		free_irq(u->irq, SHR_IRQ_PROLOGUE_ID);
	if (u->epilogue)
		free_irq(u->irq, SHR_IRQ_EPILOGUE_ID);
	mutex_unlock(&u->lock);
	WRITE_ONCE(ulldsrc_dev, NULL);
	pci_free_irq_vectors(pdev);
}

static const struct pci_device_id ulldsrc_ids[] = {
	{ PCI_DEVICE(0x1e3d, 0xfff8) },
	{ }
};
MODULE_DEVICE_TABLE(pci, ulldsrc_ids);

static struct pci_driver ulldsrc_driver = {
	.name = "ulldsrc",
	.id_table = ulldsrc_ids,
	.probe = ulldsrc_probe,
	.remove = ulldsrc_remove,
};
module_pci_driver(ulldsrc_driver);

MODULE_DESCRIPTION("Stand-in owner of a shared user-level interrupt line");
MODULE_LICENSE("GPL");
