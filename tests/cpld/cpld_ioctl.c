// SPDX-License-Identifier: GPL-2.0
/*
 * User-space tests of the "cpld" devices of a virtual-CPLD module
 * (cyrrhenctl): poll, the interrupt-event ioctls, the dispatcher's checks
 * and the register-emulating stores.  Needs the module loaded, root, and
 * debugfs for the twinsync counters.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kselftest_harness.h"
#include "cpld_regs.h"

#define TWINSYNC	"/sys/kernel/debug/twinsync/"

#define IRQ_STATUS	0x80057AD8u
#define CARD_STATUS	0x80137AC5u	/* report, then ack bits 0-2 */
#define CARD_CLEAR	0x00007AC6u
#define LOCAL_CLEAR	0x00007ABCu
#define EHSA_CLEAR	0x00007ACBu
#define SWITCHOVER	0x00007AD9u
#define VERSION		0x80147A81u
#define FP_RESET_EN	0x00007AA7u
#define FP_RESET_DIS	0x00007AA8u
#define SET_COOKIE	0x40087A84u

#define KERNEL_PTR	0xffff888000000000ul

/* Returns 0 or the errno of the store. */
static int reg_set(const char *name, const char *text)
{
	char path[128];
	int fd, ret = 0;

	snprintf(path, sizeof(path), SYSDIR "reg_%s", name);
	fd = open(path, O_WRONLY);
	if (fd < 0)
		return errno;
	if (write(fd, text, strlen(text)) < 0)
		ret = errno;
	close(fd);
	return ret;
}

static long twinsync_get(const char *name)
{
	char path[128];
	long v = -1;
	FILE *f;

	snprintf(path, sizeof(path), TWINSYNC "%s", name);
	f = fopen(path, "r");
	if (f) {
		if (fscanf(f, "%ld", &v) != 1)
			v = -1;
		fclose(f);
	}
	return v;
}

static int readable(int fd)
{
	struct pollfd p = { .fd = fd, .events = POLLIN };

	return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

/* ioctl result as 0 or errno */
static int xioctl(int fd, unsigned long cmd, unsigned long arg)
{
	return ioctl(fd, cmd, arg) < 0 ? errno : 0;
}

/* Type of the oldest event as the interrupt-kind report gives it (0: none). */
static int event_kind(int fd)
{
	uint8_t k[5];
	int i;

	if (ioctl(fd, IRQ_STATUS, k) < 0)
		return -errno;
	for (i = 0; i < 4; i++)
		if (k[i])
			return i + 1;
	return 0;
}

/* Only card events can be raised from user space on this board. */
static void drain(int fd)
{
	int guard = 1000;

	while (readable(fd) && guard--) {
		event_kind(fd);
		ioctl(fd, CARD_CLEAR, 0);
	}
}

static void raise_card_event(void)
{
	reg_set("fp_cp_reset_control", "1");
}

FIXTURE(cpld) {
	int fd;
};

FIXTURE_SETUP(cpld)
{
	self->fd = open("/dev/cpld", O_RDWR);
	ASSERT_LE(0, self->fd);
	drain(self->fd);
	ASSERT_FALSE(readable(self->fd));
	ASSERT_EQ(0, reg_set("rp_cardint_status", "0"));
	ASSERT_EQ(0, reg_set("rp_locint_status", "0"));
	ASSERT_EQ(0, reg_set("rp_ehsaint_status", "0"));
	ASSERT_EQ(0, reg_set("fp_reset_control", "0"));
}

FIXTURE_TEARDOWN(cpld)
{
	drain(self->fd);
	close(self->fd);
}

TEST_F(cpld, empty_queue)
{
	uint8_t k[5];

	memset(k, 0xAA, sizeof(k));
	EXPECT_FALSE(readable(self->fd));
	ASSERT_EQ(0, xioctl(self->fd, IRQ_STATUS, (unsigned long)k));
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(0, k[i]);
	/* a clear on an empty queue writes the live register */
	EXPECT_EQ(0, xioctl(self->fd, CARD_CLEAR, 5));
	EXPECT_EQ(5, reg_get("rp_cardint_status"));
}

/* The emulating store raises a card event, wakes poll, and a clear ends it. */
TEST_F(cpld, store_raises_card_event)
{
	ASSERT_EQ(0, reg_set("fp_cp_reset_control", "0"));
	EXPECT_FALSE(readable(self->fd));
	EXPECT_EQ(0, reg_get("rp_cardint_status"));

	raise_card_event();
	EXPECT_EQ(1, reg_get("fp_cp_reset_control"));
	EXPECT_EQ(0x40002, reg_get("rp_cardint_status"));
	EXPECT_TRUE(readable(self->fd));
	/* reported twice, still the same event */
	EXPECT_EQ(3, event_kind(self->fd));
	EXPECT_EQ(3, event_kind(self->fd));
	EXPECT_EQ(0, xioctl(self->fd, CARD_CLEAR, 0));
	EXPECT_FALSE(readable(self->fd));
	EXPECT_EQ(0, event_kind(self->fd));
}

/* A poller sleeping in poll() is woken by the store. */
TEST_F(cpld, store_wakes_poller)
{
	struct pollfd p = { .fd = self->fd, .events = POLLIN };
	pid_t pid = fork();

	ASSERT_LE(0, pid);
	if (pid == 0) {
		usleep(200 * 1000);
		raise_card_event();
		_exit(0);
	}
	EXPECT_EQ(1, poll(&p, 1, 10000));
	EXPECT_TRUE(p.revents & POLLIN);
	waitpid(pid, NULL, 0);
}

/*
 * A clear of another type than the head's (or of an event not yet
 * reported) acts on the live register and leaves the event queued.
 */
TEST_F(cpld, clear_not_at_head_touches_register)
{
	raise_card_event();
	/* not yet reported: the card clear writes the register */
	EXPECT_EQ(0, xioctl(self->fd, CARD_CLEAR, 0xFF));
	EXPECT_EQ(7, reg_get("rp_cardint_status"));
	EXPECT_TRUE(readable(self->fd));

	EXPECT_EQ(3, event_kind(self->fd));
	EXPECT_EQ(0, xioctl(self->fd, LOCAL_CLEAR, 0x3FF));
	EXPECT_EQ(0x4C3, reg_get("rp_locint_status"));
	EXPECT_EQ(0, xioctl(self->fd, EHSA_CLEAR, 0x21));
	EXPECT_EQ(0x40000001, reg_get("rp_ehsaint_status"));
	EXPECT_TRUE(readable(self->fd));
	EXPECT_EQ(3, event_kind(self->fd));

	/* now the card clear removes the record and leaves the register */
	EXPECT_EQ(0, xioctl(self->fd, CARD_CLEAR, 0));
	EXPECT_EQ(7, reg_get("rp_cardint_status"));
	EXPECT_FALSE(readable(self->fd));
}

/* Events are reported, with their captured status, in arrival order. */
TEST_F(cpld, fifo_with_captured_status)
{
	uint8_t st[19];

	raise_card_event();			/* status 0x00040002 */
	ASSERT_EQ(0, reg_set("rp_cardint_status", "0x100"));
	raise_card_event();			/* status 0x00040102 */
	ASSERT_EQ(0, reg_set("rp_cardint_status", "0"));

	EXPECT_EQ(3, event_kind(self->fd));
	ASSERT_EQ(0, xioctl(self->fd, CARD_STATUS, (unsigned long)st));
	EXPECT_EQ(1, st[1]);		/* r1 */
	EXPECT_EQ(0, st[3]);		/* r8 */
	EXPECT_EQ(1, st[6]);		/* r18 */
	EXPECT_EQ(0, xioctl(self->fd, CARD_CLEAR, 0));

	EXPECT_EQ(3, event_kind(self->fd));
	ASSERT_EQ(0, xioctl(self->fd, CARD_STATUS, (unsigned long)st));
	EXPECT_EQ(1, st[3]);
	EXPECT_EQ(0, xioctl(self->fd, CARD_CLEAR, 0));
	EXPECT_FALSE(readable(self->fd));
}

/* FP reset enable/disable with bit 0 go through the packet-ready path. */
TEST_F(cpld, packet_ready_path)
{
	EXPECT_EQ(0, xioctl(self->fd, FP_RESET_EN, 1));
	EXPECT_EQ(1, reg_get("fp_reset_control"));
	EXPECT_EQ(0x04000004, reg_get("rp_cardint_status"));
	EXPECT_EQ(3, event_kind(self->fd));
	EXPECT_EQ(0, xioctl(self->fd, CARD_CLEAR, 0));

	/* already ready: nothing changes, nothing is raised */
	EXPECT_EQ(0, xioctl(self->fd, FP_RESET_EN, 1));
	EXPECT_FALSE(readable(self->fd));

	EXPECT_EQ(0, xioctl(self->fd, FP_RESET_DIS, 1));
	EXPECT_EQ(0, reg_get("fp_reset_control"));
	EXPECT_EQ(0x00000004, reg_get("rp_cardint_status"));
	EXPECT_TRUE(readable(self->fd));

	/* without bit 0 the plain FP reset enable runs: a2 -> r3 */
	drain(self->fd);
	EXPECT_EQ(0, xioctl(self->fd, FP_RESET_EN, 4));
	EXPECT_EQ(8, reg_get("fp_reset_control"));
	EXPECT_FALSE(readable(self->fd));
}

/* On an empty queue the card report reads the register, then acks bits 0-2. */
TEST_F(cpld, card_report_acks_register)
{
	static const uint8_t want[19] = {
		[0] = 1, [1] = 1, [2] = 1, [3] = 1, [5] = 1, [6] = 1,
		[13] = 1, [14] = 1,
	};
	uint8_t st[19];

	ASSERT_EQ(0, reg_set("rp_cardint_status", "00242507"));
	ASSERT_EQ(0, xioctl(self->fd, CARD_STATUS, (unsigned long)st));
	EXPECT_EQ(0, memcmp(want, st, sizeof(want)));
	EXPECT_EQ(0x00242500, reg_get("rp_cardint_status"));

	/* a failed copy acknowledges nothing */
	ASSERT_EQ(0, reg_set("rp_cardint_status", "00242507"));
	EXPECT_EQ(EFAULT, xioctl(self->fd, CARD_STATUS, KERNEL_PTR));
	EXPECT_EQ(0x00242507, reg_get("rp_cardint_status"));
}

TEST_F(cpld, version_report)
{
	struct {
		uint8_t version[4];
		uint32_t board_class, fp_cc, rp;
		uint8_t family64, pad[3];
	} v;

	memset(&v, 0xAA, sizeof(v));
	ASSERT_EQ(20, sizeof(v));
	ASSERT_EQ(0, xioctl(self->fd, VERSION, (unsigned long)&v));
	EXPECT_EQ(0, v.version[0] | v.version[1] | v.version[2] | v.version[3]);
	EXPECT_EQ(1, v.board_class);
	EXPECT_EQ(0, v.fp_cc);
	EXPECT_EQ(72, v.rp);
	EXPECT_EQ(0, v.family64);
}

TEST_F(cpld, switchover_reaches_twinsync)
{
	long before = twinsync_get("switchover_calls");

	ASSERT_LE(0, before);
	EXPECT_EQ(0, xioctl(self->fd, SWITCHOVER, 0));
	EXPECT_EQ(before + 1, twinsync_get("switchover_calls"));
	EXPECT_EQ(0, twinsync_get("switchover_hardirq"));
	/* same number, other command word: not the switch-over */
	EXPECT_EQ(ENOTTY, xioctl(self->fd, 0x80047AD9, 0));
	EXPECT_EQ(before + 1, twinsync_get("switchover_calls"));
}

/* Rejections by the dispatcher, each leaving the queued event unreported. */
struct reject {
	const char *what;
	unsigned long cmd;
	int unprivileged;
	int bad;	/* 0 good buffer, 1 kernel address, 2 unmapped user page */
	int err;
};

static const struct reject rejects[] = {
	{ "number 0x6A", 0x00007A6A, 0, 0, ENOTTY },
	{ "number 0", 0x80057A00, 0, 0, ENOTTY },
	{ "type y", 0x800579D8, 0, 0, ENOTTY },
	{ "type y unprivileged", 0x800579D8, 1, 0, ENOTTY },
	{ "number 0x6A unprivileged", 0x00007A6A, 1, 0, ENOTTY },
	{ "unserved number", 0x00007AFF, 0, 0, ENOTTY },
	{ "0x6B unprivileged", 0x00007A6B, 1, 0, EPERM },
	{ "unprivileged before address check", IRQ_STATUS, 1, 1, EPERM },
	{ "read into kernel address", IRQ_STATUS, 0, 1, EFAULT },
	{ "write from kernel address", SET_COOKIE, 0, 1, EFAULT },
	{ "read into unmapped page", IRQ_STATUS, 0, 2, EFAULT },
	{ "write from unmapped page", SET_COOKIE, 0, 2, EFAULT },
};

TEST_F(cpld, dispatcher_rejections)
{
	uint8_t good[32] = { 0 };
	unsigned long hole;
	void *page;

	page = mmap(NULL, 4096, PROT_READ | PROT_WRITE,
		    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(MAP_FAILED, page);
	munmap(page, 4096);
	hole = (unsigned long)page;

	ASSERT_EQ(0, reg_set("cp_magic_cookie", "0"));
	for (size_t i = 0; i < sizeof(rejects) / sizeof(rejects[0]); i++) {
		const struct reject *r = &rejects[i];
		unsigned long arg = r->bad == 1 ? KERNEL_PTR :
				    r->bad == 2 ? hole : (unsigned long)good;
		int err, status;
		pid_t pid;

		raise_card_event();
		if (r->unprivileged) {
			pid = fork();
			ASSERT_LE(0, pid);
			if (pid == 0) {
				if (setresuid(65534, 65534, 65534))
					_exit(255);
				_exit(xioctl(self->fd, r->cmd, arg));
			}
			waitpid(pid, &status, 0);
			err = WEXITSTATUS(status);
		} else {
			err = xioctl(self->fd, r->cmd, arg);
		}
		EXPECT_EQ(r->err, err) TH_LOG("%s", r->what);

		/* nothing changed: the event is still unreported */
		EXPECT_EQ(0, xioctl(self->fd, CARD_CLEAR, 0)) TH_LOG("%s", r->what);
		EXPECT_TRUE(readable(self->fd)) TH_LOG("%s", r->what);
		EXPECT_EQ(0, reg_get("cp_magic_cookie")) TH_LOG("%s", r->what);
		drain(self->fd);
	}
}

TEST(virtual_fp_has_one_owner)
{
	int a, b;

	a = open("/dev/cpld-virtual-fp", O_RDWR);
	ASSERT_LE(0, a);
	b = open("/dev/cpld-virtual-fp", O_RDWR);
	EXPECT_EQ(-1, b);
	EXPECT_EQ(ENOSPC, errno);
	/* no ioctls on the FP device, and it stays quiet */
	EXPECT_EQ(ENOTTY, xioctl(a, IRQ_STATUS, 0));
	EXPECT_FALSE(readable(a));
	close(a);
	b = open("/dev/cpld-virtual-fp", O_RDWR);
	EXPECT_LE(0, b);
	close(b);
}

TEST_HARNESS_MAIN
