// SPDX-License-Identifier: GPL-2.0
/* This module's own copy of the register-file helpers. */
#include "../chipframe/chip_regs.c"
