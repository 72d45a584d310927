// SPDX-License-Identifier: GPL-2.0
/* This module's own copy of the virtual-CPLD framework. */
#include "../virtual/vcpld_notify.c"
