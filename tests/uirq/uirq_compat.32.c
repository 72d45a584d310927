// SPDX-License-Identifier: GPL-2.0
/*
 * User-level interrupt files from a 32-bit process: the ioctls through the
 * compat entry point, an unknown command refused there.
 */
#include "kselftest_harness.h"
#include "uirq.h"

TEST(ioctls_from_32_bit)
{
	char name[64], p[96], buf[100];
	long before;
	int fd;

	fd = open_irq("irq", O_RDWR | O_NONBLOCK);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(0, xioctl(fd, ULLD_SET_BUFSIZE, 48));
	EXPECT_EQ(48, read(fd, buf, sizeof(buf)));
	EXPECT_EQ(0, xioctl(fd, ULLD_DISABLE, 0));
	EXPECT_TRUE(readable(fd, 0));
	EXPECT_EQ(0, wait_read(fd));
	before = taken();
	ASSERT_EQ(0, fire());
	EXPECT_EQ(before + 1, taken()) TH_LOG("enabled again by the wait read");
	EXPECT_EQ(0, wait_read(fd));
	EXPECT_EQ(0, xioctl(fd, ULLD_NEW_INSTANCE, 7));
	instance_name(name, sizeof(name), 7);
	irq_path(p, sizeof(p), name);
	EXPECT_EQ(0, access(p, F_OK)) TH_LOG("%s", p);
	EXPECT_EQ(-EINVAL, xioctl(fd, 0x2904, 0)) TH_LOG("unknown command, 32-bit");
	close(fd);
}

TEST_HARNESS_MAIN
