# Set-up, build, run and test in one place; every target installs what it needs first.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@./tools/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/netspan

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: deps
	@cmake -S . -B $(BUILD_DIR)-bench -DCMAKE_BUILD_TYPE=Release -DNETSPAN_BENCH=ON >/dev/null
	@cmake --build $(BUILD_DIR)-bench -j $(JOBS) --target netspan_bench
	./tests/with-xvfb ./$(BUILD_DIR)-bench/bench/netspan_bench --benchmark_out=$(BUILD_DIR)-bench/bench.json --benchmark_out_format=json

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench

# ---- targets added below by the hardening and packaging work ----

# The Debian package: a Release build configured for /usr in its own directory, so the
# paths in the man page are those of the package. The .deb lands in $(BUILD_DIR)-pkg.
.PHONY: package clean-package
package: deps
	@cmake -S . -B $(BUILD_DIR)-pkg -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DNETSPAN_TESTS=OFF >/dev/null
	@cmake --build $(BUILD_DIR)-pkg -j $(JOBS)
	cd $(BUILD_DIR)-pkg && cpack
	@ls $(BUILD_DIR)-pkg/*.deb

clean: clean-package
clean-package:
	rm -rf $(BUILD_DIR)-pkg

# Fuzzing: the reader and the watcher under libFuzzer, built with clang in their own
# directory; the two targets share FUZZ_SECONDS. New inputs collect in the build
# directory, the committed seeds in fuzz/corpus stay as they are, and a failing input
# lands in $(BUILD_DIR)-fuzz as crash-* (or leak-*, timeout-*). No DISPLAY: the watcher
# target builds its tables without one, and an alert it never expects ends the run.
FUZZ_SECONDS ?= 60
.PHONY: fuzz test-sanitize clean-hardening
fuzz: deps
	@cmake -S fuzz -B $(BUILD_DIR)-fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(BUILD_DIR)-fuzz -j $(JOBS)
	@for t in reader watcher; do \
	  mkdir -p $(BUILD_DIR)-fuzz/corpus-$$t && \
	  env -u DISPLAY ./$(BUILD_DIR)-fuzz/$${t}_fuzz -max_total_time=$$(( ($(FUZZ_SECONDS) + 1) / 2 )) \
	    -dict=fuzz/lengths.dict -print_final_stats=1 -artifact_prefix=$(BUILD_DIR)-fuzz/ \
	    $(BUILD_DIR)-fuzz/corpus-$$t fuzz/corpus/$$t || exit 1; \
	done
	@mkdir -p $(BUILD_DIR)-fuzz/corpus-eagle
	env -u DISPLAY ./$(BUILD_DIR)-fuzz/eagle_fuzz -max_total_time=$$(( ($(FUZZ_SECONDS) + 1) / 2 )) \
	  -dict=fuzz/eagle.dict -print_final_stats=1 -artifact_prefix=$(BUILD_DIR)-fuzz/ \
	  $(BUILD_DIR)-fuzz/corpus-eagle fuzz/corpus/eagle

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

clean: clean-hardening
clean-hardening:
	rm -rf $(BUILD_DIR)-fuzz $(BUILD_DIR)-sanitize $(BUILD_DIR)-hostile
