// Calling one routine of a firmware image, or running it from reset, and
// getting back everything it did: the way the firmware's own tests reach
// playSound, the note routines, Melody and main one by one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "engine/bench.hpp"
#include "harness/recording_sink.hpp"

namespace bench::harness {

using engine::BenchOptions;
using engine::ElfImage;
using engine::RunResult;

// A run limit of the firmware's own: passes of the tune, or a plain limit.
struct TuneLimit {
  std::optional<Picoseconds> time = {};
  std::optional<std::uint32_t> passes = {};
  std::optional<std::string> until_symbol = {};
};

struct RecordedRun {
  RunResult result;
  std::uint32_t passes_completed = 0;
  RecordingSink record;  // ROM calls, the signals' levels, tones, warnings
  std::uint32_t r0 = 0;  // the routine's result register when it returned
};

// Calls `symbol` with up to four register arguments on a bench preset to the
// state the image's bring-up leaves (its profile's, harness/firmware_profile.hpp;
// the melody player's preset_brought_up for an image whose profile has none),
// and runs it until it returns or `limit` ends the run.
RecordedRun call_routine(const ElfImage& image, std::string_view symbol, std::initializer_list<std::uint32_t> args,
                         BenchOptions options = {}, const TuneLimit& limit = {});

// Runs the image from reset until `limit`.
RecordedRun run_from_reset(const ElfImage& image, const TuneLimit& limit, BenchOptions options = {});

}  // namespace bench::harness
