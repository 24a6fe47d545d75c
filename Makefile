# Set-up, build, run and test in one place; every target installs what it needs first.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)

.PHONY: all deps deps-build deps-run configure build run test check bench package pcm fuzz \
  test-sanitize clean deps-windows windows check-fltk14
# Targets' prerequisites one after another: two modes of tools/install-deps must not run
# apt-get side by side (the builds below still use JOBS).
.NOTPARALLEL:
# cmake --build runs make again below this one; without this, every level of it announces
# each directory it enters and leaves.
MAKEFLAGS += --no-print-directory

all: build

# What a target needs, by tools/install-deps' modes: running the program, building its
# tests too, or every tool the tests, benchmarks, fuzzers and the package use.
deps:
	@KICAD9_DIR=$(BUILD_DIR)/kicad9 KICAD10_DIR=$(BUILD_DIR)/kicad10 ./tools/install-deps test
deps-build:
	@./tools/install-deps build
deps-run:
	@./tools/install-deps run

# CMAKE_OPTIONS: more -D settings for the build tree, such as CI's -DNETSPAN_WERROR=ON.
configure: deps-build
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DNETSPAN_TESTS=ON $(CMAKE_OPTIONS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The viewer alone: a build tree that this makes first leaves the tests out (they need
# GoogleTest) until make build or make test takes them in.
run: deps-run
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DNETSPAN_TESTS=OFF) $(CMAKE_OPTIONS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target netspan
	./$(BUILD_DIR)/netspan

# Everything: unit, widget and end-to-end tests; with the cross tools installed (make windows
# installs them) and the libraries' sources at hand (VENDOR_DIR, ../shared/vendor, or built
# once already), also the Windows build and its tests under wine. A clone without them runs
# the rest and its wine tests say SKIPPED (make windows fetches the sources where there is
# network).
WINDOWS_SOURCES := $(wildcard $(or $(VENDOR_DIR),../shared/vendor) \
  $(or $(WINDOWS_DIR),$(BUILD_DIR)-windows)/deps/lib/libre2.a)
WINDOWS_TOOLS := $(if $(WINDOWS_SOURCES),$(shell command -v x86_64-w64-mingw32-g++-posix \
  >/dev/null && command -v wine >/dev/null && echo windows))
test: deps build $(WINDOWS_TOOLS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The quick round while working: unit and widget tests, no end-to-end run of the binary.
check: deps build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -L 'unit|widget'

# The in-process benchmarks, then the on-screen latency of a dump for the real binary
# (bench/latency.sh: file events and timer polls side by side; table in latency.md).
bench: deps
	@cmake -S . -B $(BUILD_DIR)-bench -DCMAKE_BUILD_TYPE=Release -DNETSPAN_BENCH=ON >/dev/null
	@cmake --build $(BUILD_DIR)-bench -j $(JOBS) --target netspan_bench netspan netspan_damage_timer netspan_no_inotify netspan_wm_close
	./tests/with-xvfb ./$(BUILD_DIR)-bench/bench/netspan_bench --benchmark_out=$(BUILD_DIR)-bench/bench.json --benchmark_out_format=json
	NETSPAN_BIN=$(BUILD_DIR)-bench/netspan NETSPAN_WM_CLOSE=$(BUILD_DIR)-bench/tests/netspan_wm_close NETSPAN_DAMAGE_TIMER=$(BUILD_DIR)-bench/bench/netspan_damage_timer \
	  NETSPAN_NO_INOTIFY=$(BUILD_DIR)-bench/bench/libnetspan_no_inotify.so LATENCY_OUT=$(BUILD_DIR)-bench/latency.md \
	  ./tests/with-xvfb bash bench/latency.sh

# The Debian package: a Release build configured for /usr in its own directory, so the
# paths in the man page are those of the package. The .deb lands in $(BUILD_DIR)-pkg.
package: deps
	@cmake -S . -B $(BUILD_DIR)-pkg -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DNETSPAN_TESTS=OFF >/dev/null
	@cmake --build $(BUILD_DIR)-pkg -j $(JOBS)
	cd $(BUILD_DIR)-pkg && cpack
	@ls $(BUILD_DIR)-pkg/*.deb

# The KiCad plugin as a package for KiCad's Plugin and Content Manager ("Install from File"),
# and a third-party repository offering it: $(BUILD_DIR)/pcm. PCM_URL is where that folder
# will be served from (default: the folder itself, as a file:// URL).
PCM_URL ?=
pcm: deps configure
	@NETSPAN_PCM_URL=$(PCM_URL) cmake --build $(BUILD_DIR) --target pcm

# Fuzzing: the reader, the watcher's decision, the two board readers and the rule and project
# files under libFuzzer, built with clang in their own directory from the same core library;
# the targets share FUZZ_SECONDS. New inputs collect in the build directory (the first
# corpus directory given), the committed seeds stay as they are: the reader also starts from
# the test fixtures. A failing input lands in $(BUILD_DIR)-fuzz as crash-* (or leak-*, timeout-*).
# Nothing here needs a display.
FUZZ_SECONDS ?= 60
FUZZ_SEEDS_reader = fuzz/corpus/reader tests/fixtures/boards tests/fixtures/e2e
FUZZ_SEEDS_watcher = fuzz/corpus/watcher
FUZZ_SEEDS_kicad = fuzz/corpus/kicad
FUZZ_DICT_kicad = fuzz/kicad.dict
FUZZ_SEEDS_eagle = fuzz/corpus/eagle
FUZZ_DICT_eagle = fuzz/eagle.dict
FUZZ_SEEDS_rules = fuzz/corpus/rules
FUZZ_DICT_rules = fuzz/rules.dict
FUZZ_TARGETS = reader watcher kicad eagle rules
fuzz_run = env -u DISPLAY ./$(BUILD_DIR)-fuzz/$(1)_fuzz \
  -max_total_time=$$(( ($(FUZZ_SECONDS) + $(words $(FUZZ_TARGETS)) - 1) / $(words $(FUZZ_TARGETS)) )) \
  -dict=$(or $(FUZZ_DICT_$(1)),fuzz/lengths.dict) -print_final_stats=1 -artifact_prefix=$(BUILD_DIR)-fuzz/ \
  $(BUILD_DIR)-fuzz/corpus-$(1) $(FUZZ_SEEDS_$(1))
fuzz: deps
	@cmake -S fuzz -B $(BUILD_DIR)-fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(BUILD_DIR)-fuzz -j $(JOBS) --target $(FUZZ_TARGETS:%=%_fuzz)
	@mkdir -p $(FUZZ_TARGETS:%=$(BUILD_DIR)-fuzz/corpus-%)
	$(call fuzz_run,reader)
	$(call fuzz_run,watcher)
	$(call fuzz_run,kicad)
	$(call fuzz_run,eagle)
	$(call fuzz_run,rules)

# The whole suite (unit, widget, end-to-end) built with ASan and UBSan. UBSan stops at the
# first finding. Leak detection stays on; only what fontconfig allocates for the life of
# the process (FLTK's font cache) is suppressed, in tests/lsan.supp.
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
test-sanitize: deps
	@cmake -S . -B $(BUILD_DIR)-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" >/dev/null
	@cmake --build $(BUILD_DIR)-sanitize -j $(JOBS)
	cd $(BUILD_DIR)-sanitize && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  ctest --output-on-failure -j $(JOBS)

# Windows, cross-compiled with mingw-w64: FLTK 1.4, expat and RE2 built from source once into
# $(WINDOWS_DIR)/deps (cmake/superbuild), then netspan.exe, netspan-lengths.exe, the tests for
# wine, the zip and the installer in $(WINDOWS_DIR)/netspan. The libraries' sources come from
# VENDOR_DIR (../shared/vendor unless given), or from their projects where there is network.
WINDOWS_DIR ?= $(BUILD_DIR)-windows
superbuild_args = $(if $(VENDOR_DIR),-DNETSPAN_VENDOR_DIR=$(abspath $(VENDOR_DIR)))
deps-windows:
	@./tools/install-deps windows

windows: deps-windows
	@cmake -S cmake/superbuild -B $(WINDOWS_DIR) -DNETSPAN_PLATFORM=windows $(superbuild_args) >/dev/null
	@cmake --build $(WINDOWS_DIR) -j $(JOBS)

# The quick round against FLTK 1.4, built from the same source for Linux (X11), as a later
# Debian would have it beside Debian 12's FLTK 1.3.
FLTK14_DIR ?= $(BUILD_DIR)-fltk14
check-fltk14: deps
	@cmake -S cmake/superbuild -B $(FLTK14_DIR) -DNETSPAN_PLATFORM=linux $(superbuild_args) >/dev/null
	@cmake --build $(FLTK14_DIR) -j $(JOBS)
	cd $(FLTK14_DIR)/netspan && ctest --output-on-failure -j $(JOBS) -L 'unit|widget'

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench $(BUILD_DIR)-pkg $(BUILD_DIR)-fuzz $(BUILD_DIR)-sanitize \
	  $(WINDOWS_DIR) $(FLTK14_DIR)
