# Two entry points for a fresh Debian 12 machine (as root): `make demo` and `make test`.
# `make test` builds with sanitizers into build/; `make demo` and `make serve` use a Release
# build (build-release/) installed with `cmake --install` into PREFIX.
BUILD_DIR ?= build
RELEASE_DIR ?= build-release
BENCH_DIR ?= $(RELEASE_DIR)
PREFIX ?= $(CURDIR)/demo/report/root
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 180
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test release install demo serve bench fuzz clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DQX_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

release: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j$(JOBS)

install: release
	cmake --install $(RELEASE_DIR) --prefix $(PREFIX)

demo: install
	@scripts/demo.sh $(PREFIX)

# Serves the installation in PREFIX (after `make demo`, its sample traffic) with lighttpd.
serve: install
	$(PREFIX)/bin/serve

bench: deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF -DQX_BENCH=ON
	cmake --build $(BENCH_DIR) -j$(JOBS)
	@scripts/bench.sh $(BENCH_DIR)

# Runs each fuzz target for FUZZ_SECONDS and merges its finds into fuzz/<target>/corpus.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DQX_FUZZ=ON -DQX_TESTS=OFF \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_DIR) -j$(JOBS) --target fuzz_targets
	@scripts/fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) $(FUZZ_DIR) demo
