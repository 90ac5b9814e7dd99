#include "harness/routine_call.hpp"

#include <vector>

#include "harness/coverage_output.hpp"
#include "harness/firmware_profile.hpp"
#include "harness/tone_analysis.hpp"
#include "harness/tune_passes.hpp"

namespace bench::harness {
namespace {

RecordedRun run_recorded(engine::Bench& bench, const TuneLimit& limit) {
  RecordedRun run;
  run.record.name_signals(bench.signals());
  bench.add_sink(run.record);
  const FirmwareProfile& profile = profile_for(bench.image());
  const ToneAnalysis tones(bench, profile);
  const TunePasses passes(bench, limit.passes, profile);
  run.result = bench.run(engine::RunLimit{limit.time, limit.until_symbol});
  run.passes_completed = passes.completed(run.result);
  bench.finish(run.result);
  write_coverage(bench);
  run.r0 = bench.reg(core::Reg::r0);
  return run;
}

}  // namespace

RecordedRun call_routine(const ElfImage& image, std::string_view symbol, std::initializer_list<std::uint32_t> args,
                         BenchOptions options, const TuneLimit& limit) {
  engine::Bench bench(image, std::move(options));
  // The image's own bring-up when its profile knows one, the melody player's otherwise.
  const FirmwareProfile& profile = profile_for(image);
  (profile.bring_up != nullptr ? profile.bring_up : melody_player_profile().bring_up)(bench);
  const std::vector<std::uint32_t> values(args);
  bench.start_call(symbol, values);
  return run_recorded(bench, limit);
}

RecordedRun run_from_reset(const ElfImage& image, const TuneLimit& limit, BenchOptions options) {
  engine::Bench bench(image, std::move(options));
  bench.start_from_reset();
  return run_recorded(bench, limit);
}

}  // namespace bench::harness
