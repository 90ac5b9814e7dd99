// The trace bus: tones an analyser derives from the pin reach every sink, and repeated
// warnings are counted instead of passed on without limit.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/trace_bus.hpp"
#include "trace/tone_analyzer.hpp"
#include "support/bench_names.hpp"

namespace bench {
namespace {

// Keeps every warning it hears, however many.
struct AllWarnings final : TraceSink {
  void on_warning(Picoseconds /*at*/, std::string_view message) override { warnings.emplace_back(message); }
  std::vector<std::string> warnings;
};

TEST(TraceBus, RepeatedWarningsAreCountedPerKind) {
  TraceBus bus;
  AllWarnings sink;
  bus.attach(sink);
  for (int i = 0; i < 1000; ++i) bus.on_warning(0, "PWMGenPeriodSet: period " + std::to_string(70000 + i));
  bus.on_warning(5, "HardFault taken at main: BusFault");
  bus.finish(RunEnd{0, 10, "time-limit", ""});
  ASSERT_EQ(sink.warnings.size(), TraceBus::kWarningsShownPerKind + 2);
  EXPECT_EQ(sink.warnings.front(), "PWMGenPeriodSet: period 70000");
  EXPECT_EQ(sink.warnings[TraceBus::kWarningsShownPerKind], "HardFault taken at main: BusFault");
  EXPECT_EQ(sink.warnings.back(), "PWMGenPeriodSet: 990 more warnings of this kind were not reported one by one");
}

TEST(TraceBus, ManyKindsShareOneCountPastTheLimit) {
  TraceBus bus;
  AllWarnings sink;
  bus.attach(sink);
  for (int i = 0; i < 10'000; ++i) bus.on_warning(0, "kind " + std::to_string(i) + ": text");
  bus.finish(RunEnd{0, 10, "time-limit", ""});
  const std::size_t shown = TraceBus::kWarningKinds + TraceBus::kWarningsShownPerKind;
  ASSERT_EQ(sink.warnings.size(), shown + 1);
  EXPECT_NE(sink.warnings.back().find("other warnings: "), std::string::npos) << sink.warnings.back();
}

TEST(TraceBus, TonesFoundInTheEdgesReachEverySink) {
  TraceBus bus;
  constexpr SignalId kPin = 0;
  ToneAnalyzer tones(kPin, [&bus](const ToneRecord& tone) { bus.on_tone(tone); }, 1'000'000'000'000);
  bus.attach_analyser(tones);
  RecordingSink first;
  RecordingSink second;
  bus.attach(first);
  bus.attach(second);
  constexpr Picoseconds kPeriod = 1'000'000'000;  // 1 kHz
  for (Picoseconds t = 0; t < 100 * kPeriod; t += kPeriod) {
    bus.on_signal(kPin, t, true);
    bus.on_signal(kPin, t + kPeriod / 10, false);
  }
  bus.finish(RunEnd{0, 200 * kPeriod, "time-limit", ""});
  ASSERT_EQ(first.tones.size(), 1U);
  ASSERT_EQ(second.tones.size(), 1U);
  EXPECT_NEAR(first.tones[0].frequency_hz, 1000.0, 1e-9);
}

}  // namespace
}  // namespace bench
