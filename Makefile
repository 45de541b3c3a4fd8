# The user-facing targets: run, test, bench, test-sanitize, golden, fuzz.
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: deps build run test bench test-sanitize test-asan test-tsan golden fuzz clean

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQUILTMARK_BUILD_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-example.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQUILTMARK_BUILD_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done

# Rewrites the golden corpus from today's code. Only for an intended change of output, which
# is a new major version and listed in CHANGELOG.md; the tests never run this.
golden: build
	@$(BUILD)/tests/golden/golden_corpus tests/golden/corpus.txt

# AddressSanitizer + UBSan over every test; ThreadSanitizer over the concurrency tests.
test-sanitize: test-asan test-tsan

test-asan: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILTMARK_SANITIZE=address,undefined -DQUILTMARK_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test-tsan: deps
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILTMARK_SANITIZE=thread -DQUILTMARK_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R Concurrency

# libFuzzer targets (clang, AddressSanitizer + UBSan) in FUZZ_BUILD (build-fuzz/), each run
# for FUZZ_SECONDS from its seeds; FUZZ_TARGETS picks some of them.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
FUZZ_CXX ?= clang++-16
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILTMARK_BUILD_FUZZ=ON -DQUILTMARK_BUILD_TESTS=OFF -DQUILTMARK_BUILD_BENCH=OFF -DQUILTMARK_INSTALL=OFF -DQUILTMARK_WERROR=OFF -DQUILTMARK_SANITIZE=address,undefined >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	@bash scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf build build-asan build-tsan build-fuzz
