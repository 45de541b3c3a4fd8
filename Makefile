# The user-facing targets: run, test, bench, test-sanitize, golden, fuzz. Each installs only the
# packages that it needs (scripts/install-deps.sh NEED), and its setup steps print a line each:
# the package manager's, CMake's and the compiler's output go to a log in the build directory
# (scripts/step.sh), shown only when a step fails.
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
, := ,

# $(call setup,NEED,DIR,LOG,ARGS,SUMMARY): starts LOG afresh, installs what NEED takes and
# configures DIR with ARGS.
setup = mkdir -p $(2) && : >$(3) && \
	bash scripts/install-deps.sh --log $(3) $(1) && \
	bash scripts/step.sh $(3) "configure: $(2) ($(5))" cmake -S . -B $(2) $(4)
# $(call compile,DIR,LOG,TARGET,SUMMARY): builds TARGET in DIR (every target when empty).
compile = bash scripts/step.sh $(2) "build: $(4)" \
	cmake --build $(1) -j $(JOBS) $(if $(3),--target $(3))

# run, test and bench share BUILD, so each passes both switches every time: none of them runs
# with a choice that another left in the cache.
RUN_ARGS = -DCMAKE_BUILD_TYPE=Release -DQUILTMARK_BUILD_TESTS=OFF -DQUILTMARK_BUILD_BENCH=OFF \
	$(CMAKE_FLAGS)
TEST_ARGS = -DCMAKE_BUILD_TYPE=Release -DQUILTMARK_BUILD_TESTS=ON -DQUILTMARK_BUILD_BENCH=OFF \
	$(CMAKE_FLAGS)
BENCH_ARGS = -DCMAKE_BUILD_TYPE=Release -DQUILTMARK_BUILD_TESTS=OFF -DQUILTMARK_BUILD_BENCH=ON \
	$(CMAKE_FLAGS)
SANITIZE_ARGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILTMARK_BUILD_TESTS=ON \
	-DQUILTMARK_BUILD_BENCH=OFF -DQUILTMARK_SANITIZE=

.PHONY: deps build run test bench test-sanitize test-asan test-tsan golden fuzz clean

# Every package of every target (NEED=build|test|bench|fuzz picks one).
deps:
	@bash scripts/install-deps.sh $(or $(NEED),all)

# The tool alone, which is all that run-example.sh uses: no tests, so no GoogleTest.
build:
	@$(call setup,build,$(BUILD),$(BUILD)/run.log,$(RUN_ARGS),Release; no tests or benchmarks)
	@$(call compile,$(BUILD),$(BUILD)/run.log,quiltmark_cli,the quiltmark tool)

run: build
	@bash scripts/run-example.sh $(BUILD)

test:
	@$(call setup,test,$(BUILD),$(BUILD)/test.log,$(TEST_ARGS),Release; tests on)
	@$(call compile,$(BUILD),$(BUILD)/test.log,,every target with the tests)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	@$(call setup,bench,$(BUILD),$(BUILD)/bench.log,$(BENCH_ARGS),Release; benchmarks on)
	@$(call compile,$(BUILD),$(BUILD)/bench.log,benchmarks,the benchmarks)
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done

# Rewrites the golden corpus from today's code. Only for an intended change of output, which
# is a new major version and listed in CHANGELOG.md; the tests never run this. Its program
# lives with the tests, so this configures them.
golden:
	@$(call setup,test,$(BUILD),$(BUILD)/golden.log,$(TEST_ARGS),Release; tests on)
	@$(call compile,$(BUILD),$(BUILD)/golden.log,golden_corpus,golden_corpus)
	@$(BUILD)/tests/golden/golden_corpus tests/golden/corpus.txt

# AddressSanitizer + UBSan over every test; ThreadSanitizer over the concurrency tests.
test-sanitize: test-asan test-tsan

test-asan:
	@$(call setup,test,build-asan,build-asan/test.log,$(SANITIZE_ARGS)address$(,)undefined,AddressSanitizer and UBSan)
	@$(call compile,build-asan,build-asan/test.log,,every target with the tests)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test-tsan:
	@$(call setup,test,build-tsan,build-tsan/test.log,$(SANITIZE_ARGS)thread,ThreadSanitizer)
	@$(call compile,build-tsan,build-tsan/test.log,,every target with the tests)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R Concurrency

# libFuzzer targets (clang, AddressSanitizer + UBSan) in FUZZ_BUILD (build-fuzz/), each run
# for FUZZ_SECONDS from its seeds; FUZZ_TARGETS picks some of them.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
FUZZ_CXX ?= clang++-16
FUZZ_ARGS = -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DQUILTMARK_BUILD_FUZZ=ON -DQUILTMARK_BUILD_TESTS=OFF -DQUILTMARK_BUILD_BENCH=OFF \
	-DQUILTMARK_INSTALL=OFF -DQUILTMARK_WERROR=OFF -DQUILTMARK_SANITIZE=address$(,)undefined
fuzz:
	@$(call setup,fuzz,$(FUZZ_BUILD),$(FUZZ_BUILD)/fuzz.log,$(FUZZ_ARGS),$(FUZZ_CXX) with libFuzzer$(,) ASan and UBSan)
	@$(call compile,$(FUZZ_BUILD),$(FUZZ_BUILD)/fuzz.log,fuzzers,the fuzz targets)
	@bash scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf build build-asan build-tsan build-fuzz
