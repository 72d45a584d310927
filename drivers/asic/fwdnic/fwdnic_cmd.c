// SPDX-License-Identifier: GPL-2.0
/*
 * Interface command files on the ASIC's PCI device: quessa_nic0 ..
 * quessa_nic<count-1> (one per interface slot) and quessa_nic_reset.  A
 * command is a zero-terminated string written with its zero byte; a
 * one-character command is therefore written as two bytes.
 */
#include <linux/etherdevice.h>
#include <linux/pci.h>

#include "fwdnic.h"

#define MAC_CMD_LEN	21	/* "mac=" and 17 characters */

static void clear_punt_stats(struct quessa_nic *nic)
{
	int i;

	if (nic->histogram)
		for (i = 0; i < QUESSA_HIST_BINS; i++)
			atomic64_set(&nic->histogram[i], 0);
	nic->punt_min_packet = S64_MAX;
	nic->punt_max_packet = 0;
	atomic64_set(&nic->punt_total_packets, 0);
	atomic64_set(&nic->punt_total_polling_iterations, 0);
}

static int set_mac(struct quessa_nic *nic, const char *buf)
{
	u8 a[ETH_ALEN];

	if (sscanf(buf + 4, "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &a[0], &a[1], &a[2],
		   &a[3], &a[4], &a[5]) != ETH_ALEN) {
		netdev_warn(nic->ndev, "%s: %s: illegal mac address string '%s'\n",
			    nic->name, __func__, buf + 4);
		return -EINVAL;
	}
	set_hw_mac_addr(nic->ndev, a);
	netdev_info(nic->ndev, "%s: %s: MAC address set %s %s\n", nic->name,
		    __func__, nic->name, buf + 4);
	return 0;
}

/*
 * One command for slot @k.  Unrecognised text is ignored; a recognised
 * command that fails is reported to the writer.
 */
static ssize_t quessa_nic_store_if(struct device *dev, const char *buf,
				   size_t count, int k)
{
	struct pci_dev *pdev = to_pci_dev(dev);
	struct quessa_data *qd = pci_get_drvdata(pdev);
	struct quessa_nic *nic;
	int ret = 0, ch = -1;

	if (count < 2)
		return count;
	mutex_lock(&qd->nics_mutexlock);
	if (!qd->nics) {
		ret = -ENODEV;
		goto out;
	}
	nic = qd->nics[k] ? netdev_priv(qd->nics[k]) : NULL;

	if (buf[0] == '1' && !buf[1]) {
		ch = k;
	} else if (buf[0] == 'E' && !buf[2]) {
		/* E and one channel digit; only channels the family has */
		ch = buf[1] - '0';
		if (ch < 0 || ch >= qd->nnics) {
			dev_err(dev, "quessa%d: %s: channel %d out of range (0..%u)\n",
				qd->index, __func__, ch, qd->nnics - 1);
			ret = -EINVAL;
			goto out;
		}
	} else if (buf[0] == '0' && !buf[1]) {
		remove_interface(pdev, k);
	} else if (buf[0] == 'A' && !buf[1]) {
		if (nic)
			qd->spec->activate_interface(nic);
	} else if (buf[0] == 'D' && !buf[1]) {
		if (nic)
			qd->spec->deactivate_interface(nic);
	} else if (buf[0] == 'C' && !buf[1]) {
		if (nic)
			clear_punt_stats(nic);
	} else if (buf[0] == 'F' && !buf[1]) {
		if (nic && nic->active) {
			dev_err(dev, "quessa%d: %s: Cannot set device to FE as it is already activated.\n",
				qd->index, __func__);
			ret = -EBUSY;
		} else if (nic) {
			nic->fe_mode = 1;
		}
	} else if (count >= 3 && buf[0] == 'X' && (buf[1] == '1' || buf[1] == '0') &&
		   !buf[2]) {
		bool on = buf[1] == '1';

		dev_info(dev, "%s: %s YLM loopback", __func__,
			 on ? "Activating" : "Deactivating");
		if (nic) {
			nic->ylm_loopback = on;
			netdev_info(nic->ndev, "%s: %s: YLM loopback %s", nic->name,
				    __func__, on ? "activated" : "deactivated");
		}
	} else if (count >= MAC_CMD_LEN && !strncmp(buf, "mac=", 4) &&
		   !buf[MAC_CMD_LEN]) {
		if (nic)
			ret = set_mac(nic, buf);
	}

	if (ch >= 0 && !nic) {
		ret = add_interface(pdev, ch, k);
		if (ret)
			dev_err(dev, "quessa%d: %s: add_interface %d failed\n",
				qd->index, __func__, k);
	} else if (ch >= 0) {
		dev_warn(dev, "quessa%d: %s: interface %d already active",
			 qd->index, "add_interface", k);
	}
out:
	mutex_unlock(&qd->nics_mutexlock);
	return ret ? ret : count;
}

static ssize_t quessa_nic_show_if(struct device *dev,
				  struct device_attribute *attr, char *buf, int k)
{
	struct quessa_data *qd = pci_get_drvdata(to_pci_dev(dev));
	ssize_t n;

	mutex_lock(&qd->nics_mutexlock);
	if (qd->nics && qd->nics[k])
		n = qd->spec->show_if(netdev_priv(qd->nics[k]), attr, buf, k);
	else
		n = sysfs_emit(buf, "Interface %d is not enabled\n", k);
	mutex_unlock(&qd->nics_mutexlock);
	return n;
}

#define QUESSA_NIC_ATTR(k)						\
static ssize_t quessa_nic##k##_show(struct device *dev,		\
				    struct device_attribute *attr,	\
				    char *buf)				\
{									\
	return quessa_nic_show_if(dev, attr, buf, k);			\
}									\
static ssize_t quessa_nic##k##_store(struct device *dev,		\
				     struct device_attribute *attr,	\
				     const char *buf, size_t count)	\
{									\
	return quessa_nic_store_if(dev, buf, count, k);			\
}									\
static DEVICE_ATTR_RW(quessa_nic##k)

QUESSA_NIC_ATTR(0); QUESSA_NIC_ATTR(1); QUESSA_NIC_ATTR(2); QUESSA_NIC_ATTR(3);
QUESSA_NIC_ATTR(4); QUESSA_NIC_ATTR(5); QUESSA_NIC_ATTR(6); QUESSA_NIC_ATTR(7);
QUESSA_NIC_ATTR(8); QUESSA_NIC_ATTR(9); QUESSA_NIC_ATTR(10); QUESSA_NIC_ATTR(11);
QUESSA_NIC_ATTR(12); QUESSA_NIC_ATTR(13); QUESSA_NIC_ATTR(14); QUESSA_NIC_ATTR(15);
QUESSA_NIC_ATTR(16); QUESSA_NIC_ATTR(17); QUESSA_NIC_ATTR(18); QUESSA_NIC_ATTR(19);
QUESSA_NIC_ATTR(20); QUESSA_NIC_ATTR(21); QUESSA_NIC_ATTR(22); QUESSA_NIC_ATTR(23);
QUESSA_NIC_ATTR(24); QUESSA_NIC_ATTR(25); QUESSA_NIC_ATTR(26); QUESSA_NIC_ATTR(27);
QUESSA_NIC_ATTR(28); QUESSA_NIC_ATTR(29); QUESSA_NIC_ATTR(30); QUESSA_NIC_ATTR(31);

static const struct device_attribute *const quessa_nic_attrs[QUESSA_MAX_NICS] = {
	&dev_attr_quessa_nic0, &dev_attr_quessa_nic1, &dev_attr_quessa_nic2,
	&dev_attr_quessa_nic3, &dev_attr_quessa_nic4, &dev_attr_quessa_nic5,
	&dev_attr_quessa_nic6, &dev_attr_quessa_nic7, &dev_attr_quessa_nic8,
	&dev_attr_quessa_nic9, &dev_attr_quessa_nic10, &dev_attr_quessa_nic11,
	&dev_attr_quessa_nic12, &dev_attr_quessa_nic13, &dev_attr_quessa_nic14,
	&dev_attr_quessa_nic15, &dev_attr_quessa_nic16, &dev_attr_quessa_nic17,
	&dev_attr_quessa_nic18, &dev_attr_quessa_nic19, &dev_attr_quessa_nic20,
	&dev_attr_quessa_nic21, &dev_attr_quessa_nic22, &dev_attr_quessa_nic23,
	&dev_attr_quessa_nic24, &dev_attr_quessa_nic25, &dev_attr_quessa_nic26,
	&dev_attr_quessa_nic27, &dev_attr_quessa_nic28, &dev_attr_quessa_nic29,
	&dev_attr_quessa_nic30, &dev_attr_quessa_nic31,
};

static ssize_t quessa_nic_reset_store(struct device *dev,
				      struct device_attribute *attr,
				      const char *buf, size_t count)
{
	struct pci_dev *pdev = to_pci_dev(dev);
	struct quessa_data *qd = pci_get_drvdata(pdev);
	unsigned int k;

	if (count < 2 || buf[0] != 'R' || buf[1])
		return count;
	dev_info(dev, "quessa%d: %s invoked", qd->index, __func__);
	mutex_lock(&qd->nics_mutexlock);
	for (k = 0; qd->nics && k < qd->nnics; k++)
		if (qd->nics[k])
			remove_interface(pdev, k);
	mutex_unlock(&qd->nics_mutexlock);
	return count;
}
static DEVICE_ATTR_WO(quessa_nic_reset);

int quessa_nic_files_create(struct pci_dev *pdev, unsigned int count)
{
	unsigned int k;
	int ret = 0;

	for (k = 0; k < count; k++)
		ret |= device_create_file(&pdev->dev, quessa_nic_attrs[k]);
	ret |= device_create_file(&pdev->dev, &dev_attr_quessa_nic_reset);
	if (ret)
		quessa_nic_files_remove(pdev, count);
	return ret;
}

void quessa_nic_files_remove(struct pci_dev *pdev, unsigned int count)
{
	unsigned int k;

	device_remove_file(&pdev->dev, &dev_attr_quessa_nic_reset);
	for (k = 0; k < count; k++)
		device_remove_file(&pdev->dev, quessa_nic_attrs[k]);
}
