// Shared steps of the firmware tests: loading the built image and reading a
// routine's run back as tones.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "support/bench_names.hpp"
#include "tone_calls.hpp"

namespace bench::firmware {

inline constexpr std::uint32_t k40MhzRateHz = 40'000'000;
inline constexpr Picoseconds kPsPerSecond = 1'000'000'000'000;
inline constexpr Picoseconds kPsPerMs = 1'000'000'000;

// The firmware image the build produced (path set by tests/firmware/CMakeLists.txt).
inline ElfImage firmware_image() { return board::load_image(FIRMWARE_ELF); }

// Success when the run returned and its ROM calls are exactly one whole
// tone, which is then stored in `tone`.
::testing::AssertionResult played_one_tone(const RecordedRun& run, ToneCalls& tone);

// Success when the run returned and its ROM calls are `count` whole tones.
::testing::AssertionResult played_tones(const RecordedRun& run, std::size_t count, std::vector<ToneCalls>& tones);

}  // namespace bench::firmware
