// SPDX-License-Identifier: GPL-2.0
/*
 * The system page seen from a 32-bit process: its address, with and
 * without ADDR_LIMIT_3GB, and the address that the sysctl and prctl 101
 * report.  Run with --probe [FLAGS] it checks, after an exec, that the
 * personality holds FLAGS and that the page is at the address of its
 * layout and nowhere else (exit status 0).
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/personality.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kselftest_harness.h"
#include <tavrel_syspage.h>

static const char *uaddr_text(char *buf, size_t len)
{
	int fd = open("/proc/sys/vm/syspage_uaddr", O_RDONLY);
	ssize_t n = fd < 0 ? -1 : read(fd, buf, len - 1);

	if (fd >= 0)
		close(fd);
	buf[n > 0 ? n : 0] = '\0';
	return buf;
}

/*
 * After an exec: with ADDR_LIMIT_3GB the page is at 0xbfffe000 and nothing
 * at 0xffffc000, without it the other way round.
 */
static int probe(unsigned long flags)
{
	int persona = personality(0xffffffff);
	int limit_3gb = persona & ADDR_LIMIT_3GB;
	unsigned long at = limit_3gb ? SP_UADDR_32_3GB : SP_UADDR;
	unsigned long other = limit_3gb ? SP_UADDR : SP_UADDR_32_3GB;
	char buf[64];

	if ((persona & flags) != flags)
		return 4;
	if (sp_mapped(at) != 1 || sp_mapped(other) != 0)
		return 1;
	if (*(const volatile uint32_t *)at != SP_MAGIC)
		return 2;
	if (strcmp(uaddr_text(buf, sizeof(buf)),
		   limit_3gb ? "63331590587023360\n" : "54324666210189312\n"))
		return 3;
	return 0;
}

TEST(page_at_32bit_address)
{
	char buf[64];

	ASSERT_EQ(1, sp_mapped(SP_UADDR));
	EXPECT_EQ(SP_MAGIC, sp_magic());
	EXPECT_STREQ("54324666210189312\n", uaddr_text(buf, sizeof(buf)));
}

TEST(prctl_101_stores_32bit_address)
{
	static const uint8_t want[8] = { 0, 0, 0, 0, 0xff, 0xff, 0xc0, 0x00 };
	uint8_t got[8];

	memset(got, 0x55, sizeof(got));
	ASSERT_EQ(0, tprctl(PR_TAVREL_GET_SYSPAGE_UADDR, (unsigned long)got));
	EXPECT_EQ(0, memcmp(want, got, sizeof(want)));
}

TEST(addr_limit_3gb_moves_the_page)
{
	pid_t pid = fork();
	int st;

	ASSERT_LE(0, pid);
	if (pid == 0) {
		if (personality(PER_LINUX32_3GB) == -1)
			_exit(10);
		execl("/proc/self/exe", "syspage.32", "--probe", (char *)NULL);
		_exit(11);
	}
	ASSERT_EQ(pid, waitpid(pid, &st, 0));
	ASSERT_TRUE(WIFEXITED(st));
	EXPECT_EQ(0, WEXITSTATUS(st));
}

static void __attribute__((constructor)) constructor_order_last(void)
{
	if (!__constructor_order)
		__constructor_order = _CONSTRUCTOR_ORDER_BACKWARD;
}

int main(int argc, char **argv)
{
	if (argc > 1 && !strcmp(argv[1], "--probe"))
		return probe(argc > 2 ? strtoul(argv[2], NULL, 0) : 0);
	return test_harness_run(argc, argv);
}
