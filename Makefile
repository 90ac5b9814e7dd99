# The two commands of the README, and a few more. Each installs what is
# missing first.
# The build folders are those of CMakePresets.json's host and sanitizers presets.
BUILD       := build
ASAN_BUILD  := build-asan
JOBS        ?= $(shell nproc)
# The builds' own lines say what happens; make's "Entering directory" lines
# for each of CMake's nested makes would only bury them.
MAKEFLAGS   += --no-print-directory

.PHONY: all deps deps-run deps-debug configure build build-run run play debug test test-fast test-sanitized \
        quick bench fuzz flash coverage install clean

all: build

# What each command needs (tools/install-deps.sh says which packages).
deps:
	@tools/install-deps.sh
deps-run:
	@tools/install-deps.sh --run
deps-debug:
	@tools/install-deps.sh --debug

# Configured afresh each time: packages installed since the last time (by
# `make test` after `make run`, say) change what CMake finds.
configure: deps
	cmake --preset host

build: configure
	cmake --build --preset host -j$(JOBS)

# The firmware image and tm4c-sim alone, with what they need: no test, no
# fixture image.
build-run: deps-run
	cmake --preset host
	cmake --build --preset host -j$(JOBS) --target tm4c-sim firmware-image

# Build the firmware and the bench, then play one whole pass of the firmware on it.
run: build-run
	mkdir -p $(BUILD)/run
	$(BUILD)/sim/cli/tm4c-sim $(BUILD)/firmware/app/melody.elf --passes 1 --out $(BUILD)/run

# Build them, then play the tune live through the desktop's sound server
# (PulseAudio or PipeWire) until Ctrl-C; the outputs go where `make run` puts them.
play: build-run
	mkdir -p $(BUILD)/run
	$(BUILD)/sim/cli/tm4c-sim $(BUILD)/firmware/app/melody.elf --play --out $(BUILD)/run

# Debug the firmware on the bench: the bench with a GDB server, and
# gdb-multiarch attached with the image's symbols. Options for the bench:
# make debug DEBUG_ARGS="--passes 3"
debug: deps-debug
	cmake --preset host
	cmake --build --preset host -j$(JOBS) --target tm4c-sim firmware-image
	tools/debug.sh $(BUILD) $(DEBUG_ARGS)

# Every test: the normal build, then the bench again under AddressSanitizer and
# UndefinedBehaviorSanitizer with short fuzzing runs of the image loader, the option parsing and the GDB server.
test: test-fast test-sanitized

test-fast: build
	ctest --preset host -j$(JOBS)

# The edit loop: the normal build (configured only when it has not been with
# the tests yet) and every test but the analysers and the sound server's
# (ctest's preset "quick"). `make test` still runs them all.
quick: deps
	@if ! grep -qs '^BENCH_TESTS:INTERNAL=ON' $(BUILD)/CMakeCache.txt; then cmake --preset host; fi
	cmake --build --preset host -j$(JOBS)
	ctest --preset quick -j$(JOBS)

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

# Install tm4c-sim and tm4c-coverage, their man pages and bash completion:
# make install PREFIX=$HOME/.local (default /usr/local). The Debian package: cpack in build/.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
