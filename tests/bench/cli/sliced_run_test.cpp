// A run cut into slices is the same run: every edge, ROM call, warning and
// the end are what one call gives, for every kind of ending.
#include "cli/sliced_run.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/options.hpp"
#include "harness/recording_sink.hpp"
#include "harness/routine_call.hpp"
#include "harness/tune_passes.hpp"

namespace bench::cli {
namespace {

using engine::BenchOptions;
using harness::RecordedLevel;
using harness::RecordingSink;
using harness::TuneLimit;
using harness::TunePasses;
using loader::ElfImage;

constexpr Picoseconds ps_per_ms = 1'000'000'000;

struct Case {
  const char* name;
  TuneLimit limit;
  std::vector<std::string> pends;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct Recorded {
  RecordingSink sink;
  RunResult result;
  std::uint32_t passes_completed = 0;
  std::size_t slices = 0;
};

void run(Recorded& out, const Case& c, Picoseconds slice_ps) {
  BenchOptions options;
  for (const std::string& pend : c.pends) options.pends.push_back(parse_pend(pend));
  Bench bench(board::load_image(FIRMWARE_ELF), options);
  out.sink.name_signals(bench.signals());
  bench.add_sink(out.sink);
  const TunePasses passes(bench, c.limit.passes);
  bench.start_from_reset();
  const RunLimit limit{c.limit.time, c.limit.until_symbol};
  if (slice_ps == 0) {
    out.result = bench.run(limit);
  } else {
    out.result = run_in_slices(bench, limit, slice_ps, [&](const RunResult&) {
                   ++out.slices;
                   return true;
                 }).result;
  }
  out.passes_completed = passes.completed(out.result);
  bench.finish(out.result);
}

class SlicedRun : public ::testing::TestWithParam<std::tuple<Case, Picoseconds>> {};

TEST_P(SlicedRun, IsTheRunOfOneCall) {
  const auto& [c, slice_ps] = GetParam();
  Recorded whole;
  run(whole, c, 0);
  Recorded sliced;
  run(sliced, c, slice_ps);
  EXPECT_GT(sliced.slices, 2U) << "the run was cut";
  EXPECT_EQ(sliced.result.reason, whole.result.reason);
  EXPECT_EQ(sliced.result.detail, whole.result.detail);
  EXPECT_EQ(sliced.result.cycles, whole.result.cycles);
  EXPECT_EQ(sliced.result.at, whole.result.at);
  EXPECT_EQ(sliced.result.word, whole.result.word);
  EXPECT_EQ(sliced.passes_completed, whole.passes_completed);
  const std::vector<RecordedLevel> sliced_pa6 = sliced.sink.signal("pa6");
  const std::vector<RecordedLevel> whole_pa6 = whole.sink.signal("pa6");
  ASSERT_EQ(sliced_pa6.size(), whole_pa6.size());
  for (std::size_t i = 0; i < whole_pa6.size(); ++i) {
    ASSERT_EQ(sliced_pa6[i].at, whole_pa6[i].at) << "edge " << i;
    ASSERT_EQ(sliced_pa6[i].level, whole_pa6[i].level) << "edge " << i;
  }
  ASSERT_EQ(sliced.sink.rom_calls.size(), whole.sink.rom_calls.size());
  for (std::size_t i = 0; i < whole.sink.rom_calls.size(); ++i) {
    EXPECT_EQ(sliced.sink.rom_calls[i].cycle, whole.sink.rom_calls[i].cycle) << "call " << i;
    EXPECT_EQ(sliced.sink.rom_calls[i].operation, whole.sink.rom_calls[i].operation) << "call " << i;
    EXPECT_EQ(sliced.sink.rom_calls[i].args, whole.sink.rom_calls[i].args) << "call " << i;
  }
  EXPECT_EQ(sliced.sink.signal("pwm1_gen1_running").size(), whole.sink.signal("pwm1_gen1_running").size());
  EXPECT_EQ(sliced.sink.warnings, whole.sink.warnings);
  ASSERT_TRUE(sliced.sink.end && whole.sink.end);
  EXPECT_EQ(sliced.sink.end->reason, whole.sink.end->reason);
  EXPECT_EQ(sliced.sink.end->at, whole.sink.end->at);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, SlicedRun,
    ::testing::Combine(
        ::testing::Values(Case{"passes", TuneLimit{.passes = 2}, {}},
                          Case{"time_inside_a_delay", TuneLimit{.time = 6'200 * ps_per_ms}, {}},
                          Case{"halted_by_nmi", TuneLimit{.passes = 2}, {"nmi@3.5s"}},
                          Case{"pend_inside_a_slice", TuneLimit{.time = 5'000 * ps_per_ms}, {"pendsv@3.3s"}}),
        ::testing::Values(Picoseconds{50 * ps_per_ms}, Picoseconds{7 * ps_per_ms + 3}, Picoseconds{1'000 * ps_per_ms})),
    [](const auto& test) {
      return std::string(std::get<0>(test.param).name) + "_" + std::to_string(std::get<1>(test.param) / 1'000'000) +
             "us";
    });

TEST(SlicedRunTest, StopsBetweenSlicesWhenAsked) {
  Bench bench(board::load_image(FIRMWARE_ELF));
  const TunePasses passes(bench, 2);
  bench.start_from_reset();
  std::size_t slices = 0;
  const SlicedRunResult result =
      run_in_slices(bench, RunLimit{}, 100 * ps_per_ms, [&](const RunResult&) { return ++slices < 5; });
  EXPECT_TRUE(result.stopped_between_slices);
  EXPECT_EQ(result.result.reason, StopReason::time_limit);
  // The first cycle at or after 500 ms: reset to SysCtlClockSet is 35 cycles at
  // 16 MHz (b.w 2, ldr 2, mov 1, ldr 2, ldr 2, orr 1, str 1, dsb 1, isb 3, bl 2,
  // movs 1, bx lr 3, movs 1, bl 2, mov.w 1, push 3, ldr 2, ldr 1, ldr 1, blx 3),
  // 2187.5 ns; from there 25 ns cycles: 2187.5 + 25 * ceil((500 ms - 2187.5 ns) / 25 ns).
  EXPECT_EQ(result.result.at, Picoseconds{2'187'500} + Picoseconds{25'000} * 19'999'913);
}

}  // namespace
}  // namespace bench::cli
