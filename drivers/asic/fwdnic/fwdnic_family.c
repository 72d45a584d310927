// SPDX-License-Identifier: GPL-2.0
/*
 * ASIC families: the tests by device id, the family records (data-path
 * operations plus the register layout of fwdnic_regs.h) and the
 * per-channel DMA register access.
 */
#include <linux/pci.h>

#include "fwdnic.h"
#include "fwdnic_v2.h"
#include "fwdnic_solenne.h"

#define V2_OPS								\
	.interface_init = v2_interface_init,				\
	.activate_interface = v2_activate_interface,			\
	.deactivate_interface = v2_deactivate_interface,		\
	.show_if = v2_show_if,						\
	.get_ext_skb = v2_common_get_ext_skb,				\
	.check_ext_pointers = v2_check_ext_pointers,			\
	.check_inj_pointer = v2_common_check_inj_pointer,		\
	.nic_tx = v2_nic_tx

const struct quessa_spec m_solenne_spec = {
	.interface_init = solenne_interface_init,
	.activate_interface = solenne_activate_interface,
	.deactivate_interface = solenne_deactivate_interface,
	.show_if = solenne_show_if,
	.get_ext_skb = solenne_get_ext_skb,
	.check_ext_pointers = solenne_check_ext_pointers,
	.check_inj_pointer = solenne_check_inj_pointer,
	.nic_tx = solenne_nic_tx,
	/* every frame is copied into the data buffer: its pieces are too */
	.tx_features = NETIF_F_SG,
	.r = &quessa_families[QUESSA_SOLENNE].regs,
};
const struct quessa_spec m_marrak_spec = { V2_OPS, .r = &quessa_families[QUESSA_MARRAK].regs };
const struct quessa_spec m_vetrin_spec = { V2_OPS, .r = &quessa_families[QUESSA_VETRIN].regs };
const struct quessa_spec m_oskel_spec = { V2_OPS, .r = &quessa_families[QUESSA_OSKEL].regs };
const struct quessa_spec m_tessaly_spec = { V2_OPS, .r = &quessa_families[QUESSA_TESSALY].regs };
const struct quessa_spec m_lumenor_spec = { V2_OPS, .r = &quessa_families[QUESSA_LUMENOR].regs };
const struct quessa_spec m_brevik_spec = { V2_OPS, .r = &quessa_families[QUESSA_BREVIK].regs };
const struct quessa_spec m_kestra_spec = { V2_OPS, .r = &quessa_families[QUESSA_KESTRA].regs };

static const struct quessa_spec *const quessa_specs[QUESSA_NUM_FAMILIES] = {
	[QUESSA_SOLENNE] = &m_solenne_spec,
	[QUESSA_MARRAK] = &m_marrak_spec,
	[QUESSA_VETRIN] = &m_vetrin_spec,
	[QUESSA_OSKEL] = &m_oskel_spec,
	[QUESSA_TESSALY] = &m_tessaly_spec,
	[QUESSA_LUMENOR] = &m_lumenor_spec,
	[QUESSA_BREVIK] = &m_brevik_spec,
	[QUESSA_KESTRA] = &m_kestra_spec,
};

#define IS_FAMILY(_fn, _f)					\
bool _fn(struct pci_dev *pdev)					\
{								\
	return pdev->device == quessa_families[_f].device;	\
}
IS_FAMILY(is_solenne, QUESSA_SOLENNE)
IS_FAMILY(is_marrak, QUESSA_MARRAK)
IS_FAMILY(is_vetrin, QUESSA_VETRIN)
IS_FAMILY(is_oskel, QUESSA_OSKEL)
IS_FAMILY(is_tessaly, QUESSA_TESSALY)
IS_FAMILY(is_lumenor, QUESSA_LUMENOR)
IS_FAMILY(is_brevik, QUESSA_BREVIK)
IS_FAMILY(is_kestra, QUESSA_KESTRA)

int get_device_family(struct pci_dev *pdev)
{
	int f = quessa_family_of(pdev->device);

	if (f < 0) {
		dev_err(&pdev->dev, "Unknown device family - defaulting to Solenne%s\n", "");
		return QUESSA_SOLENNE;
	}
	return f;
}

/* The record of the device's family, or NULL for an id of no family. */
const struct quessa_spec *quessa_select_spec(struct pci_dev *pdev)
{
	int f = quessa_family_of(pdev->device);

	if (f < 0)
		return NULL;
	dev_info(&pdev->dev, "initilized for %s\n", quessa_families[f].name);
	return quessa_specs[f];
}

static void __iomem *sbif_addr(struct pci_dev *pdev, u32 off, int ch)
{
	struct quessa_data *qd = pci_get_drvdata(pdev);

	return qd->regs + off + quessa_channel_stride(pdev->device, ch);
}

u32 read_sbif_dma_register(struct pci_dev *pdev, u32 off, int ch)
{
	return quessa_read_reg(sbif_addr(pdev, off, ch));
}

void write_sbif_dma_register(struct pci_dev *pdev, u32 off, int ch, u32 val)
{
	quessa_write_reg(sbif_addr(pdev, off, ch), val);
}
