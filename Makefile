# The two commands of the README, and a few more. Each installs what is
# missing first.
# The build folders are those of CMakePresets.json's host and sanitizers presets.
BUILD       := build
ASAN_BUILD  := build-asan
JOBS        ?= $(shell nproc)

.PHONY: all deps build run play debug test test-fast test-sanitized bench fuzz flash coverage clean

all: build

deps:
	@tools/install-deps.sh

build: deps
	cmake --preset host
	cmake --build --preset host -j$(JOBS)

# Build everything, then play one whole pass of the firmware on the bench.
run: build
	mkdir -p $(BUILD)/run
	$(BUILD)/sim/cli/tm4c-sim $(BUILD)/firmware/app/melody.elf --passes 1 --out $(BUILD)/run

# Build everything, then play the tune live through the desktop's sound server
# (PulseAudio or PipeWire) until Ctrl-C; the outputs go where `make run` puts them.
play: build
	mkdir -p $(BUILD)/run
	$(BUILD)/sim/cli/tm4c-sim $(BUILD)/firmware/app/melody.elf --play --out $(BUILD)/run

# Debug the firmware on the bench: the bench with a GDB server, and
# gdb-multiarch attached with the image's symbols. Options for the bench:
# make debug DEBUG_ARGS="--passes 3"
debug: build
	tools/debug.sh $(BUILD) $(DEBUG_ARGS)

# Every test: the normal build, then the bench again under AddressSanitizer and
# UndefinedBehaviorSanitizer with short fuzzing runs of the image loader, the option parsing and the GDB server.
test: test-fast test-sanitized

test-fast: build
	ctest --preset host -j$(JOBS)

test-sanitized: deps
	cmake --preset sanitizers
	cmake --build --preset sanitizers -j$(JOBS)
	ctest --preset sanitizers -j$(JOBS)

# Speed and memory figures of the bench (prints them; not a test).
bench: build
	tools/benchmark.sh $(BUILD)

# Longer fuzzing runs of the image loader, the option parsing and the GDB server:
# make fuzz FUZZ_SECONDS=600 (each)
FUZZ_SECONDS ?= 300
fuzz: test-sanitized
	mkdir -p $(ASAN_BUILD)/fuzz-corpus $(ASAN_BUILD)/options-fuzz-corpus
	$(ASAN_BUILD)/tests/fuzz/elf_loader_fuzz -max_total_time=$(FUZZ_SECONDS) \
	    $(ASAN_BUILD)/fuzz-corpus $(ASAN_BUILD)/tests/fuzz/seeds
	$(ASAN_BUILD)/tests/fuzz/options_fuzz -max_total_time=$(FUZZ_SECONDS) \
	    $(ASAN_BUILD)/options-fuzz-corpus $(ASAN_BUILD)/tests/fuzz/options_seeds
	mkdir -p $(ASAN_BUILD)/rsp-fuzz-corpus
	$(ASAN_BUILD)/tests/fuzz/rsp_session_fuzz -max_total_time=$(FUZZ_SECONDS) \
	    $(ASAN_BUILD)/rsp-fuzz-corpus $(ASAN_BUILD)/tests/fuzz/rsp-seeds

# Coverage of the firmware's source lines by its tests on the bench: an lcov
# tracefile, libgcc's routines apart, and genhtml's report, in build/coverage/.
COVERAGE_DIR = $(BUILD)/coverage
coverage: build
	rm -rf $(COVERAGE_DIR) && mkdir -p $(COVERAGE_DIR)/ranges
	TM4C_COVERAGE_DIR=$(abspath $(COVERAGE_DIR)/ranges) \
	    ctest --test-dir $(BUILD) -j$(JOBS) -R '^(firmware|startup)\.' --output-on-failure
	$(BUILD)/sim/coverage/tm4c-coverage $(BUILD)/firmware/app/melody.elf --ranges $(COVERAGE_DIR)/ranges \
	    --source-root . --lcov $(COVERAGE_DIR)/firmware.info --apart $(COVERAGE_DIR)/libgcc.txt \
	    --unrun $(COVERAGE_DIR)/unrun.txt
	genhtml --quiet --demangle-cpp --output-directory $(COVERAGE_DIR)/html $(COVERAGE_DIR)/firmware.info
	@echo "coverage: lines that did not run:" && cat $(COVERAGE_DIR)/unrun.txt
	@echo "coverage: $(COVERAGE_DIR)/html/index.html; libgcc apart: $(COVERAGE_DIR)/libgcc.txt"

# Program a connected board (needs the board and its debug probe; see docs/firmware.md).
flash: build
	cmake --build $(BUILD)/firmware --target flash

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
