# Set-up and everyday commands. `make run` and `make test` install the Debian
# packages they need when missing, then configure and build with CMake.
SHELL := /bin/bash
.DEFAULT_GOAL := build

BUILD_DEPS := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libcli11-dev \
              qt6-base-dev libgl-dev
RUN_DEPS   := fonts-noto-cjk
TEST_DEPS  := clang libclang-rt-14-dev clang-tidy python3 util-linux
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

.PHONY: deps build run test test-debug test-asan fuzz tidy bench format clean

deps:
	$(call install_missing,$(BUILD_DEPS) $(RUN_DEPS))

build: deps
	cmake --preset debug
	cmake --build --preset debug

run: build
	./build/bin/zorvane

test:
	$(call install_missing,$(BUILD_DEPS) $(RUN_DEPS) $(TEST_DEPS))
	$(MAKE) test-debug test-asan

test-debug:
	cmake --preset debug
	cmake --build --preset debug
	QT_QPA_PLATFORM=offscreen ctest --preset debug

test-asan:
	cmake --preset asan
	cmake --build --preset asan
	QT_QPA_PLATFORM=offscreen ctest --preset asan

bench:
	$(call install_missing,$(BUILD_DEPS) $(BENCH_DEPS))
	cmake --preset release -DZORVANE_BUILD_BENCH=ON
	cmake --build --preset release
	python3 bench/run_bench.py --build build-release --micro

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-release build-asan build-fuzz
