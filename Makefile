# The set-up commands of the README.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# `make fuzz`: a clang build of the fuzz targets of its own, each target run FUZZ_SECONDS.
FUZZ_BUILD_DIR ?= build-fuzzers
FUZZ_SECONDS ?= 60
# `make grabs`: pictures of the screens to look at, in GRABS_DIR.
GRABS_DIR ?= $(BUILD_DIR)/grabs

.PHONY: run test grabs fuzz sanitize deps configure build clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	bash scripts/run-app.sh $(BUILD_DIR)

# The tree but the benchmarks no test runs (target suite).
test: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target suite
	bash scripts/run-tests.sh $(BUILD_DIR)

grabs: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target orvane_screens_tests fixture-backend TamskCore
	bash scripts/take-grabs.sh $(BUILD_DIR) $(GRABS_DIR)

fuzz:
	bash scripts/install-deps.sh --fuzz
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DORVANE_FUZZ=ON -DORVANE_BUILD_APP=OFF \
	  -DORVANE_BUILD_TESTS=OFF
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target fuzzers
	bash scripts/run-fuzzers.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

# The tests under ASan+UBSan (the core's, the helper's and the application's) and under TSan (the core's and the
# helper's), each in a build of its own.
sanitize: deps
	JOBS=$(JOBS) bash scripts/run-sanitized-tests.sh

clean:
	rm -rf $(BUILD_DIR)
