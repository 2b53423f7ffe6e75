# Front door: `make run` starts the stand-in host with the demo configuration, `make test` runs every test.
BUILD_TYPE ?= RelWithDebInfo
SANITIZE ?=
comma := ,
SANITIZE_SUFFIX := $(if $(SANITIZE),-$(subst $(comma),-,$(SANITIZE)))
BUILD_DIR ?= build$(SANITIZE_SUFFIX)
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
PORT ?= 8080
STATE_DIR ?= .run

FUZZ_SECONDS ?= 10
FUZZ_DIR ?= build-fuzz

.PHONY: all deps configure build run test bench fuzz clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DSANITIZE=$(SANITIZE) \
	  -DREST_ADDONS_BENCH=$(if $(filter bench,$(MAKECMDGOALS)),ON,OFF) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: BUILD_TYPE = Release
run: BUILD_DIR = build-release$(SANITIZE_SUFFIX)
# Builds only what the demo runs: the add-on, the host and its two tools.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target rest_addons addon-host addon-token addon-vault
	@scripts/run-demo $(BUILD_DIR) $(STATE_DIR) $(PORT)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: BUILD_TYPE = Release
bench: BUILD_DIR = build-release$(SANITIZE_SUFFIX)
bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BUILD_DIR)/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

# libFuzzer targets: clang, address and undefined-behaviour sanitizers, each target run FUZZ_SECONDS.
fuzz: deps
	@cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DSANITIZE=address,undefined -DREST_ADDONS_FUZZ=ON \
	  -DREST_ADDONS_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers
	@scripts/run-fuzz $(FUZZ_DIR) $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf build build-* $(STATE_DIR)
