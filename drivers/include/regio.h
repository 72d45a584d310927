/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Register I/O primitives behind each driver's own accessor pair.
 *
 * Hardware builds use the plain MMIO and port instructions.  Test builds
 * (REGIO_SIM, see regio.mk) route the same accesses through the simulated
 * board, which serves them from the memory behind the simulated BARs or
 * from a device model where a register has behaviour; addresses that do
 * not belong to a simulated device fall through to the plain access.  The
 * driver's logic is the same in both builds: only these primitives differ.
 */
#ifndef _REGIO_H
#define _REGIO_H

#include <linux/io.h>

#ifdef REGIO_SIM
u32 simboard_mmio_read32(const volatile void __iomem *addr);
void simboard_mmio_write32(u32 val, volatile void __iomem *addr);
u32 simboard_port_in32(unsigned long port);
void simboard_port_out32(u32 val, unsigned long port);

#define regio_readl(addr)		simboard_mmio_read32(addr)
#define regio_writel(val, addr)		simboard_mmio_write32(val, addr)
#define regio_inl(port)			simboard_port_in32(port)
#define regio_outl(val, port)		simboard_port_out32(val, port)
#else
#define regio_readl(addr)		readl(addr)
#define regio_writel(val, addr)		writel(val, addr)
#define regio_inl(port)			inl(port)
#define regio_outl(val, port)		outl(val, port)
#endif

#endif /* _REGIO_H */
