# make test: the whole suite, twice (optimised g++ with assertions; clang with
#            AddressSanitizer and UndefinedBehaviorSanitizer), then the lock and
#            job-queue tests under ThreadSanitizer (make test-tsan).
# make demo: the program on the sample installation in examples/.
# make bench: the benchmarks.

JOBS    ?= $(shell nproc)
BUILD   ?= build
RELEASE := $(BUILD)/release
ASAN    := $(BUILD)/asan
TSAN    := $(BUILD)/tsan
# The tests that run under ThreadSanitizer: the locks, the job queue, events.
TSAN_TESTS := ^(ReadWriteLock|EventGate|CountedLock|JobQueueTest|WEvent)\.
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all deps release asan tsan test test-release test-asan test-tsan demo bench clean

all: release

deps:
	@tools/ensure-deps.sh

release: deps
	@cmake -S . -B $(RELEASE) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
	  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS)

asan: deps
	@cmake -S . -B $(ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKESTRO_SANITIZE=ON -DKESTRO_FUZZ=ON -DKESTRO_BENCH=OFF >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

tsan: deps
	@cmake -S . -B $(TSAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKESTRO_TSAN=ON -DKESTRO_BENCH=OFF >/dev/null
	@cmake --build $(TSAN) -j $(JOBS) --target base_tests engine_tests

test-release: release
	@cd $(RELEASE) && ctest --output-on-failure -j $(JOBS)

test-asan: asan
	@cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test-tsan: tsan
	@cd $(TSAN) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

test: test-release test-asan test-tsan

demo: release
	@examples/run-demo.sh $(RELEASE)/KestroUtil $(BUILD)/demo

bench: release
	@$(RELEASE)/bench/kestro_bench

clean:
	rm -rf $(BUILD)
