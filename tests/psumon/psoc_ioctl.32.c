// SPDX-License-Identifier: GPL-2.0
/* The ioctl test as a 32-bit program: the compatibility entry. */
#include "psoc_ioctl.c"
