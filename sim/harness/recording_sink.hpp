// A sink that keeps everything it is told (warnings only up to a limit), for
// tests and for callers of a single routine. Unlike the writers it grows with
// the run, so it is meant for short runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "trace/trace_sink.hpp"

namespace bench::harness {

using RecordedRomCall = RomCallCopy;

struct RecordedLevel {
  Picoseconds at;
  bool level;
};

class RecordingSink : public TraceSink {
 public:
  void on_pa6(Picoseconds at, bool level) override { pa6.push_back({at, level}); }
  void on_generator(Picoseconds at, bool running) override { generator.push_back({at, running}); }
  void on_rom_call(const RomCallRecord& call) override {
    rom_calls.push_back(RomCallCopy::of(call));
  }
  void on_tone(const ToneRecord& tone) override { tones.push_back(tone); }
  void on_warning(Picoseconds /*at*/, std::string_view message) override {
    ++warning_count;
    if (warnings.size() < kKeptWarnings) warnings.emplace_back(message);
  }
  void finish(const RunEnd& run_end) override { end = run_end; }

  // The calls of one operation, in order.
  std::vector<RecordedRomCall> calls_of(std::string_view operation) const {
    std::vector<RecordedRomCall> found;
    std::ranges::copy_if(rom_calls, std::back_inserter(found),
                         [operation](const RecordedRomCall& call) { return call.operation == operation; });
    return found;
  }

  std::vector<RecordedRomCall> rom_calls;
  std::vector<RecordedLevel> pa6;
  std::vector<RecordedLevel> generator;
  std::vector<ToneRecord> tones;
  // A firmware that warns on every call must not grow the record without end:
  // the first kKeptWarnings are kept word for word, the rest only counted.
  static constexpr std::size_t kKeptWarnings = 64;
  std::vector<std::string> warnings;
  std::uint64_t warning_count = 0;  // every warning, kept or not
  std::optional<RunEnd> end;
};

}  // namespace bench::harness
