# Set-up and everyday commands. `make run` and `make test` install the Debian
# packages they need when missing, then configure and build with CMake.
SHELL := /bin/bash
.DEFAULT_GOAL := build

BUILD_DEPS := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libcli11-dev \
              qt6-base-dev libgl-dev
RUN_DEPS   := fonts-noto-cjk qt6-translations-l10n
TEST_DEPS  := clang libclang-rt-14-dev clang-tidy python3 util-linux acl attr
BENCH_DEPS := libbenchmark-dev python3 time

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

define install_missing
	@missing=$$(for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' "$$p" 2>/dev/null | grep -q 'install ok installed' || echo "$$p"; \
	done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

.PHONY: deps build run test test-debug test-asan test-fuzz fuzz fuzz-build tidy bench format clean

deps:
	$(call install_missing,$(BUILD_DEPS) $(RUN_DEPS))

build: deps
	cmake --preset debug
	cmake --build --preset debug

run: build
	./build/bin/zorvane

test:
	$(call install_missing,$(BUILD_DEPS) $(RUN_DEPS) $(TEST_DEPS))
	$(MAKE) test-debug test-asan test-fuzz tidy

test-debug:
	cmake --preset debug
	cmake --build --preset debug
	QT_QPA_PLATFORM=offscreen ctest --preset debug

test-asan:
	cmake --preset asan
	cmake --build --preset asan
	QT_QPA_PLATFORM=offscreen ctest --preset asan

# libFuzzer targets (tests/fuzz), built with clang under ASan and UBSan in
# build-fuzz/. `make fuzz` runs each for FUZZ_SECONDS, `make test` for
# FUZZ_TEST_SECONDS; inputs found are kept in build-fuzz/corpus/, failing ones
# saved in build-fuzz/artifacts/.
FUZZ_TARGETS      := encode decode ref_number load rewrite scan
FUZZ_SECONDS      ?= 60
FUZZ_TEST_SECONDS ?= 8
FUZZ_DEPS         := cmake ninja-build clang libclang-rt-14-dev libcli11-dev

fuzz:
	$(call install_missing,$(FUZZ_DEPS))
	$(MAKE) fuzz-build
	tests/fuzz/run_fuzz.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

test-fuzz: fuzz-build
	tests/fuzz/run_fuzz.sh build-fuzz $(FUZZ_TEST_SECONDS) $(FUZZ_TARGETS)

fuzz-build:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE= \
	  -DZORVANE_BUILD_FUZZ=ON -DZORVANE_BUILD_TESTS=OFF -DZORVANE_BUILD_UI=OFF
	cmake --build build-fuzz --target fuzz_targets

# clang-tidy with the checks of .clang-tidy, all findings errors, over the
# project's own sources (not tests), using TIDY_BUILD's compile_commands.json.
TIDY_BUILD   ?= build
TIDY_SOURCES := $(filter-out %_test.cc %_windows.cc,$(wildcard codec/*.cc rewrite/*.cc cli/*.cc))

tidy:
	@test -f $(TIDY_BUILD)/compile_commands.json || cmake --preset debug
	set -o pipefail; printf '%s\n' $(TIDY_SOURCES) | \
	  xargs -P 2 -n 4 clang-tidy -p $(TIDY_BUILD) --quiet 2>&1 | { grep -v 'warnings* generated\.$$' || true; }

bench:
	$(call install_missing,$(BUILD_DEPS) $(BENCH_DEPS))
	cmake --preset release -DZORVANE_BUILD_BENCH=ON
	cmake --build --preset release
	python3 bench/run_bench.py --build build-release --micro

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-release build-asan build-fuzz
