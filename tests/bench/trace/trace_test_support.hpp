#pragma once
// Shared fixtures of the trace tests: a scratch folder per test, file reading,
// and a synthetic PWM waveform on the 10 MHz tick grid.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "trace/signal_table.hpp"
#include "trace/trace_sink.hpp"

namespace bench::test {

constexpr Picoseconds ps_per_tick = 100'000;  // one tick of the 10 MHz PWM clock
constexpr Picoseconds ps_per_us = 1'000'000;
constexpr Picoseconds ps_per_ms = 1'000'000'000;
constexpr Picoseconds ps_per_s = 1'000'000'000'000;

// The signals the board declares for the melody player, as the writers see
// them: the pin (id 0) and its generator running (id 1).
constexpr SignalId kPa6 = 0;
constexpr SignalId kGenerator = 1;
inline SignalTable melody_signals() {
  SignalTable signals;
  signals.declare({.name = "pa6", .scope = "tm4c123", .pwm_output = true, .driver_line = "pwm1_gen1_running"});
  signals.declare({.name = "pwm1_gen1_running",
                   .scope = "tm4c123",
                   .kind = SignalKind::line,
                   .label = "PWM1 generator 1 running"});
  return signals;
}

// A folder of its own for the running test, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "trace_";
    name += info->test_suite_name();
    name += '_';
    name += info->name();
    name += '_';
    name += std::to_string(::getpid());
    for (char& c : name) {
      if (c == '/') {
        c = '_';
      }
    }
    path_ = std::filesystem::path(testing::TempDir()) / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& file) const { return path_ / file; }
  std::size_t entries() const {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(path_), std::filesystem::directory_iterator()));
  }

 private:
  std::filesystem::path path_;
};

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// A run of PWM periods: the pin rises at start + i * period_ps and falls
// high_ps later, for `periods` periods, as generator 1 makes it.
struct Burst {
  Picoseconds start;
  Picoseconds period_ps;
  Picoseconds high_ps;
  std::uint32_t periods;

  Picoseconds stop() const { return start + period_ps * periods; }
};

inline void play(TraceSink& sink, const Burst& burst) {
  for (std::uint32_t i = 0; i < burst.periods; ++i) {
    const Picoseconds rise = burst.start + burst.period_ps * i;
    sink.on_signal(test::kPa6, rise, true);
    sink.on_signal(test::kPa6, rise + burst.high_ps, false);
  }
}

// The firmware's way of choosing the generator period for a note at the 10 MHz
// PWM clock: one tick less than the truncated quotient.
inline Burst note_burst(Picoseconds start, std::uint32_t note_hz, Picoseconds length_ps) {
  const std::uint32_t period_ticks = 10'000'000 / note_hz - 1;
  const Picoseconds period_ps = period_ticks * ps_per_tick;
  const Picoseconds high_ps = (period_ticks / 10) * ps_per_tick;
  const auto periods = static_cast<std::uint32_t>((length_ps + period_ps / 2) / period_ps);
  return Burst{start, period_ps, high_ps, periods};
}

}  // namespace bench::test
