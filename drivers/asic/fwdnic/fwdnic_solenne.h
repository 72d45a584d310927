/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Copy-mode DMA backend of the first family: registers (BAR relative,
 * interface i at + 8 x i) and the family operations.
 */
#ifndef _FWDNIC_SOLENNE_H
#define _FWDNIC_SOLENNE_H

#define SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_CFG_REG_0		0x010004AC
#define SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_DATA_BASE_LSB_REG_0	0x010003BC
#define SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_DATA_BASE_MSB_REG_0	0x010003EC
#define SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_DATA_LENGTH_REG_0	0x0100047C
#define SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_PD_BASE_LSB_REG_0	0x010002CC
#define SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_PD_BASE_MSB_REG_0	0x010002FC
#define SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_PD_LENGTH_REG_0	0x0100038C
#define SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_RD_DATA_PTR_REG_0	0x0100044C
#define SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_WR_DATA_PTR_REG_0	0x0100041C
#define SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_PD_PTR_REG_0		0x0100035C
#define SOLENNE_LLD_REGISTER_SBIF_EXT_DMA_WR_PD_PTR_REG_0	0x0100032C
#define SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_CFG_REG_0		0x01000628
#define SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_PD_BASE_LSB_REG_0	0x01000538
#define SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_PD_BASE_MSB_REG_0	0x01000568
#define SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_PD_LENGTH_REG_0	0x010005F8
#define SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_RD_PD_PTR_REG_0	0x010005C8
#define SOLENNE_LLD_REGISTER_SBIF_INJ_DMA_WR_PD_PTR_REG_0	0x01000598

#define SOLENNE_EXT_CFG_ENABLE		0x1
#define SOLENNE_EXT_CFG_FLOW		0x2
#define SOLENNE_EXT_CFG_KEEP		0x1fffc		/* bits 2..16 */
#define SOLENNE_EXT_CFG_REMOTE		0x20000
#define SOLENNE_EXT_CFG_WRITE_BACK	0x40000
#define SOLENNE_INJ_CFG_ENABLE		0x1
#define SOLENNE_INJ_CFG_REMOTE		0x2
#define SOLENNE_INJ_CFG_WRITE_BACK	0x4

#define SOLENNE_ERR_BIT			0x40		/* byte 9 */
#define SOLENNE_INJ_BIT			0x80		/* byte 9 */
#define SOLENNE_SLOT			10240		/* inject data slot */

#ifdef _FWDNIC_H
int solenne_interface_init(struct quessa_nic *nic);
void solenne_activate_interface(struct quessa_nic *nic);
void solenne_deactivate_interface(struct quessa_nic *nic);
ssize_t solenne_show_if(struct quessa_nic *nic, struct device_attribute *attr,
			char *buf, int slot);
struct sk_buff *solenne_get_ext_skb(struct quessa_nic *nic,
				    struct quessa_desc *desc);
void solenne_check_ext_pointers(struct quessa_nic *nic);
void solenne_check_inj_pointer(struct quessa_nic *nic);
netdev_tx_t solenne_nic_tx(struct sk_buff *skb, struct net_device *ndev);
#endif

#endif /* _FWDNIC_SOLENNE_H */
