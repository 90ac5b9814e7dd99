#pragma once
// The run as the command makes it when someone may be watching or listening:
// in slices of device time, with the progress line, the live player and
// Ctrl-C looked at between slices. Without any of them the run is one call,
// as before.

#include "cli/progress_line.hpp"
#include "engine/bench.hpp"
#include "harness/tune_passes.hpp"
#include "play/interrupt_watch.hpp"
#include "play/live_player.hpp"

namespace bench::cli {

using engine::Bench;
using engine::RunLimit;
using engine::RunResult;

struct Watchers {
  ProgressLine* progress = nullptr;
  play::LivePlayer* player = nullptr;
  play::InterruptWatch* interrupt = nullptr;
  const harness::TunePasses* passes = nullptr;  // for the progress line's count
};

struct WatchedRun {
  RunResult result;
  bool interrupted = false;  // Ctrl-C ended it; result.detail says so
  bool sound_lost = false;   // the sound server went away; result.detail says so
};

// Slices short enough for Ctrl-C and the sound to be looked at several times
// a second when the run keeps pace with the device (playing), and long enough
// to cost nothing when it runs a thousand times faster (the progress line alone).
constexpr Picoseconds playing_slice_ps = 50'000'000'000;      // 50 ms
constexpr Picoseconds watching_slice_ps = kPsPerSecond;

WatchedRun run_watched(Bench& bench, const RunLimit& limit, const Watchers& watchers);

}  // namespace bench::cli
