# Set-up and everyday commands. `make run` and `make test` install the Debian
# packages they need when missing, then configure and build with CMake.
SHELL := /bin/bash
.DEFAULT_GOAL := build

BUILD_DEPS := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libcli11-dev \
              qt6-base-dev libgl-dev
RUN_DEPS   := fonts-noto-cjk qt6-translations-l10n
# git and pre-commit for the tests of zorvane-cli inside git (the hooks are
# tried only where pre-commit is installed).
TEST_DEPS  := clang libclang-rt-dev clang-tidy python3 util-linux acl attr e2fsprogs exfatprogs \
              exfat-fuse strace git \
              pre-commit
# The bench's picture is drawn with matplotlib, by Debian's own python3 (one
# earlier on the PATH, from pyenv or a virtual environment, does not see
# Debian's Python packages).
BENCH_DEPS := libbenchmark-dev python3 python3-matplotlib time git
BENCH_PYTHON := /usr/bin/python3
# The Windows cross build and Wine for its tests (xvfb and the fonts for the
# tests that open windows).
WINDOWS_BUILD_DEPS := cmake ninja-build libcli11-dev googletest g++-mingw-w64-x86-64-posix zip \
                      wixl msitools
WINDOWS_TEST_DEPS  := wine wine64 xvfb xauth fonts-wine fonts-noto-cjk util-linux bsdutils python3
# The packages: wixl and msitools for the MSI, dpkg-dev (dpkg-shlibdeps) for
# the .deb, lintian, man-db, desktop-file-utils and a MIME database with
# xdg-mime (reading it through File::MimeInfo) and gio for its tests, xdotool
# to press the installer's buttons.
PACKAGE_DEPS       := wixl msitools dpkg-dev lintian man-db file desktop-file-utils \
                      shared-mime-info xdg-utils libfile-mimeinfo-perl libglib2.0-bin xdotool

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# The compilers and clang-tidy ask for transparent huge pages for their
# malloc, which a kernel whose setting is "madvise" gives only on request
# ("always" gives them anyway): a compiler touches hundreds of MiB, and a
# page fault per 2 MiB instead of per 4 KiB takes about a tenth off clang's
# compile times on a virtual machine, where faults are dear. Builds and tidy
# runs only; the tests run with the system's defaults.
WITH_HUGE_PAGES := GLIBC_TUNABLES=$${GLIBC_TUNABLES:+$$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1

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

.PHONY: deps build run install test check debug-build windows-build test-debug test-asan test-tsan \
        test-windows test-packages test-fuzz fuzz fuzz-build tidy tidy-windows bench format windows \
        package test-package clean

deps:
	$(call install_missing,$(BUILD_DEPS) $(RUN_DEPS))

# The programs users run: optimized, with debug information, in build/.
build: deps
	cmake --preset default
	$(WITH_HUGE_PAGES) cmake --build --preset default

run: build
	./build/bin/zorvane

# Every tier, each in its own build folder (build-debug/, build-asan/,
# build-tsan/, build-windows/, build-fuzz/), run side by side, as many at once
# as there are processors: while one tier's tests wait on Wine or on a disk,
# another compiles. Each tier's output is printed whole when it ends, with the
# seconds it took (its own steps, not the builds it waits for).
NPROC := $(shell nproc 2>/dev/null || echo 2)
# A build runs as many compilers as there are processors, not Ninja's two
# more: two builds side by side would otherwise run eight compilers on two
# processors, which only evict each other from the caches.
export CMAKE_BUILD_PARALLEL_LEVEL := $(NPROC)
TEST_TIERS := test-windows test-debug test-asan test-packages test-tsan test-fuzz tidy tidy-windows

define tier_begin
	@mkdir -p build-times && date +%s > build-times/$@
endef
define tier_end
	@echo "== $@: $$(( $$(date +%s) - $$(cat build-times/$@) )) s"
endef

test:
	$(call install_missing,$(BUILD_DEPS) $(RUN_DEPS) $(TEST_DEPS) $(WINDOWS_BUILD_DEPS) $(WINDOWS_TEST_DEPS) $(PACKAGE_DEPS))
	@start=$$(date +%s); \
	  $(MAKE) --no-print-directory -j$(NPROC) --output-sync=target $(TEST_TIERS); status=$$?; \
	  echo "make test: $$(( $$(date +%s) - start )) s, status $$status"; exit $$status

# The everyday loop: the debug build and its tests only.
check: test-debug

debug-build:
	$(tier_begin)
	cmake --preset debug
	$(WITH_HUGE_PAGES) cmake --build --preset debug
	$(tier_end)

test-debug: debug-build
	$(tier_begin)
	QT_QPA_PLATFORM=offscreen ctest --preset debug -j$(NPROC)
	$(tier_end)

test-asan:
	$(tier_begin)
	cmake --preset asan
	$(WITH_HUGE_PAGES) cmake --build --preset asan
	QT_QPA_PLATFORM=offscreen ctest --preset asan -j$(NPROC)
	$(tier_end)

# The tests of the one place that runs a thread (a command beside the
# window), under ThreadSanitizer in build-tsan/; only they are built.
test-tsan:
	$(tier_begin)
	cmake --preset tsan
	$(WITH_HUGE_PAGES) cmake --build --preset tsan
	ctest --preset tsan -j$(NPROC)
	$(tier_end)

# The Windows programs (MinGW-w64 cross build in build-windows/) and their
# tests, run under Wine in a prefix of their own (build-windows/wine-prefix)
# with one persistent wineserver, inside a virtual X display for the tests
# that open windows (a server already running for the prefix is used as it
# is). The Linux zorvane-cli of the debug build is the reference the Windows
# one is compared with.
WINE_PREFIX := $(CURDIR)/build-windows/wine-prefix

windows-build:
	$(call install_missing,$(WINDOWS_BUILD_DEPS) $(WINDOWS_TEST_DEPS))
	$(tier_begin)
	cmake --preset windows
	$(WITH_HUGE_PAGES) cmake --build --preset windows
	$(tier_end)

test-windows: debug-build windows-build
	$(tier_begin)
	cmake/wine-prefix.sh $(WINE_PREFIX)
	export LC_ALL=C.UTF-8 WINEDEBUG=-all WINEPREFIX=$(WINE_PREFIX); \
	  xvfb-run -a bash -c 'trap "wineserver -k" EXIT; wineserver -p; ctest --preset windows -j$(NPROC)'
	$(tier_end)

# The packages made from the test builds, tested as users get them: the .deb
# of build-debug/ and the MSI of build-windows/ (their programs stripped;
# `make package` and `make windows` make the release ones the same way), into
# build-packages/.
test-packages: debug-build windows-build
	$(call install_missing,$(PACKAGE_DEPS))
	$(tier_begin)
	cd build-debug && cpack --config CPackConfig.cmake >/dev/null
	$(WITH_HUGE_PAGES) cmake --build --preset windows --target msi
	rm -rf build-packages && mkdir -p build-packages
	cp build-debug/package/zorvane_*_amd64.deb build-windows/package/zorvane-*-x64.msi build-packages/
	packaging/debian/test-deb.sh build-packages
	xvfb-run -a packaging/windows/test-msi.sh build-packages build-windows
	$(tier_end)

# libFuzzer targets (tests/fuzz), built with clang under ASan and UBSan in
# build-fuzz/. `make fuzz` runs each for FUZZ_SECONDS, `make test` for
# FUZZ_TEST_SECONDS; inputs found are kept in build-fuzz/corpus/, failing ones
# saved in build-fuzz/artifacts/.
FUZZ_TARGETS      := encode decode ref_number load rewrite scan
FUZZ_SECONDS      ?= 60
FUZZ_TEST_SECONDS ?= 8
FUZZ_DEPS         := cmake ninja-build clang libclang-rt-dev libcli11-dev

fuzz:
	$(call install_missing,$(FUZZ_DEPS))
	$(MAKE) fuzz-build
	tests/fuzz/run_fuzz.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

test-fuzz: fuzz-build
	$(tier_begin)
	tests/fuzz/run_fuzz.sh build-fuzz $(FUZZ_TEST_SECONDS) $(FUZZ_TARGETS)
	$(tier_end)

fuzz-build:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_UNITY_BUILD=ON \
	  -DZORVANE_BUILD_FUZZ=ON -DZORVANE_BUILD_TESTS=OFF -DZORVANE_BUILD_UI=OFF
	$(WITH_HUGE_PAGES) cmake --build build-fuzz --target fuzz_targets

# clang-tidy with the checks of .clang-tidy, all findings errors, over the
# project's own sources (not tests), using TIDY_BUILD's compile_commands.json,
# the given files of each unity batch together (cmake/run_tidy.py).
TIDY_BUILD   ?= build-debug
TIDY_FOLDERS := platform codec errors signals document save rewrite cli ui/command ui/qt
TIDY_SOURCES := $(filter-out %_test.cc %_windows.cc,$(wildcard $(addsuffix /*.cc,$(TIDY_FOLDERS))))

# Findings in a unity batch's own .cc files are reported too.
TIDY_BATCH_FILTER := /(platform|codec|errors|signals|document|save|rewrite|cli|ui/command|ui/qt|ui/win32)/[^/]*\.(h|cc)$$

tidy: debug-build
	$(tier_begin)
	@$(WITH_HUGE_PAGES) python3 cmake/run_tidy.py $(TIDY_BUILD) $(NPROC) '$(TIDY_BATCH_FILTER)' -- $(TIDY_SOURCES)
	$(tier_end)

# The same over the Windows files, with the cross build's compile commands,
# after cmake/check_windows_waits.sh;
# clang reads them for the MinGW-w64 target, with GCC's C++ library and
# clang's own intrinsics headers.
# Both follow the installed compilers, and are read when the recipe runs, after
# the packages are installed.
MINGW_GCC           = $(firstword $(wildcard /usr/lib/gcc/x86_64-w64-mingw32/*-posix))
TIDY_WINDOWS_FLAGS  = --target=x86_64-w64-mingw32 -nostdinc -isystem$(MINGW_GCC)/include/c++ \
  -isystem$(MINGW_GCC)/include/c++/x86_64-w64-mingw32 -isystem$(MINGW_GCC)/include/c++/backward \
  -isystem$(shell clang -print-resource-dir 2>/dev/null)/include -isystem/usr/x86_64-w64-mingw32/include
# The Windows files: *_windows.cc everywhere, and every file of the Windows window.
TIDY_WINDOWS_SOURCES := $(filter-out %_test.cc,$(filter %_windows.cc,$(wildcard $(addsuffix /*.cc,$(TIDY_FOLDERS)))) \
  $(wildcard ui/win32/*.cc))

tidy-windows: windows-build
	$(tier_begin)
	@bash cmake/check_windows_waits.sh
	@$(WITH_HUGE_PAGES) python3 cmake/run_tidy.py build-windows $(NPROC) '$(TIDY_BATCH_FILTER)' \
	  $(foreach flag,$(TIDY_WINDOWS_FLAGS),--extra-arg=$(flag)) -- $(TIDY_WINDOWS_SOURCES)
	$(tier_end)

# zorvane-cli against its floors (bench/floors.c) and the other comparisons
# of one table (bench/run_bench.py), drawn as docs/bench.png; the Windows
# row builds zorvane-cli.exe (windows-release) where MinGW-w64 and Wine are
# installed, and says so where they are not. The release build has neither
# tests nor window: the bench runs only zorvane-cli.
bench:
	$(call install_missing,$(BUILD_DEPS) $(BENCH_DEPS))
	cmake --preset release -DZORVANE_BUILD_BENCH=ON -DZORVANE_BUILD_TESTS=OFF -DZORVANE_BUILD_UI=OFF
	$(WITH_HUGE_PAGES) cmake --build --preset release
	$(BENCH_PYTHON) bench/run_bench.py --build build-release --micro --build-windows

# The Windows release: dist/zorvane-<version>-windows-x86_64.zip (the
# programs the cross build installs, README.txt and LICENSE) and the
# installer dist/zorvane-<version>-x64.msi (wixl).
windows:
	$(call install_missing,$(WINDOWS_BUILD_DEPS))
	cmake --preset windows-release
	$(WITH_HUGE_PAGES) cmake --build --preset windows-release
	$(WITH_HUGE_PAGES) cmake --build --preset windows-release --target msi
	cd build-windows-release && cpack --config CPackConfig.cmake
	mkdir -p dist
	version=$$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows-release/CMakeCache.txt); \
	  cp build-windows-release/package/zorvane-$$version-windows-x86_64.zip \
	     build-windows-release/package/zorvane-$$version-x64.msi dist/
	@ls -l dist/

# The Debian package dist/zorvane_<version>_amd64.deb, from the optimized
# build (build/), stripped, its dependencies found by dpkg-shlibdeps.
package: deps
	$(call install_missing,$(PACKAGE_DEPS))
	cmake --preset default
	$(WITH_HUGE_PAGES) cmake --build --preset default
	cd build && cpack --config CPackConfig.cmake
	mkdir -p dist
	version=$$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt); \
	  cp build/package/zorvane_$${version}_amd64.deb dist/
	@ls -l dist/

# The packages' tests: the .deb (lintian, its contents, its programs and
# manual pages) and the MSI under Wine, in a prefix of its own
# (build-windows-release/msi-prefix): install, the Explorer verbs started as
# Explorer starts them, upgrade, downgrade refused, uninstall.
test-package: package windows
	$(call install_missing,$(PACKAGE_DEPS) $(WINDOWS_TEST_DEPS))
	packaging/debian/test-deb.sh dist
	xvfb-run -a packaging/windows/test-msi.sh dist build-windows-release

# Installs the optimized programs (PREFIX=/usr/local by default).
PREFIX ?= /usr/local
install: build
	$(SUDO) cmake --install build --prefix $(PREFIX)

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-debug build-release build-asan build-tsan build-fuzz build-windows \
	  build-windows-release dist
