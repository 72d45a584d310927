// SPDX-License-Identifier: GPL-2.0
/*
 * I2C transfers from user space for the pelluxbus tests, through i2c-dev.
 *   pbus_io N funcs                  the adapter's functionality
 *   pbus_io N rdwr MSG...            one I2C_RDWR transfer; MSG is
 *                                    w:ADDR:HEXBYTES or r:ADDR:LEN
 *   pbus_io N smbus ADDR r|w CMD SIZE [n=COUNT] [HEXBYTES...]
 *                                    one I2C_SMBUS transfer; SIZE is quick,
 *                                    byte, bdata, word, block or i2cblock;
 *                                    n= sets the block count (default: the
 *                                    number of bytes; for an i2cblock read
 *                                    the length to read)
 * Prints "ok" and the bytes read (hex), or "E<errno>".
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <linux/i2c.h>
#include <linux/i2c-dev.h>

static int usage(void)
{
	fprintf(stderr, "usage: pbus_io N rdwr MSG... | N smbus ADDR r|w CMD SIZE [n=COUNT] [BYTES]\n");
	return 2;
}

static int hexbytes(const char *s, unsigned char *out, int max)
{
	int n = 0;

	while (*s && n < max) {
		unsigned int b;

		if (sscanf(s, "%2x", &b) != 1)
			return -1;
		out[n++] = b;
		s += 2;
	}
	return *s ? -1 : n;
}

static int do_rdwr(int fd, int argc, char **argv)
{
	struct i2c_msg msgs[8];
	static unsigned char bufs[8][2048];
	struct i2c_rdwr_ioctl_data x = { msgs, 0 };
	int i, j;

	for (i = 0; i < argc && i < 8; i++) {
		char dir, *a = argv[i];
		unsigned int addr;
		char rest[4200];

		if (sscanf(a, "%c:%x:%4199s", &dir, &addr, rest) != 3)
			return usage();
		msgs[i].addr = addr;
		msgs[i].buf = bufs[i];
		if (dir == 'r') {
			msgs[i].flags = I2C_M_RD;
			msgs[i].len = atoi(rest);
		} else {
			int n = hexbytes(rest, bufs[i], sizeof(bufs[i]));

			if (n < 0)
				return usage();
			msgs[i].flags = 0;
			msgs[i].len = n;
		}
	}
	x.nmsgs = i;
	if (ioctl(fd, I2C_RDWR, &x) < 0) {
		printf("E%d\n", errno);
		return 0;
	}
	printf("ok");
	for (i = 0; i < (int)x.nmsgs; i++)
		if (msgs[i].flags & I2C_M_RD)
			for (j = 0; j < msgs[i].len; j++)
				printf(" %02x", msgs[i].buf[j]);
	printf("\n");
	return 0;
}

static const struct { const char *name; int size; } sizes[] = {
	{ "quick", I2C_SMBUS_QUICK }, { "byte", I2C_SMBUS_BYTE },
	{ "bdata", I2C_SMBUS_BYTE_DATA }, { "word", I2C_SMBUS_WORD_DATA },
	{ "block", I2C_SMBUS_BLOCK_DATA }, { "i2cblock", I2C_SMBUS_I2C_BLOCK_DATA },
};

static int do_smbus(int fd, int argc, char **argv)
{
	union i2c_smbus_data data;
	struct i2c_smbus_ioctl_data x;
	int i, n = 0, count = -1, size = -1, rd;
	unsigned char bytes[64];
	unsigned int addr, cmd;

	if (argc < 4 || sscanf(argv[0], "%x", &addr) != 1 ||
	    sscanf(argv[2], "%x", &cmd) != 1)
		return usage();
	rd = !strcmp(argv[1], "r");
	for (i = 0; i < (int)(sizeof(sizes) / sizeof(sizes[0])); i++)
		if (!strcmp(argv[3], sizes[i].name))
			size = sizes[i].size;
	if (size < 0)
		return usage();
	for (i = 4; i < argc; i++) {
		if (!strncmp(argv[i], "n=", 2)) {
			count = atoi(argv[i] + 2);
		} else {
			int m = hexbytes(argv[i], bytes + n, sizeof(bytes) - n);

			if (m < 0)
				return usage();
			n += m;
		}
	}
	if (ioctl(fd, I2C_SLAVE_FORCE, addr) < 0) {
		printf("E%d\n", errno);
		return 0;
	}
	memset(&data, 0, sizeof(data));
	switch (size) {
	case I2C_SMBUS_BYTE:
		if (!rd)
			cmd = n ? bytes[0] : cmd;
		break;
	case I2C_SMBUS_BYTE_DATA:
		data.byte = bytes[0];
		break;
	case I2C_SMBUS_WORD_DATA:
		data.word = bytes[0] | bytes[1] << 8;
		break;
	case I2C_SMBUS_BLOCK_DATA:
	case I2C_SMBUS_I2C_BLOCK_DATA:
		data.block[0] = count >= 0 ? count : n;
		memcpy(data.block + 1, bytes, n > 33 ? 33 : n);
		break;
	}
	x.read_write = rd ? I2C_SMBUS_READ : I2C_SMBUS_WRITE;
	x.command = cmd;
	x.size = size;
	x.data = (size == I2C_SMBUS_QUICK || (size == I2C_SMBUS_BYTE && !rd)) ?
		 NULL : &data;
	if (ioctl(fd, I2C_SMBUS, &x) < 0) {
		printf("E%d\n", errno);
		return 0;
	}
	printf("ok");
	if (rd) {
		switch (size) {
		case I2C_SMBUS_BYTE:
		case I2C_SMBUS_BYTE_DATA:
			printf(" %02x", data.byte);
			break;
		case I2C_SMBUS_WORD_DATA:
			printf(" %02x %02x", data.word & 0xff, data.word >> 8);
			break;
		case I2C_SMBUS_BLOCK_DATA:
			for (i = 0; i <= data.block[0] && i < 34; i++)
				printf(" %02x", data.block[i]);
			break;
		case I2C_SMBUS_I2C_BLOCK_DATA:
			for (i = 1; i <= data.block[0] && i < 34; i++)
				printf(" %02x", data.block[i]);
			break;
		}
	}
	printf("\n");
	return 0;
}

int main(int argc, char **argv)
{
	char dev[32];
	int fd;

	if (argc < 3)
		return usage();
	snprintf(dev, sizeof(dev), "/dev/i2c-%s", argv[1]);
	fd = open(dev, O_RDWR);
	if (fd < 0) {
		printf("E%d\n", errno);
		return 0;
	}
	if (!strcmp(argv[2], "funcs")) {
		unsigned long funcs;

		if (ioctl(fd, I2C_FUNCS, &funcs) < 0)
			printf("E%d\n", errno);
		else
			printf("0x%08lx\n", funcs);
		return 0;
	}
	if (!strcmp(argv[2], "rdwr"))
		return do_rdwr(fd, argc - 3, argv + 3);
	if (!strcmp(argv[2], "smbus"))
		return do_smbus(fd, argc - 3, argv + 3);
	return usage();
}
