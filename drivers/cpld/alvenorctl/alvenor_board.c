// SPDX-License-Identifier: GPL-2.0
/*
 * Alvenor platform glue for the virtual-CPLD framework.  The route
 * processor has no CPLD: the hook finds the board's PCIe FPGA, maps its
 * register BAR 1, derives the board identity from the board-id register,
 * and publishes the FPGA's registers, boot-flash selection, temperature
 * cells, reset reason and USB port power (chipset GPIO) on the "cpld"
 * platform device.
 */
#include <linux/ioport.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/pci.h>
#include <linux/device.h>
#include <linux/sysfs.h>
#include <linux/mutex.h>
#include <linux/ctype.h>

#include "vcpld.h"
#include "regio.h"

#define ALVENOR_REGION		"Alvenor CPLD"
#define ALVENOR_BAR		1

/* FPGA registers with a meaning of their own (BAR 1 offsets) */
#define ALV_BOARD_ID		0x000
#define ALV_RST_1		0x008
#define ALV_USB_CTRL_STAT	0x0e8
#define  ALV_BIOS_PROTECTED	BIT(31)
#define ALV_CPU_BOOT_STAT_CTRL	0x0f4
#define  ALV_BOOT_PRIMARY	BIT(17)
#define  ALV_BOOT_SEL_OVERRIDE	BIT(19)
#define  ALV_BOOT_SEL_PRIMARY	BIT(20)
#define ALV_POST_CODE		0x800
/* The mapping must reach the last register. */
#define ALV_REG_SPAN		(ALV_POST_CODE + 4)

/* Shadow words this platform gives a meaning */
#define ALV_SHADOW_CP_BOARD_TYPE 0x080
#define ALV_CARDINT_PRESET	BIT(10)

#define ALV_CONTROLLER_FLAG	0x2000

/* Chipset LPC function and its GPIO block */
#define ALV_PCH_VENDOR		0x8086
#define ALV_PCH_LPC		0x8c54
#define ALV_PCH_GPIOBASE	0x48
#define ALV_GPIOBASE_MASK	0xff80
#define ALV_GPIO_USE_SEL	0x00	/* 1: pin is a GPIO */
#define ALV_GPIO_IO_SEL		0x04	/* 0: output */
#define ALV_GPIO_LVL		0x0c	/* low: port powered */
#define ALV_GPIO_SPAN		0x10	/* the ports claimed: B to B+0x0f */

const u32 cpld_cp_version_offset = CPLD_CP_VERSION;

static const struct pci_device_id alvenor_fpga_tbl[] = {
	{ PCI_DEVICE(0x1e3d, 0x3856) },
	{ PCI_DEVICE(0x1e3d, 0x3857) },
	{ }
};

static void __iomem *cpld_fpga_iomem;
static u64 fpga_bar1_addr;
static u16 controller_type;
static u32 mapped_storage_asic0_temp[5];
static u32 mapped_storage_asic1_temp[5];

/* Serialises the read-modify-write sequences on the boot-flash selection. */
static DEFINE_MUTEX(alvenor_boot_lock);
/*
 * Serialises the read-modify-writes of the three GPIO registers; the ports
 * are claimed for each sequence under it.
 */
static DEFINE_MUTEX(alvenor_usb_lock);

/* Board id (bits 0-15) to board subtype; any other id gives subtype 0. */
static const struct {
	u16 board_id;
	u16 subtype;
} alvenor_subtypes[] = {
	{ 1, 161 }, { 3, 176 }, { 4, 177 }, { 5, 178 }, { 6, 179 }, { 7, 180 },
	{ 8, 168 }, { 9, 169 }, { 10, 170 }, { 11, 171 }, { 12, 172 },
	{ 13, 173 }, { 14, 174 }, { 15, 175 }, { 16, 163 }, { 17, 164 },
	{ 18, 165 }, { 19, 166 }, { 24, 167 },
};

/* Reset reasons: the first set bit of 16-23 in register 0x08 names it. */
static const char *const alvenor_reset_reasons[] = {
	"PowerOn", "LocalSoft", "ThermalTripReset", "CpuCatastrophicError",
	"SecureBootFail", "PowerLoss", "Manual", "SoftwareReload",
};

/* USB device number to its power pin in the GPIO registers. */
static const u32 alvenor_usb_pins[] = { BIT(26), BIT(25), BIT(15) };

static u32 alvenor_cpld_read(void __iomem *addr)
{
	return regio_readl(addr);
}

static void alvenor_cpld_write(void __iomem *addr, u32 val)
{
	regio_writel(val, addr);
}

static u32 alvenor_gpio_read(unsigned long port)
{
	return regio_inl(port);
}

static void alvenor_gpio_write(u32 val, unsigned long port)
{
	regio_outl(val, port);
}

static u32 alv_reg(u32 off)
{
	return alvenor_cpld_read(cpld_fpga_iomem + off);
}

/* ---- BAR 1 register files ---- */

struct alvenor_reg_attr {
	struct device_attribute attr;
	u32 offset;
};

#define to_alvenor_reg_attr(a) container_of(a, struct alvenor_reg_attr, attr)

static ssize_t alvenor_reg_show(struct device *dev,
				struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "0x%08X", alv_reg(to_alvenor_reg_attr(attr)->offset));
}

static ssize_t alvenor_reg_store(struct device *dev,
				 struct device_attribute *attr,
				 const char *buf, size_t count)
{
	void __iomem *reg = cpld_fpga_iomem + to_alvenor_reg_attr(attr)->offset;
	u32 val;
	int ret;

	ret = kstrtou32(buf, 16, &val);
	if (ret)
		return ret;
	/* The FPGA expects the register to be read before it is written. */
	alvenor_cpld_read(reg);
	alvenor_cpld_write(reg, val);
	return count;
}

#define ALV_REG(_name, _off, _mode)					\
	static struct alvenor_reg_attr dev_attr_##_name = {		\
		.attr = __ATTR(_name, _mode, alvenor_reg_show,		\
			       (_mode) & 0200 ? alvenor_reg_store : NULL), \
		.offset = _off,						\
	}

ALV_REG(board_id, ALV_BOARD_ID, 0444);
ALV_REG(reg_fpga_rev, 0x04, 0444);
ALV_REG(reg_rst_1, ALV_RST_1, 0644);
ALV_REG(reg_sbc_ena, 0x10, 0644);
ALV_REG(reg_volt_reg_marg_ctrl, 0x14, 0644);
ALV_REG(reg_sbcldo_pwr_sply_stat, 0x18, 0444);
ALV_REG(reg_led_ctrl, 0x1c, 0644);
ALV_REG(reg_sys_led_data, 0x20, 0644);
ALV_REG(reg_fru_ctrl, 0x30, 0644);
ALV_REG(reg_vetrin_misc, 0x34, 0644);
ALV_REG(reg_sbci2c_ctrl, 0x38, 0644);
ALV_REG(reg_bios_protect_addr0, 0x40, 0644);
ALV_REG(reg_bios_protect_addr1, 0x44, 0644);
ALV_REG(reg_bios_protect_addr2, 0x48, 0644);
ALV_REG(reg_bios_protect_addr3, 0x4c, 0644);
ALV_REG(reg_bios_protect_addr4, 0x50, 0644);
ALV_REG(reg_bios_blocked_opcodes, 0x54, 0644);
ALV_REG(reg_bios_boottime_ext, 0x58, 0644);
ALV_REG(reg_fru_spi_mstr_ctl, 0x70, 0644);
ALV_REG(reg_spi_mstr_data, 0x74, 0644);
ALV_REG(reg_spi_mstr_addr, 0x78, 0644);
ALV_REG(reg_dbg_ena, 0x84, 0644);
ALV_REG(reg_jtag_ctrl, 0x88, 0644);
ALV_REG(reg_jtag_data, 0x8c, 0644);
ALV_REG(reg_secure_boot_stat, 0x94, 0444);
ALV_REG(reg_quorl_spi_mstr_ctrl, 0x98, 0644);
ALV_REG(reg_quorl_spi_mstr_data, 0x9c, 0644);
ALV_REG(reg_secure_boot_stat_2, 0xbc, 0444);
ALV_REG(reg_secure_boot_stat_3, 0xc0, 0444);
ALV_REG(reg_vetrin_sup_mdio_off_4, 0xdc, 0644);
ALV_REG(reg_vetrin_sup_mdio_off_8, 0xe0, 0644);
ALV_REG(reg_vetrin_sup_mdio_off_12, 0xe4, 0444);
ALV_REG(reg_usb_ctrl_stat, ALV_USB_CTRL_STAT, 0644);
ALV_REG(reg_common_plat_id, 0xf0, 0444);
ALV_REG(reg_cpu_boot_stat_ctrl, ALV_CPU_BOOT_STAT_CTRL, 0644);

static ssize_t reg_post_code_data_show(struct device *dev,
				       struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%d\n", (int)alv_reg(ALV_POST_CODE));
}
static DEVICE_ATTR_RO(reg_post_code_data);

static ssize_t controller_type_show(struct device *dev,
				    struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%X", controller_type);
}
static DEVICE_ATTR_RO(controller_type);

static ssize_t fpga_bar_show(struct device *dev,
			     struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "0x%08X", lower_32_bits(fpga_bar1_addr));
}
static DEVICE_ATTR_RO(fpga_bar);

static ssize_t bios_protection_status_show(struct device *dev,
					   struct device_attribute *attr,
					   char *buf)
{
	return sysfs_emit(buf, "%u", !!(alv_reg(ALV_USB_CTRL_STAT) & ALV_BIOS_PROTECTED));
}
static DEVICE_ATTR_RO(bios_protection_status);

/* ---- dual-boot flash selection ---- */

static void alvenor_select_boot_flash(bool primary)
{
	void __iomem *reg = cpld_fpga_iomem + ALV_CPU_BOOT_STAT_CTRL;
	u32 val;

	mutex_lock(&alvenor_boot_lock);
	val = alvenor_cpld_read(reg);
	alvenor_cpld_write(reg, val | ALV_BOOT_SEL_OVERRIDE);
	val = alvenor_cpld_read(reg);
	if (primary)
		val |= ALV_BOOT_SEL_PRIMARY;
	else
		val &= ~ALV_BOOT_SEL_PRIMARY;
	alvenor_cpld_write(reg, val);
	alvenor_cpld_read(reg);
	mutex_unlock(&alvenor_boot_lock);
}

static ssize_t dual_boot_spi_primary_sel_show(struct device *dev,
					      struct device_attribute *attr,
					      char *buf)
{
	return sysfs_emit(buf, "%u", !!(alv_reg(ALV_CPU_BOOT_STAT_CTRL) & ALV_BOOT_PRIMARY));
}

static ssize_t dual_boot_spi_primary_sel_store(struct device *dev,
					       struct device_attribute *attr,
					       const char *buf, size_t count)
{
	alvenor_select_boot_flash(true);
	return count;
}
static DEVICE_ATTR_RW(dual_boot_spi_primary_sel);

static ssize_t dual_boot_spi_golden_sel_show(struct device *dev,
					     struct device_attribute *attr,
					     char *buf)
{
	return sysfs_emit(buf, "%u", !(alv_reg(ALV_CPU_BOOT_STAT_CTRL) & ALV_BOOT_PRIMARY));
}

static ssize_t dual_boot_spi_golden_sel_store(struct device *dev,
					      struct device_attribute *attr,
					      const char *buf, size_t count)
{
	alvenor_select_boot_flash(false);
	return count;
}
static DEVICE_ATTR_RW(dual_boot_spi_golden_sel);

/* ---- temperature cells exchanged between user processes ---- */

struct alvenor_temp_attr {
	struct device_attribute attr;
	u32 *cell;
};

#define to_alvenor_temp_attr(a) container_of(a, struct alvenor_temp_attr, attr)

static ssize_t alvenor_temp_show(struct device *dev,
				 struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%08X", READ_ONCE(*to_alvenor_temp_attr(attr)->cell));
}

static ssize_t alvenor_temp_store(struct device *dev,
				  struct device_attribute *attr,
				  const char *buf, size_t count)
{
	u32 val;
	int ret;

	ret = kstrtou32(buf, 16, &val);
	if (ret)
		return ret;
	WRITE_ONCE(*to_alvenor_temp_attr(attr)->cell, val);
	return count;
}

#define ALV_TEMP(_asic, _n)						\
	static struct alvenor_temp_attr dev_attr_reg_temp_asic##_asic##_##_n = { \
		.attr = __ATTR(reg_temp_asic##_asic##_##_n, 0644,	\
			       alvenor_temp_show, alvenor_temp_store),	\
		.cell = &mapped_storage_asic##_asic##_temp[_n],		\
	}

ALV_TEMP(0, 0); ALV_TEMP(0, 1); ALV_TEMP(0, 2); ALV_TEMP(0, 3); ALV_TEMP(0, 4);
ALV_TEMP(1, 0); ALV_TEMP(1, 1); ALV_TEMP(1, 2); ALV_TEMP(1, 3); ALV_TEMP(1, 4);

/* ---- USB port power through the chipset's GPIO ---- */

/* Unsigned decimal; parsing stops at the first non-digit (none reads 0). */
static unsigned int alvenor_parse_devnum(const char *buf)
{
	unsigned long n = 0;

	for (; isdigit(*buf); buf++) {
		n = n * 10 + (*buf - '0');
		if (n > UINT_MAX)
			return UINT_MAX;
	}
	return n;
}

static ssize_t usb_ctl_common(unsigned int devnum, u16 gpiobase, int enable,
			      size_t count)
{
	unsigned long base = gpiobase & ALV_GPIOBASE_MASK;
	u32 use, io, lvl, pin;

	pr_info("USB cpld: usb_ctl_common dev %d, port 0x%lX, enable: %d\n",
		devnum, (unsigned long)gpiobase, enable);

	mutex_lock(&alvenor_usb_lock);
	/*
	 * The GPIO block belongs to the chipset: claim the three registers
	 * before touching them, so that a driver owning them (gpio-ich, say)
	 * refuses us instead of losing bits to our read-modify-writes.  A
	 * muxed claim waits for another muxed user instead.
	 */
	if (!request_muxed_region(base, ALV_GPIO_SPAN, "alvenorctl USB power")) {
		mutex_unlock(&alvenor_usb_lock);
		pr_err("USB cpld ctl: GPIO ports 0x%lX-0x%lX are in use\n",
		       base, base + ALV_GPIO_SPAN - 1);
		return -EBUSY;
	}
	use = alvenor_gpio_read(base + ALV_GPIO_USE_SEL);
	if (devnum >= ARRAY_SIZE(alvenor_usb_pins)) {
		release_region(base, ALV_GPIO_SPAN);
		mutex_unlock(&alvenor_usb_lock);
		pr_err("USB cpld ctl: invalid usb device number %d\n", devnum);
		return -ENODEV;
	}
	pin = alvenor_usb_pins[devnum];
	pr_info("USB cpld: usb_ctl_common 2: gpio_val 0x%lX,invert_val 0x%lX\n",
		(unsigned long)pin, 0UL);

	alvenor_gpio_write(use | pin, base + ALV_GPIO_USE_SEL);
	io = alvenor_gpio_read(base + ALV_GPIO_IO_SEL);
	alvenor_gpio_write(io & ~pin, base + ALV_GPIO_IO_SEL);

	lvl = alvenor_gpio_read(base + ALV_GPIO_LVL);
	if (enable)
		lvl &= ~pin;
	else
		lvl |= pin;
	pr_info("USB cpld: usb_ctl_common 3: gpio_write 0x%lX, gp_lvl_port 0x%lX\n",
		(unsigned long)lvl, base + ALV_GPIO_LVL);
	alvenor_gpio_write(lvl, base + ALV_GPIO_LVL);
	release_region(base, ALV_GPIO_SPAN);
	mutex_unlock(&alvenor_usb_lock);
	return count;
}

static ssize_t alvenor_usb_store(const char *buf, size_t count, int enable)
{
	const char *what = enable ? "enable" : "disable";
	unsigned int devnum = alvenor_parse_devnum(buf);
	struct pci_dev *lpc;
	u16 gpiobase;
	int ret;

	lpc = pci_get_device(ALV_PCH_VENDOR, ALV_PCH_LPC, NULL);
	if (!lpc) {
		pr_err("%s USB ctl:: failed to get PCI device %04x:%04x\n",
		       what, ALV_PCH_VENDOR, ALV_PCH_LPC);
		return -ENODEV;
	}
	ret = pci_read_config_word(lpc, ALV_PCH_GPIOBASE, &gpiobase);
	pci_dev_put(lpc);
	if (ret) {
		pr_err("%s USB ctl: failed to get GPIOBASE\n", what);
		return pcibios_err_to_errno(ret);
	}
	return usb_ctl_common(devnum, gpiobase, enable, count);
}

static ssize_t enable_usb_ctl(struct device *dev, struct device_attribute *attr,
			      const char *buf, size_t count)
{
	return alvenor_usb_store(buf, count, 1);
}

static ssize_t disable_usb_ctl(struct device *dev, struct device_attribute *attr,
			       const char *buf, size_t count)
{
	return alvenor_usb_store(buf, count, 0);
}

static struct device_attribute dev_attr_enable_usb =
	__ATTR(enable_usb, 0200, NULL, enable_usb_ctl);
static struct device_attribute dev_attr_disable_usb =
	__ATTR(disable_usb, 0200, NULL, disable_usb_ctl);

static struct attribute *alvenor_attrs[] = {
	&dev_attr_board_id.attr.attr,
	&dev_attr_controller_type.attr,
	&dev_attr_fpga_bar.attr,
	&dev_attr_bios_protection_status.attr,
	&dev_attr_dual_boot_spi_primary_sel.attr,
	&dev_attr_dual_boot_spi_golden_sel.attr,
	&dev_attr_enable_usb.attr,
	&dev_attr_disable_usb.attr,
	&dev_attr_reg_temp_asic0_0.attr.attr,
	&dev_attr_reg_temp_asic0_1.attr.attr,
	&dev_attr_reg_temp_asic0_2.attr.attr,
	&dev_attr_reg_temp_asic0_3.attr.attr,
	&dev_attr_reg_temp_asic0_4.attr.attr,
	&dev_attr_reg_temp_asic1_0.attr.attr,
	&dev_attr_reg_temp_asic1_1.attr.attr,
	&dev_attr_reg_temp_asic1_2.attr.attr,
	&dev_attr_reg_temp_asic1_3.attr.attr,
	&dev_attr_reg_temp_asic1_4.attr.attr,
	&dev_attr_reg_post_code_data.attr,
	&dev_attr_reg_fpga_rev.attr.attr,
	&dev_attr_reg_rst_1.attr.attr,
	&dev_attr_reg_sbc_ena.attr.attr,
	&dev_attr_reg_volt_reg_marg_ctrl.attr.attr,
	&dev_attr_reg_sbcldo_pwr_sply_stat.attr.attr,
	&dev_attr_reg_led_ctrl.attr.attr,
	&dev_attr_reg_sys_led_data.attr.attr,
	&dev_attr_reg_fru_ctrl.attr.attr,
	&dev_attr_reg_vetrin_misc.attr.attr,
	&dev_attr_reg_sbci2c_ctrl.attr.attr,
	&dev_attr_reg_bios_protect_addr0.attr.attr,
	&dev_attr_reg_bios_protect_addr1.attr.attr,
	&dev_attr_reg_bios_protect_addr2.attr.attr,
	&dev_attr_reg_bios_protect_addr3.attr.attr,
	&dev_attr_reg_bios_protect_addr4.attr.attr,
	&dev_attr_reg_bios_blocked_opcodes.attr.attr,
	&dev_attr_reg_bios_boottime_ext.attr.attr,
	&dev_attr_reg_fru_spi_mstr_ctl.attr.attr,
	&dev_attr_reg_spi_mstr_data.attr.attr,
	&dev_attr_reg_spi_mstr_addr.attr.attr,
	&dev_attr_reg_dbg_ena.attr.attr,
	&dev_attr_reg_jtag_ctrl.attr.attr,
	&dev_attr_reg_jtag_data.attr.attr,
	&dev_attr_reg_secure_boot_stat.attr.attr,
	&dev_attr_reg_quorl_spi_mstr_ctrl.attr.attr,
	&dev_attr_reg_quorl_spi_mstr_data.attr.attr,
	&dev_attr_reg_secure_boot_stat_2.attr.attr,
	&dev_attr_reg_secure_boot_stat_3.attr.attr,
	&dev_attr_reg_vetrin_sup_mdio_off_4.attr.attr,
	&dev_attr_reg_vetrin_sup_mdio_off_8.attr.attr,
	&dev_attr_reg_vetrin_sup_mdio_off_12.attr.attr,
	&dev_attr_reg_usb_ctrl_stat.attr.attr,
	&dev_attr_reg_common_plat_id.attr.attr,
	&dev_attr_reg_cpu_boot_stat_ctrl.attr.attr,
	NULL
};

static const struct attribute_group alvenor_group = {
	.attrs = alvenor_attrs,
};

/* ---- reset reason ---- */

static ssize_t show_alvenor_reset_reason_str(struct device *dev,
					     struct device_attribute *attr,
					     char *buf)
{
	unsigned long reasons = (alv_reg(ALV_RST_1) >> 16) & 0xff;
	unsigned int bit = find_first_bit(&reasons, ARRAY_SIZE(alvenor_reset_reasons));

	return sysfs_emit(buf, "%s\n", bit < ARRAY_SIZE(alvenor_reset_reasons) ?
			  alvenor_reset_reasons[bit] : "Unknown");
}

/* ---- the platform hook ---- */

static void alvenor_set_brd_subtype(u32 board_id)
{
	int i;

	vbrd_subtype = 0;
	for (i = 0; i < ARRAY_SIZE(alvenor_subtypes); i++)
		if (alvenor_subtypes[i].board_id == (board_id & 0xffff))
			vbrd_subtype = alvenor_subtypes[i].subtype;
	if (!vbrd_subtype)
		cpld_err("board_id: 0x%x Unknown Board Subtype\n", board_id);
}

/* Undoes the FPGA set-up when the "cpld" device unbinds (module exit). */
static void alvenor_release_fpga(void *data)
{
	struct pci_dev *pdev = data;

	iounmap(cpld_fpga_iomem);
	cpld_fpga_iomem = NULL;
	pci_release_region(pdev, ALVENOR_BAR);
	pci_disable_device(pdev);
	pci_dev_put(pdev);
}

/* The first FPGA of the table that is present, with a reference. */
static struct pci_dev *alvenor_find_fpga(void)
{
	const struct pci_device_id *id;
	struct pci_dev *pdev;

	for (id = alvenor_fpga_tbl; id->vendor; id++) {
		pdev = pci_get_device(id->vendor, id->device, NULL);
		if (pdev)
			return pdev;
	}
	return NULL;
}

/* Map BAR 1 of the FPGA; on failure nothing of it stays held. */
static int alvenor_populate_fpga_base_addr(struct pci_dev *pdev)
{
	void __iomem *base;
	int ret;

	ret = pci_enable_device_mem(pdev);
	if (ret) {
		dev_err(&pdev->dev, "failed to enable %s\n", ALVENOR_REGION);
		return ret;
	}
	fpga_bar1_addr = pci_resource_start(pdev, ALVENOR_BAR);
	ret = pci_request_region(pdev, ALVENOR_BAR, ALVENOR_REGION);
	if (ret) {
		pr_err("alvenor_populate_fpga_base_addr::failed to request Alvenor region %d\n",
		       ALVENOR_BAR);
		goto err_disable;
	}
	/* A BAR too short for the register map is not mapped at all. */
	base = pci_resource_len(pdev, ALVENOR_BAR) >= ALV_REG_SPAN ?
	       ioremap(fpga_bar1_addr, pci_resource_len(pdev, ALVENOR_BAR)) : NULL;
	if (!base) {
		pci_release_region(pdev, ALVENOR_BAR);
		pr_err("alvenor_populate_fpga_base_addr::failed to map Alvenor region %d\n",
		       ALVENOR_BAR);
		ret = -ENOMEM;
		goto err_disable;
	}
	cpld_fpga_iomem = base;
	return 0;

err_disable:
	pci_disable_device(pdev);
	return ret;
}

static void alvenor_init_fpga(void *shadow)
{
	struct device *dev = &cpld_platform_dev->dev;
	struct pci_dev *pdev;
	u32 board_id;

	pdev = alvenor_find_fpga();
	if (!pdev)
		return;
	if (alvenor_populate_fpga_base_addr(pdev)) {
		pci_dev_put(pdev);
		return;
	}
	if (devm_add_action_or_reset(dev, alvenor_release_fpga, pdev))
		return;

	board_id = alv_reg(ALV_BOARD_ID);
	alvenor_set_brd_subtype(board_id);
	controller_type = (board_id & 0xffff) | ALV_CONTROLLER_FLAG;
	pr_info("%s: Board Id -  %08x  vbrd_subtype %x, controller_type %x \n",
		"CPLD setting brd subtype", board_id, vbrd_subtype, controller_type);
	vbrd_bdtype = CPLD_BOARD_RP;
	vbrd_gbdtype = CPLD_BOARD_RP;
	*(u32 *)((u8 *)shadow + ALV_SHADOW_CP_BOARD_TYPE) = vbrd_subtype;

	if (devm_device_add_group(dev, &alvenor_group))
		pr_err("cpld_alvenor: sysfs install error\n");
	cpld_core_cp_set_show_reset_reason_str_func(show_alvenor_reset_reason_str);
}

void cpld_init_virtual(void *shadow)
{
	u32 *cardint = (u32 *)((u8 *)shadow + CPLD_RP_CARDINT_STATUS);
	u32 *cp_board_type = (u32 *)((u8 *)shadow + ALV_SHADOW_CP_BOARD_TYPE);

	/* A missing or unusable FPGA is not fatal: the board is still an RP. */
	alvenor_init_fpga(shadow);

	vbrd_bdtype = CPLD_BOARD_RP;
	vbrd_gbdtype = CPLD_BOARD_RP;
	*cardint |= ALV_CARDINT_PRESET;
	printk(KERN_DEFAULT "cpld_alvenor: cp_board_type = %X\n", *cp_board_type);
	printk(KERN_DEFAULT "cpld_alvenor: vbrd_subtype = %X\n", vbrd_subtype);
	printk(KERN_DEFAULT "cpld_alvenor: vbrd_bdtype = %X\n", vbrd_bdtype);
}

MODULE_DESCRIPTION("ALVENOR CPLD Driver");
