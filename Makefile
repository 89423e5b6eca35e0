# Wraps CMake. `make` installs what building needs when it is missing and builds the
# program (without the tests), `make run` also opens the demo, `make test` installs what
# is missing, builds with the sanitizers, runs every test and each fuzz target briefly on
# its corpus; `make fuzz` runs the fuzz targets longer (FUZZ_SECONDS each, 60 by default).
BUILD := build
ASAN  := build/asan
JOBS  := $(shell nproc)

.PHONY: all build run test bench fuzz deps clean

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

bench: build
	@tools/deps.sh bench
	@bench/run.sh $(BUILD)

fuzz: deps
	@tools/fuzz.sh

clean:
	rm -rf $(BUILD)
