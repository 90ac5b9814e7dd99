#include "trace/text_format.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace bench {
namespace {

// Large enough for any double in fixed notation with up to 17 decimals:
// DBL_MAX has 309 integer digits.
using NumberBuffer = std::array<char, 400>;

}  // namespace

void append_unsigned(std::string& out, std::uint64_t value) {
  std::array<char, 24> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), result.ptr);
}

void append_fixed(std::string& out, double value, int decimals) {
  NumberBuffer buffer{};
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) {
    throw std::logic_error("append_fixed: number does not fit its buffer");
  }
  out.append(buffer.data(), result.ptr);
}

void append_signed_fixed(std::string& out, double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  double rounded = std::round(value * scale) / scale;
  if (rounded == 0.0) {
    rounded = std::fabs(rounded);  // drops the sign of -0.0
  }
  if (!std::signbit(rounded)) {
    out += '+';
  }
  append_fixed(out, rounded, decimals);
}

void append_time(std::string& out, Picoseconds value, Picoseconds unit_ps, int decimals) {
  Picoseconds places = 1;
  for (int i = 0; i < decimals; ++i) {
    places *= 10;
  }
  const Picoseconds quantum_ps = unit_ps / places;
  if (quantum_ps == 0 || quantum_ps * places != unit_ps) {
    throw std::logic_error("append_time: unit is not divisible into the requested decimals");
  }
  // Split before rounding so that nothing overflows near the top of the range.
  const Picoseconds quanta = value / quantum_ps + (value % quantum_ps >= (quantum_ps + 1) / 2 ? 1 : 0);
  append_unsigned(out, quanta / places);
  if (decimals > 0) {
    out += '.';
    std::string fraction;
    append_unsigned(fraction, quanta % places);
    out.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
    out += fraction;
  }
}

std::string plural(std::uint64_t count, std::string_view one, std::string_view many) {
  std::string text;
  append_unsigned(text, count);
  text += ' ';
  text += count == 1 ? one : many;
  return text;
}

void append_padded(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) {
    out.append(width - text.size(), ' ');
  }
  out += text;
}

}  // namespace bench
