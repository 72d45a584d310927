# Included by the Kbuild file of every driver whose register accessors use
# regio.h.  REGIO_SIM=n (the default) is the hardware build: plain MMIO and
# port instructions, nothing from a test module.  REGIO_SIM=y routes the
# accesses through the simulated board (tests/sim/simboard); "make modules"
# makes that build too, in its own folder, for every driver that lists
# tests/sim/simboard in its deps file, and the guest tests load it.
REGIO_SIM ?= n
regio_dir := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
ccflags-y += -I$(regio_dir)
ifeq ($(REGIO_SIM),y)
ccflags-y += -DREGIO_SIM
endif
