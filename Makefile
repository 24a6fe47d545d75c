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
