# make run  - install what is missing, build the optimised server and start it here (port 1337)
# make test - install what is missing, build and run every test, then again under ASan+UBSan
# make fuzz - install what is missing and build the libFuzzer harnesses into build/fuzz

SHELL := /bin/bash
JOBS  ?= $(shell nproc)

# Debian packages the build and the tests need.
BUILD_PACKAGES := g++ cmake ninja-build libasio-dev libgtest-dev
# clang with its sanitizer and libFuzzer runtimes, for the fuzz harnesses.
FUZZ_PACKAGES  := clang-19 libclang-rt-19-dev
TEST_PACKAGES  := $(BUILD_PACKAGES) $(FUZZ_PACKAGES) util-linux iproute2 chromium
# Node.js with npm for the browser test, from Debian unless the machine already has them.
NODE_PACKAGES  := nodejs npm
# The benchmarks, run by hand: Google Benchmark, the load generator and nginx beside us.
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev wrk nginx-light python3

.PHONY: run test fuzz deps-build deps-test deps-fuzz deps-bench deps-node build-release build-fuzz bench clean

define ensure_packages
	@missing=""; for p in $(1); do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing >/dev/null || { apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing >/dev/null; } || exit 1; \
	  else \
	    echo "missing packages; run:"; echo "  sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi
endef

deps-build:
	$(call ensure_packages,$(BUILD_PACKAGES))

deps-test:
	$(call ensure_packages,$(TEST_PACKAGES))
	@command -v node >/dev/null && command -v npm >/dev/null || { $(MAKE) --no-print-directory deps-node; }

deps-fuzz:
	$(call ensure_packages,$(FUZZ_PACKAGES))

deps-bench:
	$(call ensure_packages,$(BENCH_PACKAGES))

deps-node:
	$(call ensure_packages,$(NODE_PACKAGES))

build-release: deps-build
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGB_TESTS=OFF >/dev/null
	ninja -C build/release -j $(JOBS) guestbook

build-fuzz: deps-fuzz
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-19 -DGB_FUZZ=ON >/dev/null
	ninja -C build/fuzz -j $(JOBS) fuzzers

fuzz: build-fuzz

run: build-release
	./build/release/cmd/main/guestbook

test: deps-test
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	ninja -C build/test -j $(JOBS)
	ctest --test-dir build/test -j $(JOBS) --output-on-failure
	@echo "== again under AddressSanitizer and UndefinedBehaviorSanitizer"
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGB_SANITIZE=ON >/dev/null
	ninja -C build/asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:alloc_dealloc_mismatch=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build/asan -j $(JOBS) --output-on-failure
	@echo "== the fuzz harnesses under libFuzzer, once over their corpora"
	$(MAKE) --no-print-directory build-fuzz
	UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build/fuzz -j $(JOBS) --output-on-failure
	@echo "== the store and the template set's first executions under ThreadSanitizer"
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGB_TSAN=ON >/dev/null
	ninja -C build/tsan -j $(JOBS) store_test template_concurrency
	ctest --test-dir build/tsan -R '^(store_test|template_concurrency)\.' --output-on-failure
	@if [ -x tests/browser/run.sh ]; then echo "== in a real browser"; tests/browser/run.sh build/test/cmd/main/guestbook; fi

bench: deps-bench
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DGB_BENCH=ON -DGB_TESTS=OFF >/dev/null
	ninja -C build/bench -j $(JOBS)

clean:
	rm -rf build
