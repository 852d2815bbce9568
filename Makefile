# Two entry points for a fresh Debian 12 machine (as root): `make demo` and `make test`.
# `make test` builds with sanitizers into build/; `make demo` and `make serve` use a Release
# build (build-release/) installed with `cmake --install` into PREFIX; `make package` makes
# the Debian packages from it.
BUILD_DIR ?= build
RELEASE_DIR ?= build-release
BENCH_DIR ?= $(RELEASE_DIR)
PREFIX ?= $(CURDIR)/demo/report/root
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 180
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test release install demo serve package bench fuzz clean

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

# Serves the installation in PREFIX (after `make demo`, its sample traffic) with lighttpd. The
# web server never runs as root: run by root, this gives output/ and log/ to www-data, Debian's
# web server user, and the store to its group first (with the log files beside it, which a
# reader that may not write the folder needs); bin/serve then runs lighttpd as www-data.
serve: install
	@if [ "$$(id -u)" -eq 0 ]; then \
	  $(PREFIX)/bin/flowimport $(PREFIX)/data/flows.db > /dev/null && \
	  chown -R www-data:www-data $(PREFIX)/output $(PREFIX)/log && \
	  chgrp www-data $(PREFIX)/data $(PREFIX)/data/flows.db* && \
	  chmod 0750 $(PREFIX)/data && chmod 0640 $(PREFIX)/data/flows.db*; \
	fi
	$(PREFIX)/bin/serve

# The Debian packages flowtally-server and flowtally-desktop, in $(RELEASE_DIR)/packages/,
# built from the Release tree (only what an installation holds) and checked by lintian.
package: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF
	JOBS=$(JOBS) scripts/build-packages.sh $(RELEASE_DIR) $(RELEASE_DIR)/packages
	lintian --fail-on error $(RELEASE_DIR)/packages/*.deb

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
