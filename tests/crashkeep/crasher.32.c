// SPDX-License-Identifier: GPL-2.0
/* The crashing program as a 32-bit process (see crasher.h) */
#include "crasher.h"

int main(int argc, char **argv)
{
	return crasher_main(argc, argv);
}
