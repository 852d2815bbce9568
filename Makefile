# Two entry points for a fresh Debian 12 machine (as root): `make demo` and `make test`.
# `make test` builds with sanitizers into build/; `make demo` and `make serve` use a Release
# build (build-release/) installed with `cmake --install` into PREFIX.
BUILD_DIR ?= build
RELEASE_DIR ?= build-release
BENCH_DIR ?= $(RELEASE_DIR)
PREFIX ?= $(CURDIR)/demo/report/root
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test release install demo serve bench clean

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

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) demo
