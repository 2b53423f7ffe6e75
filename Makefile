# Front door: `make run` starts the stand-in host with the demo configuration, `make test` runs every test.
BUILD_TYPE ?= RelWithDebInfo
SANITIZE ?=
BUILD_DIR ?= build$(if $(SANITIZE),-$(subst $(comma),-,$(SANITIZE)))
comma := ,
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
PORT ?= 8080
STATE_DIR ?= .run

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DSANITIZE=$(SANITIZE) \
	  -DREST_ADDONS_BENCH=$(if $(filter bench,$(MAKECMDGOALS)),ON,OFF) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: BUILD_TYPE = Release
run: BUILD_DIR = build-release
run: build
	@scripts/run-demo $(BUILD_DIR) $(STATE_DIR) $(PORT)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: BUILD_TYPE = Release
bench: BUILD_DIR = build-release
bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BUILD_DIR)/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

clean:
	rm -rf build build-* $(STATE_DIR)
