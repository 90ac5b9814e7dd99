#include "trace/tone_analyzer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "trace_test_support.hpp"

namespace bench::test {
namespace {

constexpr std::uint32_t pwm1_base = 0x40029000;
constexpr std::uint32_t pwm_gen_1 = 0x80;
constexpr std::uint32_t pwm_out_2 = 0x82;

struct ScaleNote {
  std::uint32_t hz;
  Picoseconds length_ps;
};

constexpr std::array<ScaleNote, 7> scale = {{{523, 300 * ps_per_ms},
                                             {587, 300 * ps_per_ms},
                                             {659, 300 * ps_per_ms},
                                             {698, 300 * ps_per_ms},
                                             {784, 300 * ps_per_ms},
                                             {880, 300 * ps_per_ms},
                                             {988, 600 * ps_per_ms}}};

constexpr Picoseconds note_gap_ps = 30 * ps_per_us;
constexpr Picoseconds first_note_ps = 3 * ps_per_s;
constexpr Picoseconds pass_pause_ps = 1'500 * ps_per_ms;

// The analyser recognises calls by their identity; the name is only for people.
void call(TraceSink& sink, Picoseconds at, rom::RomOp operation, std::vector<std::uint32_t> args) {
  RomCallRecord record{operation, at / 25'000, at, "pwm", 0, "", args, std::nullopt};
  sink.on_rom_call(record);
}

// Programs the generator as the firmware does just before a tone.
void program(TraceSink& sink, Picoseconds at, std::uint32_t period_ticks, std::uint32_t pulse_ticks) {
  call(sink, at, rom::RomOp::PWMGenPeriodSet, {pwm1_base, pwm_gen_1, period_ticks});
  call(sink, at + 1'000, rom::RomOp::PWMPulseWidthSet, {pwm1_base, pwm_out_2, pulse_ticks});
  call(sink, at + 2'000, rom::RomOp::PWMGenEnable, {pwm1_base, pwm_gen_1});
}

class ToneAnalyzerTest : public testing::Test {
 protected:
  ToneAnalyzer make(Picoseconds pass_gap = ps_per_s) {
    return ToneAnalyzer(kPa6, [this](const ToneRecord& tone) { tones.push_back(tone); }, pass_gap);
  }
  static RunEnd end_at(Picoseconds at) { return RunEnd{at / 25'000, at, "time-limit", "test"}; }

  std::vector<ToneRecord> tones;
};

TEST_F(ToneAnalyzerTest, TwoPassesOfTheScaleGiveFourteenTones) {
  ToneAnalyzer analyzer = make();
  std::vector<Burst> bursts;
  Picoseconds at = first_note_ps;
  for (int pass = 0; pass < 2; ++pass) {
    for (const ScaleNote& note : scale) {
      const Burst burst = note_burst(at, note.hz, note.length_ps);
      const auto period_ticks = static_cast<std::uint32_t>(burst.period_ps / ps_per_tick);
      program(analyzer, at - 20 * ps_per_us, period_ticks, period_ticks / 10);
      play(analyzer, burst);
      call(analyzer, burst.stop(), rom::RomOp::PWMGenDisable, {pwm1_base, pwm_gen_1});
      bursts.push_back(burst);
      at = burst.stop() + note_gap_ps;
    }
    at += pass_pause_ps - note_gap_ps;
  }
  analyzer.finish(end_at(at));

  ASSERT_EQ(tones.size(), 14u);
  EXPECT_EQ(analyzer.tones_reported(), 14u);
  EXPECT_EQ(analyzer.passes_started(), 2u);
  for (std::size_t i = 0; i < tones.size(); ++i) {
    SCOPED_TRACE("tone " + std::to_string(i + 1));
    const ToneRecord& tone = tones[i];
    const Burst& burst = bursts[i];
    const bool first_of_pass = i % scale.size() == 0;
    EXPECT_EQ(tone.index, i + 1);
    EXPECT_EQ(tone.pass, i < scale.size() ? 1u : 2u);
    EXPECT_EQ(tone.starts_pass, first_of_pass);
    EXPECT_EQ(tone.start, burst.start);
    EXPECT_EQ(tone.end, burst.stop());
    EXPECT_EQ(tone.periods, burst.periods);
    const Picoseconds expected_silence = i == 0 ? first_note_ps : first_of_pass ? pass_pause_ps : note_gap_ps;
    EXPECT_EQ(tone.silence_before, expected_silence);
    EXPECT_NEAR(tone.frequency_hz, 1e12 / static_cast<double>(burst.period_ps), 0.01);
    EXPECT_NEAR(tone.period_ps, static_cast<double>(burst.period_ps), 1e-3);
    EXPECT_NEAR(tone.high_ps, static_cast<double>(burst.high_ps), 1e-3);
    EXPECT_NEAR(tone.duty, static_cast<double>(burst.high_ps) / static_cast<double>(burst.period_ps), 1e-12);
    const auto period_ticks = static_cast<std::uint32_t>(burst.period_ps / ps_per_tick);
    EXPECT_EQ(tone.set_period, period_ticks);
    EXPECT_EQ(tone.set_pulse_width, period_ticks / 10);
    // Within 0.15 Hz above the note, as the firmware's period rule promises.
    const double note_hz = scale[i % scale.size()].hz;
    EXPECT_GT(tone.frequency_hz, note_hz);
    EXPECT_LT(tone.frequency_hz, note_hz + 0.15);
  }
}

// What follows a first burst of 100 periods of 2 ms decides whether the
// analyser sees one tone or two, and one pass or two.
struct Boundary {
  std::string name;
  std::int64_t period_change_ps;  // of the second burst
  Picoseconds gap_ps;             // from the end of the first burst
  std::size_t tones;
  std::uint32_t passes;
};

void PrintTo(const Boundary& c, std::ostream* out) { *out << c.name; }

class ToneBoundaryTest : public ToneAnalyzerTest, public testing::WithParamInterface<Boundary> {};

TEST_P(ToneBoundaryTest, SplitsOrMergesAsTheIntervalsSay) {
  const Boundary& c = GetParam();
  constexpr Picoseconds period_ps = 2 * ps_per_ms;
  ToneAnalyzer analyzer = make(ps_per_s);
  const Burst first{ps_per_ms, period_ps, period_ps / 10, 100};
  const auto second_period = static_cast<Picoseconds>(static_cast<std::int64_t>(period_ps) + c.period_change_ps);
  const Burst second{first.stop() + c.gap_ps, second_period, second_period / 10, 100};
  play(analyzer, first);
  play(analyzer, second);
  analyzer.finish(end_at(second.stop() + ps_per_s));

  ASSERT_EQ(tones.size(), c.tones);
  EXPECT_EQ(analyzer.passes_started(), c.passes);
  EXPECT_EQ(tones.back().pass, c.passes);
  if (c.tones == 2) {
    EXPECT_NEAR(tones[0].frequency_hz, 1e12 / static_cast<double>(period_ps), 0.01);
    EXPECT_NEAR(tones[1].frequency_hz, 1e12 / static_cast<double>(second_period), 0.01);
    EXPECT_EQ(tones[1].end, second.stop());
  } else {
    EXPECT_EQ(tones[0].periods, 200u);
  }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, ToneBoundaryTest,
                         testing::Values(Boundary{"same_period_no_gap", 0, 0, 1, 1},
                                         Boundary{"period_up_0_4_percent", 8'000'000, 0, 1, 1},
                                         Boundary{"period_up_0_6_percent", 12'000'000, 0, 2, 1},
                                         Boundary{"period_down_0_6_percent", -12'000'000, 0, 2, 1},
                                         Boundary{"same_period_30_us_gap", 0, 30 * ps_per_us, 2, 1},
                                         Boundary{"same_period_half_second_gap", 0, ps_per_s / 2, 2, 1},
                                         Boundary{"gap_just_under_pass_gap", 0, ps_per_s - 1, 2, 1},
                                         Boundary{"gap_equal_to_pass_gap", 0, ps_per_s, 2, 2},
                                         Boundary{"gap_of_1_5_s", 0, 1'500 * ps_per_ms, 2, 2}),
                         [](const testing::TestParamInfo<Boundary>& param_info) { return param_info.param.name; });

TEST_F(ToneAnalyzerTest, LoneRisingEdgeEndsAtItsFallingEdge) {
  ToneAnalyzer analyzer = make();
  analyzer.on_signal(test::kPa6, ps_per_ms, true);
  analyzer.on_signal(test::kPa6, ps_per_ms + 100 * ps_per_us, false);
  // Longer than any period the analyser accepts, so it is a gap.
  const Burst burst{ps_per_ms + ToneAnalyzer::max_period_ps + 1, ps_per_ms, ps_per_ms / 10, 20};
  play(analyzer, burst);
  analyzer.finish(end_at(ps_per_s));

  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[0].periods, 1u);
  EXPECT_EQ(tones[0].start, ps_per_ms);
  EXPECT_EQ(tones[0].end, ps_per_ms + 100 * ps_per_us);
  EXPECT_DOUBLE_EQ(tones[0].high_ps, 100.0 * ps_per_us);
  EXPECT_EQ(tones[0].period_ps, 0.0);
  EXPECT_EQ(tones[0].frequency_hz, 0.0);
  EXPECT_EQ(tones[0].duty, 0.0);
  EXPECT_EQ(tones[1].periods, 20u);
  EXPECT_EQ(tones[1].silence_before, burst.start - tones[0].end);
}

TEST_F(ToneAnalyzerTest, LoneRisingEdgeWithinOnePeriodJoinsTheBurst) {
  ToneAnalyzer analyzer = make();
  analyzer.on_signal(test::kPa6, 0, true);
  analyzer.on_signal(test::kPa6, 100 * ps_per_us, false);
  play(analyzer, Burst{ps_per_ms, ps_per_ms, ps_per_ms / 10, 20});
  analyzer.finish(end_at(ps_per_s));

  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0].periods, 21u);
  EXPECT_EQ(tones[0].start, 0u);
}

TEST_F(ToneAnalyzerTest, ToneIsReportedOnlyOnceItHasEnded) {
  ToneAnalyzer analyzer = make();
  const Burst first{ps_per_ms, ps_per_ms, ps_per_ms / 10, 10};
  play(analyzer, first);
  EXPECT_TRUE(tones.empty());
  analyzer.on_signal(test::kPa6, first.stop() + 30 * ps_per_us, true);  // the next tone begins
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0].end, first.stop());

  // The run stops halfway through the second tone's first period.
  const Picoseconds end = first.stop() + 30 * ps_per_us + ps_per_ms / 2;
  analyzer.finish(end_at(end));
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[1].end, end);
  EXPECT_EQ(analyzer.tones_reported(), 2u);
}

TEST_F(ToneAnalyzerTest, RunEndCutsTheLastPeriodShort) {
  ToneAnalyzer analyzer = make();
  const Burst burst{ps_per_ms, ps_per_ms, ps_per_ms / 10, 10};
  play(analyzer, burst);
  const Picoseconds end = burst.stop() - ps_per_ms / 2;
  analyzer.finish(end_at(end));
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0].end, end);
  EXPECT_EQ(tones[0].periods, 10u);
}

struct DutyCase {
  Picoseconds high_ps;
  double duty;
};

void PrintTo(const DutyCase& c, std::ostream* out) { *out << c.high_ps << " ps high"; }

class ToneDutyTest : public ToneAnalyzerTest, public testing::WithParamInterface<DutyCase> {};

TEST_P(ToneDutyTest, MeasuresTheHighTime) {
  ToneAnalyzer analyzer = make();
  const Burst burst{ps_per_ms, 2 * ps_per_ms, GetParam().high_ps, 50};
  play(analyzer, burst);
  analyzer.finish(end_at(ps_per_s));
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_NEAR(tones[0].duty, GetParam().duty, 1e-12);
  EXPECT_NEAR(tones[0].high_ps, static_cast<double>(GetParam().high_ps), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Duties, ToneDutyTest,
                         testing::Values(DutyCase{200 * ps_per_us, 0.1}, DutyCase{400 * ps_per_us, 0.2},
                                         DutyCase{ps_per_ms, 0.5}, DutyCase{1'900 * ps_per_us, 0.95}));

struct LastHighCase {
  const char* name;
  Picoseconds last_high_ps;  // how long the pin stays high after the last rise
};
void PrintTo(const LastHighCase& c, std::ostream* os) { *os << c.name; }

class ToneLastHighTest : public ToneAnalyzerTest, public testing::WithParamInterface<LastHighCase> {};

// The generator's stop can cut the last high time short or, if the pin stays
// high, stretch it; either way it says nothing about the tone's duty.
TEST_P(ToneLastHighTest, IsNotCounted) {
  ToneAnalyzer analyzer = make();
  const Burst burst{ps_per_ms, 2 * ps_per_ms, 200 * ps_per_us, 9};
  play(analyzer, burst);
  const Picoseconds last_rise = burst.stop();
  analyzer.on_signal(test::kPa6, last_rise, true);
  analyzer.on_signal(test::kPa6, last_rise + GetParam().last_high_ps, false);
  analyzer.finish(end_at(ps_per_s));

  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0].periods, 10u);
  EXPECT_EQ(tones[0].end, last_rise + burst.period_ps);
  EXPECT_NEAR(tones[0].high_ps, 200.0 * ps_per_us, 1e-6);
  EXPECT_NEAR(tones[0].duty, 0.1, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(LastHigh, ToneLastHighTest,
                         testing::Values(LastHighCase{"stretched", 5 * ps_per_ms},
                                         LastHighCase{"cut_short", 50 * ps_per_us}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ToneAnalyzerTest, SettingsLatchedAtGeneratorEnableLabelTheNextTone) {
  ToneAnalyzer analyzer = make();
  // No ROM call before the first tone: nothing to label it with.
  const Burst plain{ps_per_ms, ps_per_ms, ps_per_ms / 10, 10};
  play(analyzer, plain);

  const Picoseconds second_start = plain.stop() + 30 * ps_per_us;
  program(analyzer, plain.stop() + 5 * ps_per_us, 19119, 1911);
  // A period set after the enable belongs to a later start, not this one.
  call(analyzer, plain.stop() + 10 * ps_per_us, rom::RomOp::PWMGenPeriodSet, {pwm1_base, pwm_gen_1, 17034});
  const Burst second{second_start, 1'911'900'000, 191'100'000, 10};
  play(analyzer, second);

  const Picoseconds third_start = second.stop() + 30 * ps_per_us;
  call(analyzer, second.stop() + 20 * ps_per_us, rom::RomOp::PWMGenEnable, {pwm1_base, pwm_gen_1});
  play(analyzer, Burst{third_start, 1'703'400'000, 170'300'000, 10});
  analyzer.finish(end_at(ps_per_s));

  ASSERT_EQ(tones.size(), 3u);
  EXPECT_FALSE(tones[0].set_period.has_value());
  EXPECT_FALSE(tones[0].set_pulse_width.has_value());
  EXPECT_EQ(tones[1].set_period, 19119u);
  EXPECT_EQ(tones[1].set_pulse_width, 1911u);
  EXPECT_EQ(tones[2].set_period, 17034u);
  EXPECT_EQ(tones[2].set_pulse_width, 1911u);  // never set again, so it keeps its value
}

TEST_F(ToneAnalyzerTest, RepeatedLevelIsNotAnEdge) {
  ToneAnalyzer analyzer = make();
  const Burst burst{ps_per_ms, ps_per_ms, ps_per_ms / 10, 10};
  for (std::uint32_t i = 0; i < burst.periods; ++i) {
    const Picoseconds rise = burst.start + burst.period_ps * i;
    analyzer.on_signal(test::kPa6, rise, true);
    analyzer.on_signal(test::kPa6, rise + burst.period_ps / 2, true);  // a report of the same level
    analyzer.on_signal(test::kPa6, rise + burst.high_ps, false);
  }
  analyzer.finish(end_at(ps_per_s));
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0].periods, 10u);
  EXPECT_NEAR(tones[0].duty, 0.1, 1e-12);
}

}  // namespace
}  // namespace bench::test
