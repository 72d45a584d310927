# Included by the Kbuild file of every driver whose register accessors use
# regio.h.  Modules built here run against the simulated board, so test
# builds are the default; "make modules REGIO_SIM=n" builds for hardware.
# A test build links against the board (tests/sim/simboard in the driver's
# deps file) and loads after simboard.ko.
REGIO_SIM ?= y
regio_dir := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
ccflags-y += -I$(regio_dir)
ifeq ($(REGIO_SIM),y)
ccflags-y += -DREGIO_SIM
endif
