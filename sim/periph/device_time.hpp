// The bench's two time bases. Everything that happens on the device is stamped
// with the processor cycle at which it happens; picoseconds are derived from
// cycles by DeviceClock, because the cycle length changes when the firmware
// switches the system clock.
#pragma once

#include <cstdint>

namespace bench {

// Processor cycles since reset.
using Cycles = std::uint64_t;
// Device time since reset. 2^64 ps is about 213 days, far beyond any run.
using Picoseconds = std::uint64_t;

inline constexpr Picoseconds kPsPerSecond = 1'000'000'000'000;

}  // namespace bench
