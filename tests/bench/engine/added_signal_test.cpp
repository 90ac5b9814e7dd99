// A pin added to the board the way a new model adds one: PF1 declared in the
// board's signal table and driven by a tiny model (it goes high when the
// firmware enters add_one), with no writer touched. The record and the VCD
// show it beside the product's two signals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/bench_names.hpp"
#include "trace/vcd_writer.hpp"

namespace bench {
namespace {

TEST(AddedSignal, Pf1DeclaredAndDrivenReachesTheRecordAndTheVcd) {
  Bench bench(board::load_image(FIXTURE_DIR "/fixture_faults.elf"));
  const SignalId pf1 = bench.board().signals().declare({.name = "pf1", .scope = "tm4c123"});
  const std::uint32_t add_one = bench.image().find_symbol("add_one")->value;
  std::optional<Cycles> entered;
  bench.watch(add_one, [&]() -> std::optional<WatchStop> {
    entered = bench.cycles();
    bench.board().drive(pf1, bench.cycles(), 1);
    return std::nullopt;
  });

  const std::filesystem::path vcd_path =
      std::filesystem::path(testing::TempDir()) / ("added_signal_" + std::to_string(::getpid()) + ".vcd");
  RecordingSink record(bench.signals());
  VcdWriter vcd(vcd_path, bench.signals());
  bench.add_sink(record);
  bench.add_sink(vcd);
  const std::uint32_t args[] = {41};
  bench.start_call("add_one", args);
  const RunResult result = bench.run({});
  ASSERT_EQ(result.reason, StopReason::returned) << result.detail;
  bench.finish(result);

  ASSERT_TRUE(entered.has_value());
  const std::vector<RecordedLevel> changes = record.signal("pf1");
  ASSERT_EQ(changes.size(), 1U);
  EXPECT_EQ(changes[0].at, bench.models().clock.to_ps(*entered));
  EXPECT_EQ(changes[0].level, 1U);

  std::ifstream in(vcd_path);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::filesystem::remove(vcd_path);
  EXPECT_NE(text.find("$var wire 1 # pf1 $end"), std::string::npos) << text;
  EXPECT_NE(text.find("\n1#\n"), std::string::npos) << "PF1's rise: " << text;
}

}  // namespace
}  // namespace bench
