// The stack the product really uses on the bench against the bound the build
// computed: the deepest point of each run, exception frames included, must
// stay within the static worst case, and matches what the frames add up to.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support/bench_names.hpp"

namespace bench::firmware {
namespace {

constexpr Picoseconds kSecond = 1'000'000'000'000;

// "stack: worst case 256 of 512 bytes", the first line of the build's report.
std::uint32_t static_bound_bytes() {
  std::ifstream in(STACK_REPORT);
  std::string first;
  std::getline(in, first);
  std::smatch match;
  const std::regex verdict(R"(^stack: worst case (\d+) of (\d+) bytes$)");
  if (!std::regex_match(first, match, verdict)) throw std::runtime_error(std::string("no bound in ") + STACK_REPORT);
  return static_cast<std::uint32_t>(std::stoul(match[1].str()));
}

struct DepthCase {
  const char* name;
  std::vector<PendRequest> pends;
  Picoseconds run_for;
  std::uint32_t depth_bytes;  // by hand, see the table
};
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class MeasuredStack : public ::testing::TestWithParam<DepthCase> {};

TEST_P(MeasuredStack, StaysWithinTheStaticBound) {
  const DepthCase& c = GetParam();
  BenchOptions options;
  options.pends = c.pends;
  Bench bench(board::load_image(FIRMWARE_ELF), options);
  bench.start_from_reset();
  RunResult result = bench.run({.time = c.run_for});
  // An end state stops the run at once; going on lets the next pend come.
  for (std::size_t i = 0; i < c.pends.size() && result.reason == StopReason::halted; ++i) {
    result = bench.run({.time = c.run_for});
  }
  const auto mark = bench.stack_high_water();
  ASSERT_TRUE(mark.has_value());
  EXPECT_EQ(mark->depth_bytes, c.depth_bytes) << result.detail;
  EXPECT_EQ(mark->lowest_sp, 0x20000200U - c.depth_bytes);
  EXPECT_LE(mark->depth_bytes, static_bound_bytes());
}

INSTANTIATE_TEST_SUITE_P(Product, MeasuredStack,
                         ::testing::Values(
                             // main 8 + Melody 8 + a note routine 0 (it branches to playSound) +
                             // playSound 32 + __aeabi_ddiv's push of four registers 16.
                             DepthCase{"two_passes", {}, 11 * kSecond, 64},
                             // In the first tone's delay playSound's frame is 48 bytes deep; the
                             // FPU has been used, so the NMI's frame is 26 words (SP already 8-aligned).
                             DepthCase{
                                 "nmi_in_a_tone", {{core::exception::kNmi, 3'200'000'000'000}}, 4 * kSecond, 48 + 104},
                             // SysTick in the first start-up delay (main's 8; no FPU use yet: an
                             // 8-word frame), then an NMI on top of its handler: another 8 words.
                             DepthCase{"nmi_on_systick_handler",
                                       {{core::exception::kSysTick, kSecond}, {core::exception::kNmi, 2 * kSecond}},
                                       3 * kSecond,
                                       8 + 32 + 32}),
                         [](const auto& test) { return std::string(test.param.name); });

// The record behind the mark and the coverage: each entry of a block counts.
TEST(ExecutionRecord, CountsEveryEntryOfABlock) {
  Bench bench(board::load_image(FIRMWARE_ELF));
  harness::preset_brought_up(bench);
  const std::uint32_t play_sound = bench.image().find_symbol("playSound")->value & ~1U;
  const std::uint32_t args[] = {523, 1};
  for (int call = 0; call < 2; ++call) {
    bench.start_call("playSound", args);
    ASSERT_EQ(bench.run({}).reason, StopReason::returned);
  }
  const std::vector<coverage::ExecutedRange> ranges = bench.execution().ranges();
  const auto first = std::find_if(ranges.begin(), ranges.end(),
                                  [&](const coverage::ExecutedRange& r) { return r.begin == play_sound; });
  ASSERT_NE(first, ranges.end()) << "playSound's first block was not recorded";
  EXPECT_EQ(first->count, 2U);
  EXPECT_GT(first->end, first->begin);
  EXPECT_TRUE(
      std::is_sorted(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.begin < b.begin; }));
  // Called on the empty stack: playSound's own frame and a libgcc routine's.
  ASSERT_TRUE(bench.stack_high_water().has_value());
  EXPECT_EQ(bench.stack_high_water()->depth_bytes, 32U + 16U);
}

}  // namespace
}  // namespace bench::firmware
