// SPDX-License-Identifier: GPL-2.0
/* Raw frames on an interface (the fwdnic group's tool). */
#include "../fwdnic/pkt.c"
