#include "engine/routine_call.hpp"

#include <vector>

#include "trace/tone_analyzer.hpp"

namespace bench {
namespace {

RecordedRun run_recorded(Bench& bench, const RunLimit& limit) {
  RecordedRun run;
  ToneAnalyzer tones([&run](const ToneRecord& tone) { run.record.on_tone(tone); });
  bench.add_sink(tones);
  bench.add_sink(run.record);
  run.result = bench.run(limit);
  bench.finish(run.result);
  run.r0 = bench.reg(UC_ARM_REG_R0);
  return run;
}

}  // namespace

RecordedRun call_routine(const ElfImage& image, std::string_view symbol, std::initializer_list<std::uint32_t> args,
                         BenchOptions options, RunLimit limit) {
  Bench bench(image, std::move(options));
  bench.preset_brought_up();
  const std::vector<std::uint32_t> values(args);
  bench.start_call(symbol, values);
  return run_recorded(bench, limit);
}

RecordedRun run_from_reset(const ElfImage& image, RunLimit limit, BenchOptions options) {
  Bench bench(image, std::move(options));
  bench.start_from_reset();
  return run_recorded(bench, limit);
}

}  // namespace bench
