#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "expect/comparison_report.hpp"
#include "expect/note_pitch.hpp"
#include "expect/tune_comparison.hpp"
#include "expect/tune_expectation.hpp"

namespace bench::expect {
namespace {

// Four notes of 100 ms with 10 ms between them, passes 500 ms apart.
constexpr const char* kFourNotes = R"(
[pass]
first_at_ms = 20
gap_ms = 500
[[tone]]
note = "C5"
length_ms = 100
[[tone]]
note = "D5"
length_ms = 100
silence_ms = 10
[[tone]]
note = "E5"
length_ms = 100
silence_ms = 10
[[tone]]
note = "F5"
length_ms = 100
silence_ms = 10
)";

// A run's tones as the analyser reports them, built note by note.
class RunTones {
 public:
  RunTones& note(const char* name, double silence_ms = 10, double length_ms = 100, double cents = 0) {
    const bool starts_pass = tones_.empty() || silence_ms >= 400;
    if (starts_pass) ++pass_;
    ToneRecord tone{};
    tone.index = static_cast<std::uint32_t>(tones_.size() + 1);
    tone.pass = pass_;
    tone.starts_pass = starts_pass;
    tone.silence_before = ps(silence_ms);
    tone.start = end_ + tone.silence_before;
    tone.end = tone.start + ps(length_ms);
    tone.frequency_hz = *note_frequency_hz(name) * std::exp2(cents / 1200.0);
    tone.period_ps = 1e12 / tone.frequency_hz;
    tone.periods = 10;
    end_ = tone.end;
    tones_.push_back(tone);
    return *this;
  }
  RunTones& pass(double gap_ms = 500) { return note("C5", gap_ms).note("D5").note("E5").note("F5"); }
  const std::vector<ToneRecord>& tones() const { return tones_; }

 private:
  static Picoseconds ps(double ms) { return static_cast<Picoseconds>(std::llround(ms * 1e9)); }
  std::vector<ToneRecord> tones_;
  Picoseconds end_ = 0;
  std::uint32_t pass_ = 0;
};

std::vector<std::string> verdicts(const TuneComparison& comparison) {
  std::vector<std::string> texts;
  for (const ComparedTone& tone : comparison.tones) {
    for (const Problem& problem : tone.problems) texts.push_back(problem.text);
  }
  return texts;
}

const TuneExpectation& four_notes() {
  static const TuneExpectation tune = parse_tune_expectation(kFourNotes, "four.toml");
  return tune;
}

TEST(TuneComparisonTest, WithoutAPassCountAnyNumberOfWholePassesMeetsIt) {
  RunTones run;
  run.pass(20).pass().pass();
  const TuneComparison comparison = compare_tune(four_notes(), run.tones());
  EXPECT_TRUE(comparison.met()) << ::testing::PrintToString(verdicts(comparison));
  EXPECT_EQ(comparison.passes_in_run, 3U);
  EXPECT_EQ(comparison.tones.size(), 12U);
  EXPECT_FALSE(comparison.wrong_pass_count());
}

TEST(TuneComparisonTest, TimingAroundPassesAndBetweenTonesIsChecked) {
  RunTones run;
  run.pass(23).note("C5", 530).note("D5", 12).note("E5").note("F5");
  const TuneComparison comparison = compare_tune(four_notes(), run.tones());
  EXPECT_EQ(verdicts(comparison),
            (std::vector<std::string>{"mistimed: pass 1 begins at 23.000 ms, expected 20 ± 1 ms",
                                      "mistimed: pass 2 begins after 530.000 ms of silence, expected 500 ± 1 ms",
                                      "mistimed: follows 12.000 ms of silence, expected 10 ± 1 ms"}));
  EXPECT_EQ(comparison.count(Finding::mistimed), 3U);
}

TEST(TuneComparisonTest, AToneMovedWithinAPassIsOutOfOrder) {
  // C E F D: D left its place; the alignment keeps C, E and F in step.
  RunTones run;
  run.note("C5", 20).note("E5").note("F5").note("D5");
  const TuneComparison comparison = compare_tune(four_notes(), run.tones());
  EXPECT_FALSE(comparison.met());
  EXPECT_EQ(comparison.count(Finding::out_of_order), 2U);
  EXPECT_EQ(comparison.count(Finding::missing), 0U);
  EXPECT_EQ(comparison.count(Finding::extra), 0U);
  EXPECT_EQ(verdicts(comparison), (std::vector<std::string>{"out of order: came as run tone 4 instead",
                                                            "out of order: D5 (587.330 Hz) is tone 2 of the pass"}));
}

TEST(TuneComparisonTest, AToneWithoutPitchIsOffPitch) {
  RunTones run;
  run.pass(20);
  std::vector<ToneRecord> tones = run.tones();
  tones[2].frequency_hz = 0.0;  // a single rising edge
  const TuneComparison comparison = compare_tune(four_notes(), tones);
  EXPECT_EQ(verdicts(comparison), (std::vector<std::string>{"off pitch: a single edge, no pitch to hear"}));
}

TEST(TuneComparisonTest, AnEmptyRunMissesTheWholePass) {
  const TuneComparison comparison = compare_tune(four_notes(), {});
  EXPECT_EQ(comparison.passes_expected, 1U);
  EXPECT_EQ(comparison.count(Finding::missing), 4U);
  EXPECT_EQ(verdicts(comparison).front(), "missing: pass 1 never began");
}

TEST(TuneComparisonTest, TolerancesAreInclusive) {
  RunTones run;
  run.note("C5", 20, 101, 5).note("D5", 9).note("E5").note("F5");
  EXPECT_TRUE(compare_tune(four_notes(), run.tones()).met());
  RunTones over;
  over.note("C5", 20, 101.01, 5.01).note("D5").note("E5").note("F5");
  EXPECT_EQ(verdicts(compare_tune(four_notes(), over.tones())),
            (std::vector<std::string>{"off pitch: +5.01 cents from C5 (allowed 5)",
                                      "mistimed: lasts 101.010 ms, expected 100 ± 1 ms"}));
}

// Long runs and long tunes: the comparison's work grows with the tones, not
// with their square (the time is printed, for a reader; what is checked is
// the verdict).
void print_time(const char* what, std::chrono::steady_clock::time_point since) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
  std::printf("comparison of %s: %lld ms\n", what, static_cast<long long>(ms.count()));
}

TEST(TuneComparisonAtLength, AnHourOfPassesFindsItsOneWrongTone) {
  RunTones run;
  constexpr int kPasses = 50'000;  // 200 000 tones
  for (int pass = 1; pass <= kPasses; ++pass) {
    if (pass == 30'000) {
      run.note("C5", 500).note("D5").note("E5", 10, 100, 40).note("F5");
    } else {
      run.pass(pass == 1 ? 20 : 500);
    }
  }
  const auto started = std::chrono::steady_clock::now();
  const TuneComparison comparison = compare_tune(four_notes(), run.tones());
  print_time("200000 run tones in 50000 passes", started);
  EXPECT_EQ(comparison.tones.size(), run.tones().size());
  EXPECT_EQ(comparison.count(Finding::off_pitch), 1U);
  EXPECT_EQ(verdicts(comparison).size(), 1U) << ::testing::PrintToString(verdicts(comparison));
}

TuneExpectation long_pass(std::size_t tones) {
  TuneExpectation tune = four_notes();
  tune.first_pass_at_ms.reset();
  const std::vector<ExpectedTone> four = tune.tones;
  tune.tones.clear();
  for (std::size_t k = 0; k < tones; ++k) {
    tune.tones.push_back(four[k % 4]);
    if (k > 0) tune.tones.back().silence_ms = 10;
  }
  return tune;
}

TEST(TuneComparisonAtLength, ALongPassAlignsAroundTheOneToneThatNeverCame) {
  const TuneExpectation tune = long_pass(100'000);
  RunTones run;
  const char* names[] = {"C5", "D5", "E5", "F5"};
  for (std::size_t k = 0; k < tune.tones.size(); ++k) {
    if (k == 60'002) continue;  // an E5 that never came
    run.note(names[k % 4], k == 0 ? 20 : k == 60'003 ? 120 : 10);
  }
  const auto started = std::chrono::steady_clock::now();
  const TuneComparison comparison = compare_tune(tune, run.tones());
  print_time("a pass of 100000 tones, one missing", started);
  EXPECT_EQ(comparison.count(Finding::missing), 1U);
  EXPECT_EQ(comparison.count(Finding::extra), 0U);
  EXPECT_EQ(comparison.count(Finding::off_pitch), 0U);
  EXPECT_EQ(comparison.count(Finding::out_of_order), 0U);
  EXPECT_EQ(comparison.count(Finding::mistimed), 1U) << "the tone after the gap follows 120 ms of silence, not 10";
}

TEST(TuneComparisonAtLength, ALongTuneAgainstAShortRunMissesTheRest) {
  const TuneExpectation tune = long_pass(200'000);
  RunTones run;
  run.note("C5", 20).note("D5").note("F5").note("E5");  // two swapped
  const auto started = std::chrono::steady_clock::now();
  const TuneComparison comparison = compare_tune(tune, run.tones());
  print_time("a tune of 200000 tones against 4", started);
  EXPECT_EQ(comparison.tones.size(), 200'000U) << "every run tone pairs with an expected one";
  EXPECT_EQ(comparison.count(Finding::missing), 200'000U - 4);
}

TEST(ComparisonReportTest, OneRowPerToneWithTheVerdict) {
  RunTones run;
  run.note("C5", 20).note("D5", 10, 100, 30).note("F5");
  const TuneComparison comparison = compare_tune(four_notes(), run.tones());
  EXPECT_EQ(
      format_comparison(four_notes(), comparison),
      "-- expectation four.toml: each pass of 4 tones --\n"
      "pass  tone    expected  length (ms)  silence (ms)    run     pin (Hz)   note  length (ms)  silence (ms)  "
      "verdict\n"
      "   1     1          C5      100.000        20.000      1      523.251     C5      100.000        20.000  ok\n"
      "   1     2          D5      100.000        10.000      2      597.596     D5      100.000        10.000  "
      "off pitch: +30.00 cents from D5 (allowed 5)\n"
      "   1     3          E5      100.000        10.000      -            -      -            -             -  "
      "missing: E5 never came\n"
      "   1     4          F5      100.000        10.000      3      698.456     F5      100.000        10.000  ok\n"
      "-- expectation not met: 1 off pitch, 1 missing --\n");
}

TEST(ComparisonReportTest, SaysWhenItIsMet) {
  RunTones run;
  run.pass(20).pass();
  const std::string report = format_comparison(four_notes(), compare_tune(four_notes(), run.tones()));
  EXPECT_NE(report.find("\n-- expectation met: 8 tones in 2 passes as expected --\n"), std::string::npos) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 11);
}

}  // namespace
}  // namespace bench::expect
