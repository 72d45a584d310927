// SPDX-License-Identifier: GPL-2.0
/* This module's own copy of the chip driver frame. */
#define CHIP_NAME clockmon
#include "../chipframe/chip_frame.c"
