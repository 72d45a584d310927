// SPDX-License-Identifier: GPL-2.0
/*
 * Control files of the simulated board in debugfs (simboard/): create a
 * device from a profile, remove it, and per device read and write its
 * registers, raise its MSIs, play its DMA and give registers behaviour.
 * README.md in this folder describes the files for the tests.
 */
#include <linux/debugfs.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include <linux/ctype.h>

#include "simboard_priv.h"

struct dentry *simboard_debugfs;
static struct dentry *simboard_devices_dir;

#define BAR(_size)		{ .size = (_size) }
#define BAR64(_size)		{ .size = (_size), .is64 = true, .prefetch = true }
#define NO_BRIDGE		.bridge_root = -1

/* Board profiles: what each driver under test expects to find. */
const struct simboard_profile simboard_profiles[] = {
	{
		.name = "test",
		.help = "test device of the simulated board itself (simprobe binds it)",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0xfff0,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x0001,
			.class = 0xff0000, .revision = 1,
			.bar = { [0] = BAR(SZ_4K), [2] = BAR64(SZ_32M) },
			.msi_vectors = 4, .pcie = true, .bus = 1, NO_BRIDGE,
		},
	},
	{
		.name = "minictl",
		.help = "Mini CPLD identification device; id register BAR 2 +0x10bc",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x0177,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x0177,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_4K), [2] = BAR(SZ_8K) },
			.msi_vectors = 1, .pcie = true, .bus = 1, NO_BRIDGE,
		},
	},
	{
		.name = "alvenor-fpga",
		.help = "Alvenor FPGA 0x3856; registers in BAR 1",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x3856,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x3856,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_4K), [1] = BAR(SZ_4K) },
			.msi_vectors = 1, .pcie = true, .bus = 2, NO_BRIDGE,
		},
	},
	{
		.name = "alvenor-fpga-b",
		.help = "Alvenor FPGA 0x3857; registers in BAR 1",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x3857,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x3857,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_4K), [1] = BAR(SZ_4K) },
			.msi_vectors = 1, .pcie = true, .bus = 3, NO_BRIDGE,
		},
	},
	{
		.name = "pch-lpc",
		.help = "chipset LPC 8086:8c54; GPIO block at GPIOBASE (config 0x48)",
		.spec = {
			.vendor = PCI_VENDOR_ID_INTEL, .device = 0x8c54,
			.subvendor = PCI_VENDOR_ID_INTEL, .subdevice = 0x7270,
			.class = PCI_CLASS_BRIDGE_ISA << 8, .revision = 5,
			.bus = 0, NO_BRIDGE,
			.io_cfg = 0x48, .io_base = 0x1c00, .io_mask = 0xff80,
			.io_size = 128,
		},
	},
	{
		.name = "hollin-mb",
		.help = "Hollin MB FPGA 0x6997 (CPLD register file); one MSI; board code 0x90 with the TAM window",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x6997,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x6997,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_128K) },
			.msi_vectors = 1, .pcie = true, .bus = 4, NO_BRIDGE,
			/* board type 0x90, TAM window; nothing pending */
			.npresets = 3,
			.preset = { { 0, 0x08, 0x00008090 },
				    { 0, 0x84, 0xffffffff },
				    { 0, 0x00, 0x01020304 } },
		},
	},
	{
		.name = "hollin-sb",
		.help = "Hollin SB FPGA 0x6999 (reset reason, epoch, fault tracer, TAM window at +0x12000)",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x6999,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x6999,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_128K) },
			.pcie = true, .bus = 5, NO_BRIDGE,
			/* reset reason: power on */
			.npresets = 1,
			.preset = { { 0, 0x14, 0x00000001 } },
		},
	},
	{
		.name = "hollin-tb",
		.help = "Hollin TB FPGA 0x699B",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x699b,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x699b,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_4K) },
			.pcie = true, .bus = 6, NO_BRIDGE,
		},
	},
	{
		.name = "hollin-db",
		.help = "Hollin DB FPGA 0x699A",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x699a,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x699a,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_4K) },
			.pcie = true, .bus = 7, NO_BRIDGE,
		},
	},
	{
		.name = "pellux-skerry",
		.help = "Pellux Skerry FPGA 0x9501 (interrupts, fans, LEDs, reset reason); one MSI; role by bus 1",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x9501,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x9501,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_256K) },
			.msi_vectors = 1, .pcie = true, .bus = 1, NO_BRIDGE,
			/* reset reason: power on */
			.npresets = 1,
			.preset = { { 0, 0x14, 0x00000001 } },
		},
	},
	{
		.name = "pellux-bb",
		.help = "Pellux baseboard Tamsin CPLD 0x9508; board type 0x2A (bus 0x0B, or bus=0x2B)",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x9508,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x9508,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_4K) },
			.pcie = true, .bus = 0x0b, NO_BRIDGE,
			.npresets = 2,
			.preset = { { 0, 0x08, 0x0000002a },
				    { 0, 0x00, 0x12345601 } },
		},
	},
	{
		.name = "pellux-mezz",
		.help = "Pellux mezzanine Tamsin CPLD 0x950A (bus 0x0F, or bus=0x4F)",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x950a,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x950a,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_4K) },
			.pcie = true, .bus = 0x0f, NO_BRIDGE,
		},
	},
	{
		.name = "pellux-eth",
		.help = "Pellux 10 GbE controller function 8086:15AB (bus 0x05, or bus=0x25)",
		.spec = {
			.vendor = 0x8086, .device = 0x15ab,
			.subvendor = 0x8086, .subdevice = 0x0000,
			.class = 0x020000,
			.bar = { [0] = BAR(SZ_128K) },
			.pcie = true, .bus = 0x05, NO_BRIDGE,
		},
	},
	{
		.name = "quillam-lc",
		.help = "line card's Quillam FPGA over PCIe: 512 KiB BAR 0 (SPI flash engine; version at 0x08, preset with reg=)",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x7a51,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x7a51,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_512K) },
			.pcie = true, .bus = 0x10, NO_BRIDGE,
		},
	},
	{
		.name = "hollin-rmb",
		.help = "the other Hollin supervisor's MB FPGA 0x6998 over the backplane; 4 KiB BAR 0, no driver",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x6998,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x6998,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_4K) },
			.pcie = true, .bus = 8, NO_BRIDGE,
			/* peer: version 1.2.3.4 in BCD, board 0x90 in slot 1 */
			.npresets = 2,
			.preset = { { 0, 0x00, 0x04030201 },
				    { 0, 0x08, 0x00000190 } },
		},
	},
	{
		.name = "sdhost-fpga",
		.help = "board FPGA 0x3857 with the eMMC core: registers in BAR 1 (version 0x3290 at 0x04), core in BAR 2, DMA engine at BAR 2 +0x10000",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x3857,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x3857,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_4K), [1] = BAR(SZ_4K), [2] = BAR(SZ_128K) },
			.msi_vectors = 1, .pcie = true, .bus = 0x13, NO_BRIDGE,
			/* FPGA version; core: version 2.5, 8-bit data, 16 KiB FIFO */
			.npresets = 2,
			.preset = { { 1, 0x04, 0x00003290 },
				    { 2, 0x00, 0x05022b00 } },
		},
	},
	{
		.name = "barwin-remote",
		.help = "line-card FPGA 0x1601: 64-bit BARs 0 (64 KiB) and 2 (16 KiB)",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x1601,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x1601,
			.class = 0xff0000,
			.bar = { [0] = BAR64(SZ_64K), [2] = BAR64(SZ_16K) },
			.pcie = true, .bus = 0x14, NO_BRIDGE,
		},
	},
	{
		.name = "barwin-local",
		.help = "line-card FPGA 0x1602: 32-bit BARs 0 (16 KiB), 1 (4 KiB) and 3 (8 KiB)",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x1602,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x1602,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_16K), [1] = BAR(SZ_4K), [3] = BAR(SZ_8K) },
			.pcie = true, .bus = 0x15, NO_BRIDGE,
		},
	},
	{
		.name = "barwin-velmo",
		.help = "Velmo FPGA 0x1301: 32-bit BAR 0 (8 KiB)",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x1301,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x1301,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_8K) },
			.pcie = true, .bus = 0x16, NO_BRIDGE,
		},
	},
	{
		.name = "asic-fixup",
		.help = "Zorvath ASIC 0x0200 as it announces itself (other models: id=1e3d:02NN); 32-bit BARs 0, 2 and 4, for the kernel's header fix-ups",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x0200,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x0200,
			.class = 0x020000,
			.bar = { [0] = BAR(SZ_1M), [2] = BAR(SZ_64K), [4] = BAR(SZ_16K) },
			.msi_vectors = 1, .pcie = true, .bus = 0x30, NO_BRIDGE,
		},
	},
	{
		.name = "msix-0162",
		.help = "device 0x0162: four MSI-X vectors, table in BAR 0, no MSI",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x0162,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x0162,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_16K) },
			.msix_vectors = 4, .pcie = true, .bus = 0x31, NO_BRIDGE,
		},
	},
	{
		.name = "fab-fpga",
		.help = "PCIe FPGA 0x017A with function blocks in BAR 0 (128 KiB); one MSI",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x017a,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x017a,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_128K) },
			.msi_vectors = 1, .pcie = true, .bus = 0x33, NO_BRIDGE,
		},
	},
	{
		.name = "fab-fpga-b",
		.help = "PCIe FPGA 0x0187, blocks in BAR 0 (4 KiB); one MSI",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x0187,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x0187,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_4K) },
			.msi_vectors = 1, .pcie = true, .bus = 0x34, NO_BRIDGE,
		},
	},
	{
		.name = "fab-fpga-c",
		.help = "PCIe FPGA 0x0177, blocks in BAR 2 (8 KiB; BAR 0 4 KiB); one MSI",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x0177,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x0177,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_4K), [2] = BAR(SZ_8K) },
			.msi_vectors = 1, .pcie = true, .bus = 0x35, NO_BRIDGE,
		},
	},
	{
		.name = "varrow-pavlin",
		.help = "Varrow Pavlin FPGA 0x6993 (CPLD register file); one MSI; board code 0x59 with the TAM window",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x6993,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x6993,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_128K) },
			.msi_vectors = 1, .pcie = true, .bus = 0x17, NO_BRIDGE,
			/* board type 0x59, TAM window; nothing pending */
			.npresets = 3,
			.preset = { { 0, 0x08, 0x00008059 },
				    { 0, 0xc4, 0xffffffff },
				    { 0, 0x00, 0x01020304 } },
		},
	},
	{
		.name = "varrow-orlen",
		.help = "Varrow Orlen FPGA 0x6992 (reset reason, epoch, fault tracer, TAM window at +0x12000); no interrupt",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x6992,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x6992,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_128K) },
			.pcie = true, .bus = 0x18, NO_BRIDGE,
			/* reset reason: power on */
			.npresets = 1,
			.preset = { { 0, 0x14, 0x00000001 } },
		},
	},
	{
		.name = "varrow-rpav",
		.help = "the other Varrow supervisor's Pavlin FPGA 0x6994 over the backplane; 4 KiB BAR 0, no driver",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x6994,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x6994,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_4K) },
			.pcie = true, .bus = 0x19, NO_BRIDGE,
			/* peer: version 1.2.3.4 in BCD, board 0x59 in slot 1 */
			.npresets = 2,
			.preset = { { 0, 0x00, 0x04030201 },
				    { 0, 0x08, 0x00000159 } },
		},
	},
	{
		.name = "varrow-rpav-unset",
		.help = "as varrow-rpav, with BAR 0 left unassigned by firmware (the driver asks the kernel to assign it)",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0x6994,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x6994,
			.class = 0xff0000,
			.bar = { [0] = BAR(SZ_4K) },
			.unassigned = BIT(0),
			.pcie = true, .bus = 0x19, NO_BRIDGE,
		},
	},
	{
		.name = "fwdnic-solenne",
		.help = "forwarding ASIC Solenne: 6 interfaces, legacy status 0x1000000, reset 0x1000120; BAR 0 registers (64-bit), BAR 2 spare",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0xabcd,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0xabcd,
			.class = 0x020000,
			.bar = { [0] = BAR64(SZ_32M), [2] = BAR64(SZ_4M) },
			.msi_vectors = 1, .pcie = true, .intx = true,
			.bus = 0x20, NO_BRIDGE,
			.dma_translated = true,
		},
	},
	{
		.name = "fwdnic-marrak",
		.help = "forwarding ASIC Marrak: 6 interfaces, legacy status 0x800498; BAR 0 registers (64-bit), BAR 2 spare",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0xa001,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0xa001,
			.class = 0x020000,
			.bar = { [0] = BAR64(SZ_16M), [2] = BAR64(SZ_4M) },
			.msi_vectors = 1, .pcie = true, .intx = true,
			.bus = 0x20, NO_BRIDGE,
			.dma_translated = true,
		},
	},
	{
		.name = "fwdnic-lumenor",
		.help = "forwarding ASIC Lumenor: 8 interfaces, legacy status 0x2013e4; BAR 0 registers (64-bit), BAR 2 spare",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0xa003,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0xa003,
			.class = 0x020000,
			.bar = { [0] = BAR64(SZ_4M), [2] = BAR64(SZ_4M) },
			.msi_vectors = 1, .pcie = true, .intx = true,
			.bus = 0x20, NO_BRIDGE,
			.dma_translated = true,
		},
	},
	{
		.name = "fwdnic-tessaly",
		.help = "forwarding ASIC Tessaly: 6 interfaces, legacy status 0x2013e4; BAR 0 registers (64-bit), BAR 2 spare",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0xa004,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0xa004,
			.class = 0x020000,
			.bar = { [0] = BAR64(SZ_4M), [2] = BAR64(SZ_4M) },
			.msi_vectors = 1, .pcie = true, .intx = true,
			.bus = 0x20, NO_BRIDGE,
			.dma_translated = true,
		},
	},
	{
		.name = "fwdnic-vetrin",
		.help = "forwarding ASIC Vetrin: 16 interfaces, legacy status 0x200728; BAR 0 registers (64-bit), BAR 2 spare",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0xa005,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0xa005,
			.class = 0x020000,
			.bar = { [0] = BAR64(SZ_4M), [2] = BAR64(SZ_4M) },
			.msi_vectors = 1, .pcie = true, .intx = true,
			.bus = 0x20, NO_BRIDGE,
			.dma_translated = true,
		},
	},
	{
		.name = "fwdnic-oskel",
		.help = "forwarding ASIC Oskel: 32 interfaces, legacy status 0x201494; BAR 0 registers (64-bit), BAR 2 spare",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0xa006,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0xa006,
			.class = 0x020000,
			.bar = { [0] = BAR64(SZ_4M), [2] = BAR64(SZ_4M) },
			.msi_vectors = 1, .pcie = true, .intx = true,
			.bus = 0x20, NO_BRIDGE,
			.dma_translated = true,
		},
	},
	{
		.name = "fwdnic-brevik",
		.help = "forwarding ASIC Brevik: 7 interfaces, legacy status 0x200274; BAR 0 registers (64-bit), BAR 2 spare",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0xa007,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0xa007,
			.class = 0x020000,
			.bar = { [0] = BAR64(SZ_4M), [2] = BAR64(SZ_4M) },
			.msi_vectors = 1, .pcie = true, .intx = true,
			.bus = 0x20, NO_BRIDGE,
			.dma_translated = true,
		},
	},
	{
		.name = "fwdnic-kestra",
		.help = "forwarding ASIC Kestra: 16 interfaces, legacy status 0x2019c4; BAR 0 registers (64-bit), BAR 2 spare",
		.spec = {
			.vendor = SIMBOARD_VENDOR, .device = 0xa008,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0xa008,
			.class = 0x020000,
			.bar = { [0] = BAR64(SZ_4M), [2] = BAR64(SZ_4M) },
			.msi_vectors = 1, .pcie = true, .intx = true,
			.bus = 0x20, NO_BRIDGE,
			.dma_translated = true,
		},
	},
	{
		.name = "fwdnic-nofamily",
		.help = "forwarding ASIC matched id 1747:0002 of no ASIC family: probe fails; BAR 0 registers (64-bit), BAR 2 spare",
		.spec = {
			.vendor = 0x1747, .device = 0x0002,
			.subvendor = SIMBOARD_VENDOR, .subdevice = 0x0002,
			.class = 0x020000,
			.bar = { [0] = BAR64(SZ_4M), [2] = BAR64(SZ_4M) },
			.msi_vectors = 1, .pcie = true, .intx = true,
			.bus = 0x20, NO_BRIDGE,
			.dma_translated = true,
		},
	},
	{ }
};

const struct simboard_profile *simboard_find_profile(const char *name)
{
	const struct simboard_profile *p;

	for (p = simboard_profiles; p->name; p++)
		if (!strcmp(p->name, name))
			return p;
	return NULL;
}

/* ---- parsing ---- */

#define CMD_MAX 512

/* Copy a command from user space: at most CMD_MAX - 1 bytes, trimmed. */
static char *get_cmd(const char __user *ubuf, size_t count)
{
	char *buf;

	if (!count || count >= CMD_MAX)
		return ERR_PTR(-EINVAL);
	buf = memdup_user_nul(ubuf, count);
	if (IS_ERR(buf))
		return buf;
	strim(buf);
	return buf;
}

static char *next_word(char **s)
{
	char *w;

	do {
		w = strsep(s, " \t\n");
	} while (w && !*w);
	return w;
}

static int parse_u32(const char *s, u32 *v)
{
	return s ? kstrtou32(s, 0, v) : -EINVAL;
}

static int parse_u64(const char *s, u64 *v)
{
	return s ? kstrtou64(s, 0, v) : -EINVAL;
}

/* "VVVV:DDDD" */
static int parse_id(char *s, u16 *a, u16 *b)
{
	char *second = strchr(s, ':');

	if (!second)
		return -EINVAL;
	*second++ = 0;
	return kstrtou16(s, 16, a) ?: kstrtou16(second, 16, b);
}

/* "SIZE" or "SIZE,64"; SIZE may carry K or M. */
static int parse_bar(struct simboard_spec *spec, int i, char *s)
{
	struct simboard_bar_spec *b = &spec->bar[i];
	char *flag = strchr(s, ',');
	unsigned long long size;
	char *end;

	if (flag)
		*flag++ = 0;
	size = memparse(s, &end);
	if (*end)
		return -EINVAL;
	b->size = size;
	b->is64 = flag && !strcmp(flag, "64");
	b->prefetch = b->is64;
	if (flag && !b->is64)
		return -EINVAL;
	return 0;
}

static int check_spec(struct simboard_spec *spec)
{
	int i;

	if (spec->bus < 0 || spec->bus > 255 || spec->bridge_root > 255)
		return -EINVAL;
	if (spec->msi_vectors > 32 || (spec->msi_vectors & (spec->msi_vectors - 1)))
		return -EINVAL;
	for (i = 0; i < PCI_STD_NUM_BARS; i++) {
		struct simboard_bar_spec *b = &spec->bar[i];

		if (!b->size)
			continue;
		if (b->size < 16 || b->size > SIMBOARD_BAR_MAX_SIZE ||
		    !is_power_of_2(b->size))
			return -EINVAL;
		/* A 64-bit BAR takes the next register as its upper half. */
		if (b->is64 && (i == PCI_STD_NUM_BARS - 1 || spec->bar[i + 1].size))
			return -EINVAL;
		if (i && spec->bar[i - 1].is64 && spec->bar[i - 1].size)
			return -EINVAL;
	}
	/* The MSI-X table and pending bits need 4 KiB of a memory BAR. */
	if (spec->msix_vectors &&
	    (spec->msix_bar >= PCI_STD_NUM_BARS || spec->bar[spec->msix_bar].size < SZ_4K))
		return -EINVAL;
	for (i = 0; i < spec->npresets; i++) {
		u8 bar = spec->preset[i].bar;

		if (bar >= PCI_STD_NUM_BARS || !spec->bar[bar].size ||
		    spec->preset[i].off & 3 ||
		    spec->preset[i].off > spec->bar[bar].size - 4)
			return -EINVAL;
	}
	return 0;
}

/* "B:OFF=VAL" */
static int parse_preset(struct simboard_spec *spec, char *s)
{
	char *off, *val;
	u32 bar;

	off = strchr(s, ':');
	val = off ? strchr(off, '=') : NULL;
	if (!val || spec->npresets == SIMBOARD_MAX_PRESETS)
		return -EINVAL;
	*off++ = 0;
	*val++ = 0;
	if (kstrtou32(s, 0, &bar) || bar >= PCI_STD_NUM_BARS ||
	    kstrtou32(off, 0, &spec->preset[spec->npresets].off) ||
	    kstrtou32(val, 0, &spec->preset[spec->npresets].val))
		return -EINVAL;
	spec->preset[spec->npresets++].bar = bar;
	return 0;
}

static int parse_option(struct simboard_spec *spec, char *opt)
{
	char *val = strchr(opt, '=');
	u32 n;

	if (!val)
		return -EINVAL;
	*val++ = 0;
	if (!strcmp(opt, "id"))
		return parse_id(val, &spec->vendor, &spec->device);
	if (!strcmp(opt, "subsys"))
		return parse_id(val, &spec->subvendor, &spec->subdevice);
	if (!strcmp(opt, "reg"))
		return parse_preset(spec, val);
	if (!strncmp(opt, "bar", 3) && opt[3] >= '0' && opt[3] <= '5' && !opt[4])
		return parse_bar(spec, opt[3] - '0', val);
	if (parse_u32(val, &n))
		return -EINVAL;
	if (!strcmp(opt, "class") && n <= 0xffffff)
		spec->class = n;
	else if (!strcmp(opt, "bus") && n <= 255)
		spec->bus = n;
	else if (!strcmp(opt, "bridge") && n <= 255)
		spec->bridge_root = n;
	else if (!strcmp(opt, "msi") && n <= 32)
		spec->msi_vectors = n;
	else if (!strcmp(opt, "msix") && n <= SIMBOARD_MSIX_MAX)
		spec->msix_vectors = n;
	else if (!strcmp(opt, "msixbar") && n < PCI_STD_NUM_BARS)
		spec->msix_bar = n;
	else if (!strcmp(opt, "pcie") && n <= 1)
		spec->pcie = n;
	else if (!strcmp(opt, "intx") && n <= 1)
		spec->intx = n;
	else
		return -EINVAL;
	return 0;
}

static bool valid_name(const char *name)
{
	const char *c;

	if (!*name || strlen(name) >= SIMBOARD_NAME_LEN)
		return false;
	for (c = name; *c; c++)
		if (!isalnum(*c) && *c != '-' && *c != '_')
			return false;
	return true;
}

/* ---- board-wide files ---- */

/* "NAME PROFILE [key=value ...]" */
static ssize_t new_device_write(struct file *file, const char __user *ubuf,
				size_t count, loff_t *ppos)
{
	const struct simboard_profile *prof;
	struct simboard_spec *spec;
	char *buf, *s, *name, *pname, *opt;
	int ret;

	buf = get_cmd(ubuf, count);
	if (IS_ERR(buf))
		return PTR_ERR(buf);
	s = buf;
	name = next_word(&s);
	pname = next_word(&s);
	prof = pname ? simboard_find_profile(pname) : NULL;
	if (!name || !valid_name(name) || !prof) {
		kfree(buf);
		return -EINVAL;
	}
	spec = kmemdup(&prof->spec, sizeof(*spec), GFP_KERNEL);
	if (!spec) {
		kfree(buf);
		return -ENOMEM;
	}
	ret = 0;
	while (!ret && (opt = next_word(&s)))
		ret = parse_option(spec, opt);
	if (!ret)
		ret = check_spec(spec);
	if (!ret) {
		mutex_lock(&simboard_mutex);
		ret = simboard_create(name, prof->name, spec);
		mutex_unlock(&simboard_mutex);
	}
	kfree(spec);
	kfree(buf);
	return ret ?: count;
}

static ssize_t del_device_write(struct file *file, const char __user *ubuf,
				size_t count, loff_t *ppos)
{
	struct simboard_dev *sd;
	char *buf;
	int ret = -ENODEV;

	buf = get_cmd(ubuf, count);
	if (IS_ERR(buf))
		return PTR_ERR(buf);
	mutex_lock(&simboard_mutex);
	sd = simboard_find_dev(buf);
	if (sd)
		ret = simboard_destroy(sd);
	mutex_unlock(&simboard_mutex);
	kfree(buf);
	return ret ?: count;
}

static int profiles_show(struct seq_file *m, void *v)
{
	const struct simboard_profile *p;
	int i;

	for (p = simboard_profiles; p->name; p++) {
		seq_printf(m, "%s %04x:%04x bus=%d msi=%u", p->name,
			   p->spec.vendor, p->spec.device, p->spec.bus,
			   p->spec.msi_vectors);
		for (i = 0; i < PCI_STD_NUM_BARS; i++)
			if (p->spec.bar[i].size)
				seq_printf(m, " bar%d=%#x%s", i, p->spec.bar[i].size,
					   p->spec.bar[i].is64 ? ",64" : "");
		seq_printf(m, " - %s\n", p->help);
	}
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(profiles);

static const struct file_operations new_device_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.write = new_device_write,
	.llseek = noop_llseek,
};

static const struct file_operations del_device_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.write = del_device_write,
	.llseek = noop_llseek,
};

/*
 * ---- per-device files ----
 * These never take simboard_mutex: removal holds it while it waits for
 * them to finish.
 */

static int info_show(struct seq_file *m, void *v)
{
	struct simboard_dev *sd = m->private;
	u32 data, mask, pending;
	unsigned int nvec;
	u64 addr;
	int i;

	seq_printf(m, "name: %s\nprofile: %s\n", sd->name, sd->profile);
	seq_printf(m, "pci: %04x:%02x:%02x.%d\n", sd->domain_nr,
		   simboard_dev_busnr(sd), PCI_SLOT(sd->devfn), PCI_FUNC(sd->devfn));
	if (sd->bridge)
		seq_printf(m, "bridge: %04x:%02x:%02x.%d\n", sd->domain_nr,
			   sd->bridge->root->first, PCI_SLOT(sd->bridge->devfn),
			   PCI_FUNC(sd->bridge->devfn));
	seq_printf(m, "id: %04x:%04x\n", sd->spec.vendor, sd->spec.device);
	for (i = 0; i < PCI_STD_NUM_BARS; i++)
		if (sd->spec.bar[i].size)
			seq_printf(m, "bar%d: %#llx %#x %s\n", i,
				   simboard_bar_addr(sd, i), sd->spec.bar[i].size,
				   sd->spec.bar[i].is64 ? "mem64" : "mem32");
	if (sd->spec.msi_vectors) {
		bool on = simboard_msi_state(sd, &nvec, &addr, &data, &mask,
					     &pending);

		seq_printf(m, "msi: %s %u/%u addr %#llx data %#x mask %#x pending %#x\n",
			   on ? "on" : "off", on ? nvec : 0, sd->spec.msi_vectors,
			   addr, data, mask, pending);
	}
	if (sd->spec.msix_vectors) {
		bool masked, on = simboard_msix_state(sd, &masked);

		seq_printf(m, "msix: %s %u table bar%u%s\n", on ? "on" : "off",
			   sd->spec.msix_vectors, sd->spec.msix_bar,
			   masked ? " masked" : "");
	}
	seq_printf(m, "msi_delivered: %d\nmsi_dropped: %d\n",
		   atomic_read(&sd->msi_delivered), atomic_read(&sd->msi_dropped));
	if (sd->spec.intx)
		seq_printf(m, "intx: irq %u level %d delivered %d storms %d\n",
			   sd->intx_virq, READ_ONCE(sd->intx_level),
			   atomic_read(&sd->intx_delivered),
			   atomic_read(&sd->intx_storms));
	if (sd->spec.io_cfg)
		seq_printf(m, "io_writes: %u\n", READ_ONCE(sd->io_writes));
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(info);

/* regs: write "BAR OFF [VALUE]" (with VALUE: store it); read the selected one. */
static ssize_t regs_write(struct file *file, const char __user *ubuf,
			  size_t count, loff_t *ppos)
{
	struct simboard_dev *sd = file->private_data;
	char *buf, *s, *val;
	u32 bar, off, v;
	int ret = -EINVAL;

	buf = get_cmd(ubuf, count);
	if (IS_ERR(buf))
		return PTR_ERR(buf);
	s = buf;
	if (parse_u32(next_word(&s), &bar) || parse_u32(next_word(&s), &off))
		goto out;
	if (bar >= PCI_STD_NUM_BARS || !sd->spec.bar[bar].size || off & 3 ||
	    off > sd->spec.bar[bar].size - 4)
		goto out;
	val = next_word(&s);
	if (val && parse_u32(val, &v))
		goto out;
	sd->sel_bar = bar;
	sd->sel_off = off;
	if (val)
		simboard_bar_write32(sd, bar, off, v);
	ret = count;
out:
	kfree(buf);
	return ret;
}

static ssize_t regs_read(struct file *file, char __user *ubuf, size_t count,
			 loff_t *ppos)
{
	struct simboard_dev *sd = file->private_data;
	char out[16];
	int n;

	n = scnprintf(out, sizeof(out), "0x%08x\n",
		      simboard_bar_read32(sd, sd->sel_bar, sd->sel_off));
	return simple_read_from_buffer(ubuf, count, ppos, out, n);
}

/* io: write "OFF [VALUE]"; read the selected word of the I/O block. */
static ssize_t io_write(struct file *file, const char __user *ubuf,
			size_t count, loff_t *ppos)
{
	struct simboard_dev *sd = file->private_data;
	char *buf, *s, *val;
	int ret = -EINVAL;
	u32 off, v;

	buf = get_cmd(ubuf, count);
	if (IS_ERR(buf))
		return PTR_ERR(buf);
	s = buf;
	if (parse_u32(next_word(&s), &off) || off & 3 ||
	    off + 4 > sd->spec.io_size)
		goto out;
	val = next_word(&s);
	if (val && parse_u32(val, &v))
		goto out;
	sd->sel_io = off;
	if (val)
		simboard_io_poke32(sd, off, v);
	ret = count;
out:
	kfree(buf);
	return ret;
}

static ssize_t io_read(struct file *file, char __user *ubuf, size_t count,
		       loff_t *ppos)
{
	struct simboard_dev *sd = file->private_data;
	char out[16];
	int n;

	n = scnprintf(out, sizeof(out), "0x%08x\n",
		      simboard_io_peek32(sd, sd->sel_io));
	return simple_read_from_buffer(ubuf, count, ppos, out, n);
}

/* irq: write a vector number; returns once the handler has run. */
static ssize_t irq_write(struct file *file, const char __user *ubuf,
			 size_t count, loff_t *ppos)
{
	struct simboard_dev *sd = file->private_data;
	char *buf;
	u32 vec;
	int ret;

	buf = get_cmd(ubuf, count);
	if (IS_ERR(buf))
		return PTR_ERR(buf);
	ret = parse_u32(buf, &vec);
	kfree(buf);
	if (ret)
		return ret;
	ret = simboard_raise_msi(sd, vec);
	if (ret)
		return ret;
	irq_work_sync(&sd->msi_work);
	return count;
}

/* intx: write 1 (assert the line) or 0 (let it go); returns once handled. */
static ssize_t intx_write(struct file *file, const char __user *ubuf,
			  size_t count, loff_t *ppos)
{
	struct simboard_dev *sd = file->private_data;
	char *buf;
	u32 level;
	int ret;

	buf = get_cmd(ubuf, count);
	if (IS_ERR(buf))
		return PTR_ERR(buf);
	ret = parse_u32(buf, &level);
	kfree(buf);
	if (ret || level > 1)
		return -EINVAL;
	ret = simboard_intx_set(sd, level);
	if (ret)
		return ret;
	irq_work_sync(&sd->intx_work);
	return count;
}

static ssize_t intx_read(struct file *file, char __user *ubuf, size_t count,
			 loff_t *ppos)
{
	struct simboard_dev *sd = file->private_data;
	char out[64];
	int n;

	n = scnprintf(out, sizeof(out), "level %d delivered %d storms %d\n",
		      READ_ONCE(sd->intx_level), atomic_read(&sd->intx_delivered),
		      atomic_read(&sd->intx_storms));
	return simple_read_from_buffer(ubuf, count, ppos, out, n);
}

/* dma: "w ADDR HEXBYTES" writes memory as the device; "r ADDR LEN" reads. */
static ssize_t dma_write(struct file *file, const char __user *ubuf,
			 size_t count, loff_t *ppos)
{
	struct simboard_dev *sd = file->private_data;
	char *buf, *s, *op, *arg;
	unsigned long len;
	u8 data[64];
	u64 addr;
	int ret = -EINVAL;

	buf = get_cmd(ubuf, count);
	if (IS_ERR(buf))
		return PTR_ERR(buf);
	s = buf;
	op = next_word(&s);
	if (!op || parse_u64(next_word(&s), &addr))
		goto out;
	arg = next_word(&s);
	if (!arg)
		goto out;
	if (!strcmp(op, "w")) {
		len = strlen(arg) / 2;
		if (!len || len > sizeof(data) || strlen(arg) % 2 ||
		    hex2bin(data, arg, len))
			goto out;
		ret = simboard_dma_write(sd, addr, data, len);
	} else if (!strcmp(op, "r")) {
		if (kstrtoul(arg, 0, &len) || !len ||
		    len > sizeof(data))
			goto out;
		ret = simboard_dma_read(sd, addr, data, len);
		if (!ret) {
			bin2hex(sd->dma_out, data, len);
			sd->dma_out[2 * len] = 0;
		}
	}
out:
	kfree(buf);
	return ret ?: count;
}

static ssize_t dma_read(struct file *file, char __user *ubuf, size_t count,
			loff_t *ppos)
{
	struct simboard_dev *sd = file->private_data;
	char out[sizeof(sd->dma_out) + 1];
	int n = scnprintf(out, sizeof(out), "%s\n", sd->dma_out);

	return simple_read_from_buffer(ubuf, count, ppos, out, n);
}

/* w1c: "BAR OFF MASK": ones written to MASK bits clear them. */
static ssize_t w1c_write(struct file *file, const char __user *ubuf,
			 size_t count, loff_t *ppos)
{
	struct simboard_dev *sd = file->private_data;
	u32 bar, off, mask;
	char *buf, *s;
	int ret = -EINVAL;

	buf = get_cmd(ubuf, count);
	if (IS_ERR(buf))
		return PTR_ERR(buf);
	s = buf;
	if (!parse_u32(next_word(&s), &bar) && !parse_u32(next_word(&s), &off) &&
	    !parse_u32(next_word(&s), &mask) && bar < PCI_STD_NUM_BARS)
		ret = simboard_w1c_add(sd, bar, off, mask);
	kfree(buf);
	return ret ?: count;
}

SIMBOARD_FOPS(regs, regs_read, regs_write);
SIMBOARD_FOPS(io, io_read, io_write);
SIMBOARD_FOPS(irq, NULL, irq_write);
SIMBOARD_FOPS(dma, dma_read, dma_write);
SIMBOARD_FOPS(intx, intx_read, intx_write);
SIMBOARD_FOPS(w1c, NULL, w1c_write);

void simboard_debugfs_add(struct simboard_dev *sd)
{
	sd->dir = debugfs_create_dir(sd->name, simboard_devices_dir);
	debugfs_create_file("info", 0444, sd->dir, sd, &info_fops);
	if (sd->spec.io_cfg)
		debugfs_create_file("io", 0600, sd->dir, sd, &io_fops);
	debugfs_create_file("regs", 0600, sd->dir, sd, &regs_fops);
	debugfs_create_file("w1c", 0200, sd->dir, sd, &w1c_fops);
	if (sd->spec.msi_vectors)
		debugfs_create_file("irq", 0200, sd->dir, sd, &irq_fops);
	if (sd->spec.intx)
		debugfs_create_file("intx", 0600, sd->dir, sd, &intx_fops);
	debugfs_create_file("dma", 0600, sd->dir, sd, &dma_fops);
}

int simboard_debugfs_init(void)
{
	simboard_debugfs = debugfs_create_dir("simboard", NULL);
	if (IS_ERR(simboard_debugfs))
		return PTR_ERR(simboard_debugfs);
	debugfs_create_file("new_device", 0200, simboard_debugfs, NULL,
			    &new_device_fops);
	debugfs_create_file("del_device", 0200, simboard_debugfs, NULL,
			    &del_device_fops);
	debugfs_create_file("profiles", 0444, simboard_debugfs, NULL,
			    &profiles_fops);
	simboard_devices_dir = debugfs_create_dir("devices", simboard_debugfs);
	return 0;
}
