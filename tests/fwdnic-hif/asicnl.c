// SPDX-License-Identifier: GPL-2.0
/* The SDK stand-in's netlink side, built into the guest. */
#include "../../outside/asicsdk/asicnl.c"
