/* SPDX-License-Identifier: GPL-2.0 */
/* Zero-copy DMA backend of the families after Solenne. */
#ifndef _FWDNIC_V2_H
#define _FWDNIC_V2_H

#include "fwdnic.h"

int v2_interface_init(struct quessa_nic *nic);
void v2_activate_interface(struct quessa_nic *nic);
void v2_deactivate_interface(struct quessa_nic *nic);
ssize_t v2_show_if(struct quessa_nic *nic, struct device_attribute *attr,
		   char *buf, int slot);
struct sk_buff *v2_common_get_ext_skb(struct quessa_nic *nic,
				      struct quessa_desc *desc);
void v2_check_ext_pointers(struct quessa_nic *nic);
void v2_common_check_inj_pointer(struct quessa_nic *nic);
netdev_tx_t v2_nic_tx(struct sk_buff *skb, struct net_device *ndev);

#endif /* _FWDNIC_V2_H */
