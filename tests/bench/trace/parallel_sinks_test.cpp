// The batch pipeline and the sinks it feeds from threads of their own: what
// each consumer sees, which failure reaches the caller and when, and a run's
// calls delivered as the sinks would have had them directly.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "trace/batch_pipeline.hpp"
#include "trace/parallel_sinks.hpp"
#include "trace_test_support.hpp"

namespace bench {
namespace {

using Pipeline = BatchPipeline<int>;

// Each consumer appends what it is given; it throws at `fail_at`, if set.
struct Consumed {
  std::vector<int> items;
  int fail_at = -1;
  std::string name;
};

std::vector<Pipeline::Consumer> consumers_of(std::vector<Consumed>& sides) {
  std::vector<Pipeline::Consumer> consumers;
  for (Consumed& side : sides) {
    consumers.emplace_back([&side](const int& item) {
      if (item == side.fail_at) throw std::runtime_error(side.name + " failed at " + std::to_string(item));
      side.items.push_back(item);
    });
  }
  return consumers;
}

std::vector<int> counting(int count) {
  std::vector<int> items(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) items[static_cast<std::size_t>(i)] = i;
  return items;
}

TEST(BatchPipeline, EveryConsumerSeesEveryItemInOrderWhateverTheBatches) {
  for (const std::size_t batch : {1U, 3U, 10U, 64U}) {
    for (const std::size_t checks : {1U, 2U, 8U}) {
      SCOPED_TRACE("batch " + std::to_string(batch) + ", checks every " + std::to_string(checks));
      std::vector<Consumed> sides(3);
      Pipeline pipeline(batch, checks, consumers_of(sides));
      for (int i = 0; i < 100; ++i) pipeline.add(i);
      pipeline.finish();
      for (const Consumed& side : sides) EXPECT_EQ(side.items, counting(100));
    }
  }
}

// The failure raised is the one a loop over the consumers, item by item,
// would have met first, however the threads were scheduled.
TEST(BatchPipeline, RaisesTheFailureAtTheEarliestItemThenTheConsumerGivenFirst) {
  struct Case {
    int first_fails_at, second_fails_at;
    const char* raised;
  };
  for (const Case& c : std::array<Case, 4>{{
           {7, 4, "second failed at 4"},
           {4, 7, "first failed at 4"},
           {5, 5, "first failed at 5"},
           {-1, 9, "second failed at 9"},
       }}) {
    SCOPED_TRACE(c.raised);
    std::vector<Consumed> sides{{{}, c.first_fails_at, "first"}, {{}, c.second_fails_at, "second"}};
    Pipeline pipeline(4, 8, consumers_of(sides));
    try {
      for (int i = 0; i < 12; ++i) pipeline.add(i);
      pipeline.finish();
      ADD_FAILURE() << "no failure raised";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.raised);
    }
    // Once raised, every later call raises it again.
    EXPECT_THROW(pipeline.add(99), std::runtime_error);
    EXPECT_THROW(pipeline.finish(), std::runtime_error);
    // A consumer that threw took nothing after its failure.
    for (const Consumed& side : sides) {
      const int taken = side.fail_at < 0 ? 12 : side.fail_at;
      EXPECT_LE(side.items.size(), static_cast<std::size_t>(taken)) << side.name;
    }
  }
}

// The threads run at their own pace, but a failure reaches the caller at a
// fixed call: the add that completes the batches of one check.
TEST(BatchPipeline, AFailureIsRaisedByTheSameCallOnEveryRun) {
  constexpr std::size_t checks = 8;
  for (int run = 0; run < 20; ++run) {
    std::vector<Consumed> sides{{{}, -1, "keeps up"}, {{}, 0, "fails at once"}};
    Pipeline pipeline(1, checks, consumers_of(sides));
    int added = 0;
    try {
      for (; added < 100; ++added) pipeline.add(added);
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "fails at once failed at 0");
    }
    // Batches of one item: the check comes with the add of the last batch of the first round.
    ASSERT_EQ(added, static_cast<int>(checks) - 1) << "run " << run;
  }
}

TEST(BatchPipeline, AFailureInTheLastBatchIsRaisedByFinish) {
  std::vector<Consumed> sides{{{}, 2, "only"}};
  Pipeline pipeline(100, 8, consumers_of(sides));
  for (int i = 0; i < 5; ++i) EXPECT_NO_THROW(pipeline.add(i));
  EXPECT_THROW(pipeline.finish(), std::runtime_error);
  EXPECT_EQ(sides[0].items, counting(2));
}

TEST(BatchPipeline, DestroyedWithWorkPendingItStopsWithoutHanging) {
  std::vector<Consumed> sides(2);
  {
    Pipeline pipeline(2, 8, consumers_of(sides));
    for (int i = 0; i < 5; ++i) pipeline.add(i);
  }
  // The batches handed over were done; the item still filling was dropped.
  for (const Consumed& side : sides) EXPECT_EQ(side.items, counting(4));
}

// Writes each call as a line, copying what the call points at there and then.
class RecordingSink final : public TraceSink {
 public:
  void on_signal(SignalId signal, Picoseconds at, std::uint32_t level) override {
    add((signal == test::kPa6 ? "pa6 " : "gen ") + std::to_string(at) + " " + std::to_string(level));
  }
  void on_rom_call(const RomCallRecord& call) override {
    std::string line = "rom " + std::string(call.table) + "/" + std::string(call.operation) + " " +
                       std::to_string(call.slot) + " @" + std::to_string(call.at) + " c" + std::to_string(call.cycle);
    for (const std::uint32_t arg : call.args) line += " " + std::to_string(arg);
    if (call.result) line += " -> " + std::to_string(*call.result);
    add(line);
  }
  void on_tone(const ToneRecord& tone) override {
    add("tone " + std::to_string(tone.index) + " " + std::to_string(tone.periods));
  }
  void on_warning(Picoseconds at, std::string_view message) override {
    add("warn " + std::to_string(at) + " " + std::string(message));
  }
  void finish(const RunEnd& end) override {
    add("finish " + end.reason + " " + end.detail);
    if (fail_finish) throw std::runtime_error("cannot commit");
  }
  std::vector<std::string> lines;
  bool fail_finish = false;

 private:
  void add(std::string line) { lines.push_back(std::move(line)); }
};

// A run's calls, more than one batch of them; the ROM call's arguments and
// names live in buffers that are overwritten as soon as the call returns.
void play_run(TraceSink& sink) {
  std::array<std::uint32_t, 3> args{};
  std::string operation;
  for (std::uint32_t i = 0; i < 1500; ++i) {
    sink.on_signal(test::kPa6, i * 100ULL, (i % 2) != 0);
    if (i % 7 == 0) sink.on_signal(test::kGenerator, i * 100ULL, (i % 14) == 0);
    if (i % 5 == 0) {
      args = {i, i + 1, i * 3};
      operation = "Op" + std::to_string(i);
      const std::optional<std::uint32_t> result = (i % 10 == 0) ? std::optional<std::uint32_t>(i / 2) : std::nullopt;
      sink.on_rom_call({rom::RomOp{}, i, i * 100ULL, "pwm", i % 4, operation, args, result});
      args.fill(0xDEAD);
      operation = "overwritten";
    }
    if (i % 300 == 0) {
      ToneRecord tone;
      tone.index = i / 300 + 1;
      tone.periods = i;
      sink.on_tone(tone);
    }
    if (i == 777) {
      std::string message = "a warning";
      sink.on_warning(i * 100ULL, message);
      message = "overwritten";
    }
  }
  sink.finish(RunEnd{1500, 150000, "time-limit", "the end", std::nullopt});
}

TEST(ParallelSinks, EachSinkGetsTheCallsItWouldHaveHadDirectly) {
  RecordingSink direct;
  play_run(direct);

  RecordingSink first;
  RecordingSink second;
  ParallelSinks both({&first, &second});
  play_run(both);
  both.finish(RunEnd{1, 1, "again", "", std::nullopt});  // a second finish is not passed on

  ASSERT_GT(direct.lines.size(), ParallelSinks::batch_events);
  EXPECT_EQ(first.lines, direct.lines);
  EXPECT_EQ(second.lines, direct.lines);
}

TEST(ParallelSinks, ASinkThatFailsToFinishFailsTheFinish) {
  RecordingSink good;
  RecordingSink failing;
  failing.fail_finish = true;
  ParallelSinks both({&good, &failing});
  both.on_signal(test::kPa6, 5, true);
  try {
    both.finish(RunEnd{1, 10, "halted", "", std::nullopt});
    ADD_FAILURE() << "the failure was not raised";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "cannot commit");
  }
  EXPECT_EQ(good.lines, (std::vector<std::string>{"pa6 5 1", "finish halted "}));
}

}  // namespace
}  // namespace bench
