// libFuzzer target for the command's number, frequency and time parsing: whatever the
// text, each parser either refuses it with std::invalid_argument or returns a
// value that is in range and reads back exactly from its own decimal form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/options.hpp"

namespace {

// `ps` as seconds with all twelve decimals: the exact text of the time.
std::string seconds_text(bench::Picoseconds ps) {
  std::string fraction = std::to_string(ps % 1'000'000'000'000ULL);
  return std::to_string(ps / 1'000'000'000'000ULL) + "." + std::string(12 - fraction.size(), '0') + fraction + "s";
}

void check_time(std::string_view text) {
  bench::Picoseconds ps = 0;
  try {
    ps = bench::cli::parse_device_time(text);
  } catch (const std::invalid_argument&) {
    return;
  }
  if (bench::cli::parse_device_time(seconds_text(ps)) != ps) std::abort();
  if (ps % 1000 == 0 && bench::cli::parse_device_time(std::to_string(ps / 1000) + "ns") != ps) std::abort();
}

void check_whole_number(std::string_view text, std::uint64_t min, std::uint64_t max) {
  std::uint64_t value = 0;
  try {
    value = bench::cli::parse_whole_number(text, min, max);
  } catch (const std::invalid_argument&) {
    return;
  }
  if (value < min || value > max) std::abort();
  if (bench::cli::parse_whole_number(std::to_string(value), min, max) != value) std::abort();
}

// A frequency reads back as the same number of Hz in hertz and, when whole, in kilohertz.
void check_frequency(std::string_view text) {
  std::uint64_t hz = 0;
  try {
    hz = bench::cli::parse_frequency_hz(text, 1, 0xFFFF'FFFF);
  } catch (const std::invalid_argument&) {
    return;
  }
  if (hz < 1 || hz > 0xFFFF'FFFF) std::abort();
  if (bench::cli::parse_frequency_hz(std::to_string(hz) + "Hz", 1, 0xFFFF'FFFF) != hz) std::abort();
  if (hz % 1000 == 0 && bench::cli::parse_frequency_hz(std::to_string(hz / 1000) + "kHz", 1, 0xFFFF'FFFF) != hz)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_time(text);
  check_frequency(text);
  check_whole_number(text, 1, 0xFFFF'FFFF);
  check_whole_number(text, 1, 0x7FFF'FFFF'FFFF'FFFF);
  check_whole_number(text, 0, ~std::uint64_t{0});
  try {
    const bench::engine::PendRequest pend = bench::cli::parse_pend(text);
    if (bench::cli::parse_device_time(seconds_text(pend.at)) != pend.at) std::abort();
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
