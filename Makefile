# Top level of the platform: kernel, modules, collector, guest image, tests.
#   make run      boot the platform and show its tour (make run SHELL=1: a shell)
#   make check    every test: host (collector) and guest (kernel, drivers)
#   make fuzz     the collector's fuzz targets, FUZZ_SECONDS each (not in check)
#   make fuzz-guest  the guest fuzzer of our kernel interfaces (not in check)

# "make run SHELL=1" asks for a console shell; make's own shell stays bash.
ifeq ($(origin SHELL),command line)
RUN_SHELL := $(SHELL)
override SHELL := /bin/bash
# Keep it from the makes that this one starts (the kernel's would use it).
MAKEOVERRIDES := $(filter-out SHELL=%,$(MAKEOVERRIDES))
unexport RUN_SHELL
else
SHELL := /bin/bash
endif

TOP := $(CURDIR)
B := $(TOP)/build
JOBS ?= $(shell nproc)
GROUPS ?=
# FLAVOUR=debug: the kernel with KASAN, UBSAN, lockdep and kmemleak.
FLAVOUR ?= normal
SFX := $(if $(filter normal,$(FLAVOUR)),,-$(FLAVOUR))
export JOBS FLAVOUR

PACKAGES := linux-source-6.1 qemu-system-x86 busybox-static ccache cpio kmod xz-utils \
	rsync bc flex bison libelf-dev libssl-dev gcc g++ gcc-multilib make cmake \
	pkg-config libgtest-dev zlib1g-dev libjson-c-dev libsafec-dev coreutils gdb time \
	checkpolicy
# Only make fuzz needs these (clang's libFuzzer runtime).
FUZZ_PACKAGES := clang libclang-rt-dev
# Only make bench needs this: pigz, the yardstick of the collector's compression.
BENCH_PACKAGES := pigz

.PHONY: all deps kernel kernel-upstream headers modules crashkeep tests-build initramfs \
	check check-host check-guest check-debug run bench fuzz fuzz-guest kernel-edit kernel-save clean

all: kernel modules crashkeep initramfs

# Install what is missing (as root), once.
deps: $(B)/.deps-ok
$(B)/.deps-ok: PKGS = $(PACKAGES)
$(B)/.fuzz-deps-ok: PKGS = $(FUZZ_PACKAGES)
$(B)/.bench-deps-ok: PKGS = $(BENCH_PACKAGES)
$(B)/.deps-ok $(B)/.fuzz-deps-ok $(B)/.bench-deps-ok: Makefile
	@mkdir -p $(B)
	@missing=$$(for p in $(PKGS); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "deps: installing $$missing"; \
		apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null || exit 1; \
	fi
	@touch $@

kernel: deps
	@scripts/kernel-build.sh

# The network benchmark's comparison kernel: the same source and
# configuration without our additions and patches (bench/net/run.sh builds
# it when missing).
kernel-upstream: deps
	@scripts/kernel-build.sh normal upstream

# User-space view of the platform kernel's headers, for the test programs.
# headers_install writes into the kernel tree, which clones share: the lock
# lives beside that tree.
headers: kernel
	@stamp=$$(readlink -f $(B)/kernel$(SFX)); \
	exec 9>$$stamp/.headers.lock; flock 9; \
	if [ "$$(cat $(B)/kernel-headers/.from 2>/dev/null)" != "$$stamp" ]; then \
		rm -rf $(B)/kernel-headers; \
		$(MAKE) -s -C $(B)/kernel$(SFX)/src headers_install INSTALL_HDR_PATH=$(B)/kernel-headers >/dev/null && \
		echo "$$stamp" > $(B)/kernel-headers/.from; \
	fi

modules: kernel
	@scripts/modules-build.sh

crashkeep: deps
	@cmake -S tools/crashkeep -B $(B)/crashkeep -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
	@out=$$(env -u MAKEFLAGS -u MAKELEVEL cmake --build $(B)/crashkeep -j$(JOBS) 2>&1) || { echo "$$out"; exit 1; }

tests-build: headers
	@scripts/tests-build.sh
	@mkdir -p $(B)/guest-bin
	@for c in tests/vm/tools/*.c; do [ -f "$$c" ] || continue; \
		n=$$(basename $$c .c); \
		[ $(B)/guest-bin/$$n -nt $$c ] || gcc -O2 -Wall -static -Itests/include -idirafter $(B)/kernel-headers/include -o $(B)/guest-bin/$$n $$c || exit 1; done

initramfs: modules crashkeep tests-build
	@flock $(B)/.initramfs.lock scripts/mkinitramfs.sh $(B)/initramfs$(SFX).cpio.gz

check-host: crashkeep
	@mkdir -p $(B)/results
	@cd $(B)/crashkeep && ctest --output-on-failure -j$(JOBS) > $(B)/logs-ctest.txt 2>&1; rc=$$?; \
	tail -n 3 $(B)/logs-ctest.txt; \
	sum=$$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' $(B)/logs-ctest.txt); \
	fail=$$(echo "$$sum" | sed -E 's/.* ([0-9]+) tests? failed.*/\1/'); total=$$(echo "$$sum" | sed -E 's/.* out of ([0-9]+).*/\1/'); \
	[ -n "$$sum" ] || { fail=0; total=0; }; pass=$$((total - fail)); \
	if [ $$rc != 0 ] && [ $$fail = 0 ]; then fail=1; grep -v Passed $(B)/logs-ctest.txt | tail -20; fi; \
	echo "$$pass $$fail" > $(B)/results/host-crashkeep.res; \
	echo "host crashkeep: $$pass passed, $$fail failed"; r1=$$([ $$fail = 0 ] && echo 0 || echo 1); \
	out=$$($(TOP)/tests/fuzz/host-check.sh $(B)/fuzz-host); r2=$$?; echo "$$out" | grep -v "^ok " | grep . || true; \
	gp=$$(echo "$$out" | grep -c '^ok '); gf=$$(echo "$$out" | grep -c '^not ok '); \
	[ $$r2 = 0 ] || [ $$gf != 0 ] || gf=1; \
	echo "$$gp $$gf" > $(B)/results/host-gfuzz.res; \
	echo "host gfuzz: $$gp passed, $$gf failed"; rc2=0; \
	for t in $(TOP)/tests/host/*.sh; do \
		n=$$(basename $$t .sh); out=$$($$t 2>&1); r=$$?; \
		sum=$$(echo "$$out" | tail -n 1); p=$${sum%% passed*}; f=$${sum#*passed, }; f=$${f%% failed*}; \
		case "$$p$$f" in *[!0-9]*|"") p=0; f=1 ;; esac; [ $$r = 0 ] || [ $$f != 0 ] || f=1; \
		[ $$f = 0 ] || { echo "$$out" | grep -v '^ok'; rc2=1; }; \
		echo "$$p $$f" > $(B)/results/host-$$n.res; echo "host $$n: $$p passed, $$f failed"; \
	done; [ $$r1 = 0 ] && [ $$gf = 0 ] && [ $$rc2 = 0 ]

check-guest: initramfs
	@rm -f $(B)/results/guest-*.res
	@tests/vm/run-groups.sh $(GROUPS)

# Every test; both halves run even when the first fails, then the summary.
check: deps
	@rm -rf $(B)/results; mkdir -p $(B)/results
	@rc=0; \
	$(MAKE) --no-print-directory check-host || rc=1; \
	$(MAKE) --no-print-directory check-guest || rc=1; \
	scripts/summary.sh || rc=1; \
	exit $$rc

# The guest groups again on the debug kernel (slower; not part of check).
check-debug:
	@$(MAKE) --no-print-directory check-guest FLAVOUR=debug BOOT_TIMEOUT=$${BOOT_TIMEOUT:-2400}

# The collector's libFuzzer targets (not part of check): each runs for
# FUZZ_SECONDS on its seeds and what it found before; a crashing input is
# left in build/fuzz/artifacts/ (keep it as a case of the host tests).
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := elf_headers options proc_maps
fuzz: deps $(B)/.fuzz-deps-ok
	@cmake -S tools/crashkeep -B $(B)/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCRASHKEEP_FUZZ=ON \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@out=$$(env -u MAKEFLAGS -u MAKELEVEL cmake --build $(B)/fuzz -j$(JOBS) 2>&1) || { echo "$$out"; exit 1; }
	@mkdir -p $(B)/fuzz/artifacts; rc=0; \
	for t in $(FUZZ_TARGETS); do \
		mkdir -p $(B)/fuzz/corpus/$$t; \
		if $(B)/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) \
			-artifact_prefix=$(B)/fuzz/artifacts/$$t- \
			$(B)/fuzz/corpus/$$t tools/crashkeep/fuzz/seeds/$$t > $(B)/fuzz/$$t.log 2>&1; then \
			echo "fuzz $$t: nothing found in $(FUZZ_SECONDS) s"; \
		else echo "fuzz $$t: FAILED, see $(B)/fuzz/$$t.log"; rc=1; fi; \
	done; exit $$rc

# The guest fuzzer of our modules' and kernel additions' interfaces (not
# part of check): FUZZ_MINUTES in all over the board profiles, on the debug
# kernel; a finding stops it and prints the report and the replay
# (FUZZ_SEED, FUZZ_PROFILES, FUZZ_ONLY, FUZZ_TRACE=1).  tests/fuzz/run.sh.
FUZZ_MINUTES ?= 10
FUZZ_FLAVOUR ?= debug
fuzz-guest: deps
	@$(MAKE) --no-print-directory initramfs FLAVOUR=$(FUZZ_FLAVOUR)
	@FLAVOUR=$(FUZZ_FLAVOUR) FUZZ_MINUTES=$(FUZZ_MINUTES) FUZZ_SEED=$(FUZZ_SEED) \
		FUZZ_PROFILES=$(FUZZ_PROFILES) FUZZ_ONLY='$(FUZZ_ONLY)' FUZZ_TRACE=$(FUZZ_TRACE) \
		tests/fuzz/run.sh

run: initramfs
	@if [ -n "$(RUN_SHELL)" ]; then mode=shell; else mode=run; fi; \
	tests/vm/qemu.sh - - "platform.mode=$$mode quiet"

bench: all $(B)/.bench-deps-ok
	@bench/run.sh

kernel-edit: deps
	@scripts/kernel-edit.sh

kernel-save:
	@scripts/kernel-save.sh

clean:
	rm -rf $(B)
