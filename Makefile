# The two commands of the project: `make run` and `make test`. Both install what is missing.
JOBS ?= $(shell nproc)
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
LINT_BUILD := build-lint

.PHONY: run test lint deps deps-run build build-asan build-fuzz unit-asan fuzz-smoke fuzz-long bench font-asset clean windows

# `make run` installs what the launcher and its build commands need; `make test` adds what only
# the tests need (tools/install-deps.sh says which is which).
run: deps-run build
	cd $(BUILD)/bin && ./lumenquill

# ctest's JUnit report of the whole suite goes to build/test-results.xml (skipped tests as skipped).
test: deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 --no-tests=error \
	  --output-junit test-results.xml
	$(MAKE) unit-asan
	$(MAKE) fuzz-smoke

deps:
	@tools/install-deps.sh test

deps-run:
	@tools/install-deps.sh run

# The habits CI holds the tree to, before the tests: every C++ file as .clang-format writes it,
# includes that only point down the layers of docs/developing.md, the engine's rules (no STL
# containers, exceptions or heap), commit subjects of at most 72 characters, and a build without
# a single warning.
lint: deps
	tools/lint/check.sh .
	tools/lint/commit_subjects.sh .
	cmake -S . -B $(LINT_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLQ_WERROR=ON
	cmake --build $(LINT_BUILD) -j $(JOBS)

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# The unit tests again, under AddressSanitizer and UndefinedBehaviorSanitizer.
unit-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLQ_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -L unit --timeout 900

# Every fuzz target for a few seconds with a fixed seed, leaks and undefined behaviour fatal; the
# targets run side by side.
fuzz-smoke: build-fuzz
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS) -L fuzz

build-fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DLQ_FUZZ=ON -DLQ_TESTS=OFF -DLQ_PROGRAMS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Every fuzz target for FUZZ_MINUTES (default 10), FUZZ_JOBS (default 8) at a time, at the lowest
# priority; prints a table of executions, coverage and findings.
FUZZ_MINUTES ?= 10
FUZZ_JOBS ?= 8
fuzz-long: deps build-fuzz
	tools/fuzz_long.sh $(FUZZ_BUILD) $$(( $(FUZZ_MINUTES) * 60 )) $(FUZZ_JOBS)

# The Windows programs, cross-compiled with mingw-w64: build-win32/bin holds them with the assets.
windows: deps-run
	cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DLQ_TESTS=OFF
	cmake --build build-win32 -j $(JOBS) --target lumenquill lqscript

# The benchmarks, in the build type that `make run` ships, so their figures are the users' figures.
bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLQ_BENCH=ON -DLQ_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	@echo "benchmarks are in build-bench/bin (bench_*)"

# Re-bakes assets/gbk_18.lqf (committed; building and testing do not need the font packages):
# GBK's characters from Noto Sans CJK SC, the European letters it lacks from Noto Sans.
NOTO_CJK := /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
NOTO_SANS := /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf
font-asset: deps
	@test -f $(NOTO_CJK) || { echo "font-asset needs Debian's fonts-noto-cjk"; exit 1; }
	@test -f $(NOTO_SANS) || { echo "font-asset needs Debian's fonts-noto-core"; exit 1; }
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) --target lqfont
	$(BUILD)/bin/lqfont --size 18 --code-page gbk+latin --face 2 --fallback $(NOTO_SANS) \
	  $(NOTO_CJK) assets/gbk_18.lqf

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(LINT_BUILD) build-bench
