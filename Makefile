# Wraps CMake. `make` installs what building needs when it is missing and builds the
# program (without the tests), `make run` also opens the WWIV 5 demo board (`tools/demo.sh
# wwiv4` opens the 4.x one), `make test` installs what is missing, builds with the
# sanitizers, runs every test and each fuzz target briefly on its corpus; `make fuzz`
# runs the fuzz targets longer (FUZZ_SECONDS each, 60 by default).
# `make install` installs under PREFIX (staged under DESTDIR when set), `make uninstall`
# removes what it installed, `make deb` builds the Debian package, `make screenshots`
# takes the README's pictures from the real program. `make crashtest` cuts the power of a
# loop-mounted ext4 CRASH_CUTS times in each of its two ways (root needed).
BUILD := build
ASAN  := build/asan
JOBS  := $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all build run test crashtest bench fuzz deps clean install uninstall deb screenshots

all: build

build:
	@tools/deps.sh build
	@cmake -S . -B $(BUILD) -G Ninja -DKAPSUL_TESTS=OFF >/dev/null
	@ninja -C $(BUILD)

run: build
	@tools/demo.sh $(BUILD)

deps:
	@tools/deps.sh test

test: deps
	@cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAPSUL_SANITIZE=ON -DKAPSUL_WERROR=ON -DKAPSUL_TESTS=ON >/dev/null
	@ninja -C $(ASAN)
	@cd $(ASAN) && ctest --output-on-failure -j$(JOBS)
	@FUZZ_SECONDS=$${FUZZ_SECONDS:-5} tools/fuzz.sh

CRASH_CUTS ?= 250

crashtest: deps
	@cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAPSUL_SANITIZE=ON -DKAPSUL_WERROR=ON -DKAPSUL_TESTS=ON >/dev/null
	@ninja -C $(ASAN)
	@KAPSUL_CRASH_CUTS=$(CRASH_CUTS) $(ASAN)/tests/e2e_tests --gtest_filter='ext4_power_cut.*:real/ext4_power_cut_send.*'

bench: build
	@tools/deps.sh bench
	@bench/run.sh $(BUILD)

fuzz: deps
	@tools/fuzz.sh

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	@DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(BUILD)/install_manifest.txt -P cmake/uninstall.cmake

deb: deps
	@tools/deb.sh $(BUILD)/deb

screenshots: build
	@tools/screenshots.py $(BUILD)

clean:
	rm -rf $(BUILD)
