// Code copied to SRAM and run there. The core maps SRAM without execute
// permission until code is first fetched from a page of it (stores elsewhere
// then skip the emulator's search for translated code to drop): the copy must
// run all the same, and a rewritten instruction must run as rewritten.
#include <gtest/gtest.h>

#include <ostream>

#include "support/bench_names.hpp"

namespace bench {
namespace {

struct SramCase {
  const char* routine;
  std::uint32_t x;
  std::uint32_t result;
  const char* what;
};
void PrintTo(const SramCase& c, std::ostream* os) { *os << c.routine << "(" << c.x << ")"; }

class CodeInSram : public ::testing::TestWithParam<SramCase> {};

TEST_P(CodeInSram, RunsAsWritten) {
  const SramCase& c = GetParam();
  Bench bench(board::load_image(FIXTURE_DIR "/fixture_code_in_sram.elf"));
  const std::uint32_t args[] = {c.x};
  bench.start_call(c.routine, args);
  const RunResult result = bench.run({});
  ASSERT_EQ(result.reason, StopReason::returned) << result.detail;
  EXPECT_EQ(bench.reg(Reg::r0), c.result) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Routines, CodeInSram,
    ::testing::Values(SramCase{"run_in_sram", 5, 22, "x * 3 + 7 by the copy"},
                      SramCase{"run_in_sram", 1000, 3007, "x * 3 + 7 by the copy"},
                      SramCase{"run_rewritten_in_sram", 5, (22U << 16) | 32U,
                               "x * 3 + 7, then x * 5 + 7 once the copy's first instruction is rewritten"}),
    [](const auto& test) { return std::string(test.param.routine) + "_" + std::to_string(test.param.x); });

// The same routine run twice on one bench: the second call copies the
// template over the rewritten code, which must be translated afresh again.
TEST(CodeInSram, ACopyOverRewrittenCodeRunsAsCopied) {
  Bench bench(board::load_image(FIXTURE_DIR "/fixture_code_in_sram.elf"));
  const std::uint32_t rewritten[] = {2};
  bench.start_call("run_rewritten_in_sram", rewritten);
  ASSERT_EQ(bench.run({}).reason, StopReason::returned);
  EXPECT_EQ(bench.reg(Reg::r0), (13U << 16) | 17U);
  const std::uint32_t copied[] = {2};
  bench.start_call("run_in_sram", copied);
  ASSERT_EQ(bench.run({}).reason, StopReason::returned);
  EXPECT_EQ(bench.reg(Reg::r0), 13U) << "the template's movs r1, #3 again";
}

}  // namespace
}  // namespace bench
