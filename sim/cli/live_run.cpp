#include "cli/live_run.hpp"

#include "cli/sliced_run.hpp"
#include "trace/text_format.hpp"

namespace bench::cli {

WatchedRun run_watched(Bench& bench, const RunLimit& limit, const Watchers& watchers) {
  WatchedRun watched;
  if (watchers.progress == nullptr && watchers.player == nullptr && watchers.interrupt == nullptr) {
    watched.result = bench.run(limit);
    return watched;
  }
  const Picoseconds slice_ps = watchers.player != nullptr ? playing_slice_ps : watching_slice_ps;
  const SlicedRunResult sliced = run_in_slices(bench, limit, slice_ps, [&](const RunResult& so_far) {
    if (watchers.player != nullptr) watchers.player->advance_to(so_far.at);
    if (watchers.progress != nullptr) {
      const std::uint32_t passes_done = watchers.passes != nullptr ? watchers.passes->completed(so_far) : 0;
      watchers.progress->update(so_far.at, passes_done, ProgressLine::Clock::now());
    }
    const bool interrupted = (watchers.interrupt != nullptr && watchers.interrupt->interrupted()) ||
                             (watchers.player != nullptr && (watchers.player->stopped() || watchers.player->lost()));
    return !interrupted;
  });
  watched.result = sliced.result;
  if (sliced.stopped_between_slices && watchers.player != nullptr && watchers.player->lost()) {
    // The run ends there, as an error, and its outputs are kept.
    watched.sound_lost = true;
    watched.result.reason = engine::StopReason::error;
    watched.result.word = "sound-server-lost";
    std::string detail = *watchers.player->lost() + " at ";
    append_time(detail, sliced.result.at, 1'000'000'000'000, 6);
    detail += " s of device time";
    watched.result.detail = detail;
  } else if (sliced.stopped_between_slices) {
    watched.interrupted = true;
    watched.result.reason = engine::StopReason::requested;
    watched.result.word = "interrupted";
    std::string detail = "interrupted by Ctrl-C at ";
    append_time(detail, sliced.result.at, kPsPerSecond, 6);
    detail += " s of device time";
    watched.result.detail = detail;
  }
  if (watchers.progress != nullptr) watchers.progress->clear();
  return watched;
}

}  // namespace bench::cli
