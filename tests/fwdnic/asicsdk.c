// SPDX-License-Identifier: GPL-2.0
/* The SDK stand-in of outside/asicsdk, built into the guest. */
#include "../../outside/asicsdk/asicsdk.c"
