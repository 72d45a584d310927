// SPDX-License-Identifier: GPL-2.0
/* This module's own copy of the route-processor framework. */
#include "../rp/rp_irq.c"
