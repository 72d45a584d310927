// SPDX-License-Identifier: GPL-2.0
/* This module's own copy of the shared CPLD core. */
#include "../core/cpld_core.c"
