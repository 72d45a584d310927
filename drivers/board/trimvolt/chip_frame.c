// SPDX-License-Identifier: GPL-2.0
/* This module's own copy of the chip driver frame. */
#define CHIP_NAME trimvolt
#include "../chipframe/chip_frame.c"
