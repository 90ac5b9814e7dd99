// Calling one routine of a firmware image, or running it from reset, and
// getting back everything it did: the way the firmware's own tests reach
// playSound, the note routines, Melody and main one by one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "engine/bench.hpp"
#include "engine/recording_sink.hpp"

namespace bench {

struct RecordedRun {
  RunResult result;
  RecordingSink record;  // ROM calls, PA6 levels, generator states, tones, warnings
  std::uint32_t r0 = 0;  // the routine's result register when it returned
};

// Calls `symbol` with up to four register arguments on a bench preset to the
// state bring-up leaves (see Bench::preset_brought_up), and runs it until it
// returns or `limit` ends the run.
RecordedRun call_routine(const ElfImage& image, std::string_view symbol, std::initializer_list<std::uint32_t> args,
                         BenchOptions options = {}, RunLimit limit = {});

// Runs the image from reset until `limit`.
RecordedRun run_from_reset(const ElfImage& image, RunLimit limit, BenchOptions options = {});

}  // namespace bench
