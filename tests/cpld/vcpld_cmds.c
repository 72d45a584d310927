// SPDX-License-Identifier: GPL-2.0
/*
 * The 'z' command set of a virtual-CPLD module (cyrrhenctl: a route
 * processor), table-driven: preset a register through its sysfs file,
 * issue the command, check the register and the returned record.  A
 * result is copied with exactly the size its command word encodes: the
 * bytes after it stay untouched, and a record that ends at the last byte
 * of a page before an unmapped one is delivered whole.  Commands of the
 * groups this module does not subscribe answer ENOTTY and change nothing.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "kselftest_harness.h"
#include "cpld_regs.h"

#define KERNEL_PTR	0xffff888000000000ul
#define GUARD		0xA5
#define IOC_SIZE(cmd)	(((cmd) >> 16) & 0x3FFF)
#define IOC_READ(cmd)	(((cmd) >> 31) & 1)
#define IOC_WRITE(cmd)	(((cmd) >> 30) & 1)

static int reg_set(const char *name, uint32_t val)
{
	char path[128], text[16];
	int fd, ret = 0;

	snprintf(path, sizeof(path), SYSDIR "reg_%s", name);
	snprintf(text, sizeof(text), "%x", val);
	fd = open(path, O_WRONLY);
	if (fd < 0)
		return errno;
	if (write(fd, text, strlen(text)) < 0)
		ret = errno;
	close(fd);
	return ret;
}

struct zcase {
	const char *what;
	uint32_t cmd;
	const char *reg;	/* preset before, compared after (NULL: none) */
	uint32_t preset;
	unsigned long arg;	/* argument of a command without a record */
	int err;		/* expected errno, 0 for success */
	uint32_t want;		/* register after the command */
	uint8_t data[24];	/* record returned (R) or passed in (W) */
};


static const struct zcase cases[] = {
	/* ---- core group ---- */
	{ "reset reason, none set", 0x80047A82, NULL, 0, 0, 0, 0, { 0 } },
	{ "magic cookie", 0x80087A83, "cp_magic_cookie", 0xA4CB2F34, 0, 0,
	  0xA4CB2F34, { 1, 2, 0x34, 0, 0x34, 0x2F, 0xCB, 0x24 } },
	{ "magic cookie unarmed", 0x80087A83, "cp_magic_cookie", 0x7123457F, 0, 0,
	  0x7123457F, { 0, 7, 0x7F, 0, 0x7F, 0x45, 0x23, 0x71 } },
	{ "set cookie armed", 0x40087A84, "cp_magic_cookie", 0, 0, 0, 0xA4CB2F34,
	  { 1, 2, 0x34, 0, 0xFF, 0xFF, 0xFF, 0xFF } },
	{ "set cookie while armed", 0x40087A84, "cp_magic_cookie", 0x80000001, 0,
	  EBUSY, 0x80000001, { 1, 2, 0x34 } },
	{ "set cookie code 8", 0x40087A84, "cp_magic_cookie", 0, 0, EINVAL, 0,
	  { 1, 8, 0x34 } },
	{ "set cookie code 5 on an RP", 0x40087A84, "cp_magic_cookie", 0, 0,
	  EINVAL, 0, { 1, 5, 0x34 } },
	{ "set cookie unarmed value", 0x40087A84, "cp_magic_cookie", 0, 0, 0,
	  0x7FFFFFFF, { 0, 2, 0x34, 0, 0xFF, 0xFF, 0xFF, 0xFF } },
	{ "CP status", 0x80057A85, NULL, 0, 0, 0, 0, { 0 } },
	{ "control enable, RP keeps 3-4", 0x00007A8C, "cp_reset_control", 0,
	  0xFF, 0, 0xE7 },
	{ "control disable, RP keeps 3-4", 0x00007A8D, "cp_reset_control", 0xFF,
	  0xFF, 0, 0x18 },
	{ "CP LED status", 0x80047A8E, "cp_led_control", 0x7F, 0, 0, 0x7F,
	  { 3, 0, 0xF, 0xFF } },
	{ "front LED 5 clears", 0x00007A8F, "cp_led_control", 0x7F, 5, 0, 0x7C },
	{ "front LED 2", 0x00007A8F, "cp_led_control", 0x7F, 2, 0, 0x7E },
	{ "debug LED", 0x00007A90, "cp_led_control", 0x43, 0x1A, 0, 0x6B },
	{ "debug status", 0x80027A95, "cp_debug_control", 0x705, 0, 0, 0x705,
	  { 5, 7 } },
	{ "debug out", 0x00007A96, "cp_debug_control", 0x5, 0xF, 0, 0x705 },
	/* ---- non-RP group ---- */
	{ "control status on an RP", 0x80087A8B, "cp_reset_control", 0xA5, 0, 0,
	  0xA5, { 1, 0, 1, 0xFF, 0xFF, 1, 0, 1 } },
	{ "power LED not on an RP", 0x00007A91, "cp_led_control", 0x40, 0,
	  EINVAL, 0x40 },
	/* ---- RP group ---- */
	{ "RP reset status", 0x80157AB4, "rp_reset_control", 0x02AA0033, 0, 0,
	  0x02AA0033, { 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1,
			0, 1, 1 } },
	{ "RP reset enable", 0x00007AB5, "rp_reset_control", 0, 0x7FFFF, 0,
	  0x02F3FF33 },
	{ "RP reset disable", 0x00007AB6, "rp_reset_control", 0xFFFFFFFF,
	  0x7FFFF, 0, 0xFD0C00CC },
	{ "RP LED status", 0x80067AB7, "rp_led_control", 0x8000030D, 0, 0,
	  0x8000030D, { 1, 0, 3, 1, 1, 1 } },
	{ "RP LED on", 0x00007AB8, "rp_led_control", 0x4, 0x1F, 0, 0x8000010B },
	{ "RP LED on yellow", 0x00007AB9, "rp_led_control", 0x8, 0x1F, 0, 0x4 },
	{ "RP LED off", 0x00007ABA, "rp_led_control", 0xFFFFFFFF, 0x1F, 0,
	  0x7FFFFEF0 },
	{ "local status", 0x80117ABB, "rp_locint_status", 0x02C0FFC3, 0, 0,
	  0x02C0FFC3, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 3, 0, 1 } },
	{ "local clear", 0x00007ABC, "rp_locint_status", 0xFFFFFFFF, 0x3FF, 0,
	  0x4C3 },
	{ "local mask status", 0x800C7ABD, "rp_locint_mask", 0xA5C1, 0, 0,
	  0xA5C1, { 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 0, 1 } },
	{ "local enable", 0x00007ABE, "rp_locint_mask", 0xFFFFFFFF, 0xFFF, 0,
	  0xFFFF003C },
	{ "local disable", 0x00007ABF, "rp_locint_mask", 0, 0xFFF, 0, 0xFFC3 },
	{ "chassis status", 0x80117AC0, "rp_chasint_status", 0x00310113, 0, 0,
	  0x00310113, { 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1 } },
	{ "chassis clear", 0x00007AC1, "rp_chasint_status", 0, 0xFF, 0, 0x1F },
	{ "chassis mask status", 0x800F7AC2, "rp_chasint_mask", 0x00020F0A, 0, 0,
	  0x00020F0A, { 0, 1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1 } },
	{ "chassis enable", 0x00007AC3, "rp_chasint_mask", 0xFFFFFFFF, 0x7FFF, 0,
	  0xFFFC00E0 },
	{ "chassis disable", 0x00007AC4, "rp_chasint_mask", 0, 0x21, 0, 0x101 },
	{ "card clear", 0x00007AC6, "rp_cardint_status", 0, 0xFF, 0, 0x7 },
	{ "card mask status", 0x80037AC7, "rp_cardint_mask", 0x5, 0, 0, 0x5,
	  { 1, 0, 1 } },
	{ "card enable", 0x00007AC8, "rp_cardint_mask", 0xF, 7, 0, 0x8 },
	{ "card disable", 0x00007AC9, "rp_cardint_mask", 0, 5, 0, 0x5 },
	{ "EHSA status", 0x80117ACA, "rp_ehsaint_status", 0x9D162B3D, 0, 0,
	  0x9D162B3D, { 1, 1, 1, 1, 1, 0, 1, 1, 1, 2, 1, 1, 1, 3, 1, 0, 1 } },
	{ "EHSA status, bad link code", 0x80117ACA, "rp_ehsaint_status", 0x100,
	  0, 0, 0x100, { 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF } },
	{ "EHSA clear", 0x00007ACB, "rp_ehsaint_status", 0, 0x3F, 0, 0x4000003D },
	{ "EHSA mask status", 0x80057ACC, "rp_ehsaint_mask", 0x80000015, 0, 0,
	  0x80000015, { 1, 1, 0, 1, 0 } },
	{ "EHSA enable", 0x00007ACD, "rp_ehsaint_mask", 0x7FFFFFFF, 0x5F, 0,
	  0xFFFFFFC2 },
	{ "EHSA disable", 0x00007ACE, "rp_ehsaint_mask", 0x80000000, 0x5F, 0,
	  0x3D },
	{ "EHSA state", 0x00007ACF, "rp_ehsaint_status", 0xFFFFFFFF, 0x6, 0,
	  0xFEFFFFFF },
	{ "link state set", 0x40017A97, "rp_ehsaint_status", 0xFFFF00FF, 0, 0,
	  0xFFFF0BFF, { 0xB } },
	{ "link state 16 ignored", 0x40017A97, "rp_ehsaint_status", 0x300, 0, 0,
	  0x300, { 0x10 } },
	{ "backplane lock", 0x00007AD0, "rp_ehsaint_status", 0, 1, 0, 0x10000000 },
	{ "backplane lock held by peer", 0x00007AD0, "rp_ehsaint_status",
	  0x00100000, 1, EAGAIN, 0x00100000 },
	{ "backplane release", 0x00007AD0, "rp_ehsaint_status", 0x10100000, 0, 0,
	  0x00100000 },
	{ "backplane bad argument", 0x00007AD0, "rp_ehsaint_status", 0, 2,
	  EINVAL, 0 },
	{ "chassis control status", 0x800B7AD1, "rp_chasmgmt_control", 0x00AB0D05,
	  0, 0, 0x00AB0D05, { 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0xAB } },
	{ "chassis control enable a10", 0x00007AD2, "rp_chasmgmt_control",
	  0xFFFFFFFF, 0x400, 0, 0x1618FFFF },
	{ "chassis control enable", 0x00007AD2, "rp_chasmgmt_control", 0, 0x3FF,
	  0, 0xDFD },
	{ "chassis control disable", 0x00007AD3, "rp_chasmgmt_control",
	  0xFFFFFFFF, 0x7FF, 0, 0x1618F202 },
	{ "alarm status", 0x80067AD4, "rp_alarm_control", 0x00080505, 0, 0,
	  0x00080505, { 1, 0, 1, 1, 0, 1 } },
	{ "alarm enable", 0x00007AD5, "rp_alarm_control", 0, 0x3F, 0, 0x707 },
	{ "alarm disable", 0x00007AD6, "rp_alarm_control", 0xFFFFFFFF, 0x3F, 0,
	  0xFFFFF8F8 },
	{ "Pomrak EVFC status", 0x80027AD7, "rp_alarm_control", 0x00080505, 0, 0,
	  0x00080505, { 0x05, 1 } },
	{ "interrupt kind, empty", 0x80057AD8, NULL, 0, 0, 0, 0, { 0 } },
	{ "DS3100 reset status", 0x80027ADA, "rp_reset_control", 0x08000000, 0, 0,
	  0x08000000, { 0, 1 } },
	{ "DS3100 reset enable", 0x00007ADB, "rp_reset_control", 0, 3, 0,
	  0x0C000000 },
	{ "DS3100 reset disable", 0x00007ADC, "rp_reset_control", 0xFFFFFFFF, 1,
	  0, 0xFBFFFFFF },
	/* ---- FP group ---- */
	{ "FP reset status", 0x800F7AA6, "fp_reset_control", 0x000254DB, 0, 0,
	  0x000254DB, { 1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1 } },
	{ "FP reset enable without bit 0", 0x00007AA7, "fp_reset_control", 0,
	  0x7FFE, 0, 0x7FDA },
	{ "FP reset disable without bit 0", 0x00007AA8, "fp_reset_control",
	  0xFFFFFFFF, 0x7FFE, 0, 0xFFFF8025 },
	{ "FP LED status", 0x80027AA9, "fp_led_control", 0x1, 0, 0, 0x1, { 0, 1 } },
	{ "FP LED on", 0x00007AAA, "fp_led_control", 0, 3, 0, 0x3 },
	{ "FP LED off", 0x00007AAB, "fp_led_control", 0x3, 1, 0, 0x2 },
	{ "FP ECSR status", 0x80067AAC, NULL, 0, 0, 0, 0, { 0 } },
	{ "FP control status", 0x800F7AAD, "fp_stat_control", 0x1F7F0005, 0, 0,
	  0x1F7F0005, { 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
	{ "FP control enable", 0x00007AAE, "fp_stat_control", 0, 7, 0, 0x7 },
	{ "FP control disable", 0x00007AAF, "fp_stat_control", 0xFFFFFFFF, 2, 0,
	  0xFFFFFFFD },
	{ "KPP base", 0x80047AB2, "fp_kpp_ecsr", 0x12345678, 0, 0, 0x12345678,
	  { 0x78, 0x56, 0x34, 0x12 } },
	{ "KPP base set", 0x00007AB3, "fp_kpp_ecsr", 0, 0x12000, 0, 0x12000 },
	/* ---- fallbacks ---- */
	{ "FP CP interrupt status", 0x800F7AEB, NULL, 0, 0, 0, 0,
	  { 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF } },
	{ "FP CP interrupt enable", 0x00007AED, "fp_cp_int_mask", 0xFFFFFFFF,
	  0x7F, 0, 0xFFFFFF04 },
	/* ---- groups this module does not subscribe ---- */
	{ "CP interrupt status", 0x800F7A86, "cp_interrupt_status", 0x400, 0,
	  ENOTTY, 0x400 },
	{ "CP interrupt clear", 0x00007A87, "cp_interrupt_status", 0x400, 7,
	  ENOTTY, 0x400 },
	{ "CP interrupt mask status", 0x80077A88, "cp_interrupt_mask", 0xFF, 0,
	  ENOTTY, 0xFF },
	{ "CP interrupt enable", 0x00007A89, "cp_interrupt_mask", 0xFF, 0x7F,
	  ENOTTY, 0xFF },
	{ "CP interrupt disable", 0x00007A8A, "cp_interrupt_mask", 0, 0x7F,
	  ENOTTY, 0 },
	{ "ERP config", 0x80017A92, "cp_erp_config", 1, 0, ENOTTY, 1 },
	{ "ERP parity set", 0x00007A93, "cp_erp_config", 0, 1, ENOTTY, 0 },
	{ "ERP status", 0x80047A94, NULL, 0, 0, ENOTTY, 0 },
	{ "CC reset enable", 0x00007A98, NULL, 0, 0x3F, ENOTTY, 0 },
	{ "CC reset disable", 0x00007A99, NULL, 0, 0x3F, ENOTTY, 0 },
	{ "CC PLL config", 0x80027AA4, NULL, 0, 0, ENOTTY, 0 },
	{ "CC PLL config set", 0x00007AA5, NULL, 0, 1, ENOTTY, 0 },
	{ "USB control", 0x00007AE3, "rp_reset_control", 0x30, 1, ENOTTY, 0x30 },
};

#define NCASES (sizeof(cases) / sizeof(cases[0]))

static int cpld_fd(void)
{
	int fd = open("/dev/cpld", O_RDWR);

	if (fd < 0) {
		perror("/dev/cpld");
		exit(1);
	}
	return fd;
}

/* Issue a case with @buf as its record (@fill: put the input there); errno or 0. */
static int issue_fill(int fd, const struct zcase *c, uint8_t *buf, int fill)
{
	unsigned long arg = c->arg;

	if (IOC_READ(c->cmd) || IOC_WRITE(c->cmd)) {
		if (IOC_WRITE(c->cmd) && fill)
			memcpy(buf, c->data, IOC_SIZE(c->cmd));
		arg = (unsigned long)buf;
	}
	return ioctl(fd, c->cmd, arg) < 0 ? errno : 0;
}

static int issue(int fd, const struct zcase *c, uint8_t *buf)
{
	return issue_fill(fd, c, buf, 1);
}

TEST(commands)
{
	int fd = cpld_fd();

	for (size_t i = 0; i < NCASES; i++) {
		const struct zcase *c = &cases[i];
		uint32_t size = IOC_SIZE(c->cmd);
		uint8_t buf[64];
		size_t k, copied;

		if (c->reg)
			ASSERT_EQ(0, reg_set(c->reg, c->preset)) TH_LOG("%s", c->what);
		memset(buf, GUARD, sizeof(buf));
		EXPECT_EQ(c->err, issue(fd, c, buf)) TH_LOG("%s", c->what);
		if (c->reg)
			EXPECT_EQ(c->want, reg_get(c->reg)) TH_LOG("%s", c->what);

		copied = IOC_READ(c->cmd) && !c->err ? size : 0;
		for (k = 0; k < copied; k++)
			EXPECT_EQ(c->data[k], buf[k])
				TH_LOG("%s: byte %zu", c->what, k);
		/* nothing beyond what the command word encodes */
		for (k = IOC_WRITE(c->cmd) ? size : copied; k < sizeof(buf); k++)
			if (buf[k] != GUARD) {
				EXPECT_EQ(GUARD, buf[k])
					TH_LOG("%s: byte %zu written", c->what, k);
				break;
			}
	}
	close(fd);
}

/*
 * Every record fits the encoded size exactly: placed against an
 * unmapped page it is copied whole, one byte less of room faults.
 */
TEST(records_end_where_their_size_says)
{
	long page = sysconf(_SC_PAGESIZE);
	int fd = cpld_fd();
	uint8_t *map;

	map = mmap(NULL, 2 * page, PROT_READ | PROT_WRITE,
		   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(MAP_FAILED, map);
	ASSERT_EQ(0, munmap(map + page, page));

	for (size_t i = 0; i < NCASES; i++) {
		const struct zcase *c = &cases[i];
		uint32_t size = IOC_SIZE(c->cmd);
		uint8_t *buf = map + page - size;

		if (c->err || !(IOC_READ(c->cmd) || IOC_WRITE(c->cmd)))
			continue;
		if (c->reg)
			ASSERT_EQ(0, reg_set(c->reg, c->preset));
		EXPECT_EQ(0, issue(fd, c, buf)) TH_LOG("%s", c->what);
		if (IOC_READ(c->cmd))
			EXPECT_EQ(0, memcmp(c->data, buf, size)) TH_LOG("%s", c->what);
		/* the range check covers the encoded size */
		if (c->reg)
			ASSERT_EQ(0, reg_set(c->reg, c->preset));
		EXPECT_EQ(EFAULT, issue_fill(fd, c, buf + 1, 0)) TH_LOG("%s", c->what);
		if (c->reg)
			EXPECT_EQ(c->preset, reg_get(c->reg)) TH_LOG("%s", c->what);
	}
	munmap(map, page);
	close(fd);
}

/* A record to or from a kernel address fails and changes nothing. */
TEST(bad_pointers)
{
	int fd = cpld_fd();

	for (size_t i = 0; i < NCASES; i++) {
		const struct zcase *c = &cases[i];

		if (c->err || !(IOC_READ(c->cmd) || IOC_WRITE(c->cmd)))
			continue;
		if (c->reg)
			ASSERT_EQ(0, reg_set(c->reg, c->preset));
		EXPECT_EQ(-1, ioctl(fd, c->cmd, KERNEL_PTR)) TH_LOG("%s", c->what);
		EXPECT_EQ(EFAULT, errno) TH_LOG("%s", c->what);
		if (c->reg)
			EXPECT_EQ(c->preset, reg_get(c->reg)) TH_LOG("%s", c->what);
	}
	close(fd);
}

/*
 * 0x00007AEB carries no size or direction, yet its callers pass a 15-byte
 * buffer for the FP CP interrupt-status record: exactly those 15 bytes are
 * written, the same record the sized 0x800F7AEB returns; a buffer one byte
 * short of them, a kernel address or NULL gives EFAULT.  Nothing sets the
 * FP CP status register of the virtual CPLD (its file ignores stores), so
 * the record is the one of status 0, which is not all zeroes.
 */
TEST(fp_status_without_size)
{
	static const uint8_t want[15] = {
		0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0,
	};
	long page = sysconf(_SC_PAGESIZE);
	int fd = cpld_fd();
	uint8_t buf[64], sized[15], *map;
	size_t k;

	ASSERT_EQ(0x0u, reg_get("fp_cp_int_status"));
	memset(sized, GUARD, sizeof(sized));
	ASSERT_EQ(0, ioctl(fd, 0x800F7AEB, sized));
	memset(buf, GUARD, sizeof(buf));
	ASSERT_EQ(0, ioctl(fd, 0x00007AEB, buf));
	EXPECT_EQ(0, memcmp(want, buf, sizeof(want)));
	EXPECT_EQ(0, memcmp(sized, buf, sizeof(sized)));
	for (k = sizeof(want); k < sizeof(buf); k++)
		if (buf[k] != GUARD) {
			EXPECT_EQ(GUARD, buf[k]) TH_LOG("byte %zu written", k);
			break;
		}

	map = mmap(NULL, 2 * page, PROT_READ | PROT_WRITE,
		   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(MAP_FAILED, map);
	ASSERT_EQ(0, munmap(map + page, page));
	memset(map + page - sizeof(want), GUARD, sizeof(want));
	EXPECT_EQ(0, ioctl(fd, 0x00007AEB, map + page - sizeof(want)));
	EXPECT_EQ(0, memcmp(want, map + page - sizeof(want), sizeof(want)));
	EXPECT_EQ(-1, ioctl(fd, 0x00007AEB, map + page - sizeof(want) + 1));
	EXPECT_EQ(EFAULT, errno);
	EXPECT_EQ(-1, ioctl(fd, 0x00007AEB, KERNEL_PTR));
	EXPECT_EQ(EFAULT, errno);
	EXPECT_EQ(-1, ioctl(fd, 0x00007AEB, 0ul));
	EXPECT_EQ(EFAULT, errno);
	munmap(map, page);
	close(fd);
}

/* The trigger map keeps the writable bits and reads back the readable ones. */
TEST(trigger_map)
{
	int fd = cpld_fd();
	uint32_t map = 0;

	ASSERT_EQ(0, ioctl(fd, 0x00007AB1, 0xFFFFFFFFul));
	ASSERT_EQ(0, ioctl(fd, 0x80047AB0, &map));
	EXPECT_EQ(0x000F7BDEu, map);
	ASSERT_EQ(0, ioctl(fd, 0x00007AB1, 0x12345678ul));
	ASSERT_EQ(0, ioctl(fd, 0x80047AB0, &map));
	EXPECT_EQ(0x12345678u & 0x000F7BDE, map);
	close(fd);
}

TEST_HARNESS_MAIN
