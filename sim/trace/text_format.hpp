#pragma once
// Number formatting for the text outputs. Everything goes through
// std::to_chars or integer arithmetic, so the output never depends on the
// locale and the same run always gives the same bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "trace/trace_sink.hpp"

namespace bench {

void append_unsigned(std::string& out, std::uint64_t value);

// Fixed notation with `decimals` digits after the point.
void append_fixed(std::string& out, double value, int decimals);

// Like append_fixed, but "+" before values that are not negative, and a value
// that rounds to zero is written "+0.00", never "-0.00".
void append_signed_fixed(std::string& out, double value, int decimals);

// A time in units of `unit_ps` (1e12 for seconds, 1e9 for milliseconds) with
// `decimals` digits after the point, rounded half up, computed in integers so
// that it is exact for every 64-bit time. `unit_ps` must be divisible by 10^decimals.
void append_time(std::string& out, Picoseconds value, Picoseconds unit_ps, int decimals);

// "1 tone", "2 tones": the count and the word that goes with it.
std::string plural(std::uint64_t count, std::string_view one, std::string_view many);

// `text` right-aligned in a field of `width` characters.
void append_padded(std::string& out, std::string_view text, std::size_t width);

}  // namespace bench
