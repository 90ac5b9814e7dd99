// Melody: the scale C5..B5, six notes of 300 ms and a last one of 600 ms,
// checked through its ROM calls and through the tones found on the pin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/bench_names.hpp"
#include "firmware_run.hpp"
#include "trace/tone_analyzer.hpp"

namespace bench::firmware {
namespace {

struct MelodyNote {
  std::uint32_t frequency_hz;
  std::uint32_t duration_ms;
  std::uint32_t delay_count;  // by hand at 40 MHz: 40'000 * duration / 3
};

constexpr MelodyNote kScale[] = {{523, 300, 4'000'000}, {587, 300, 4'000'000}, {659, 300, 4'000'000},
                                 {698, 300, 4'000'000}, {784, 300, 4'000'000}, {880, 300, 4'000'000},
                                 {988, 600, 8'000'000}};
constexpr std::size_t kScaleNotes = std::size(kScale);

// 40 MHz / 4: the PWM clock, and the picoseconds of one PWM tick.
constexpr double kPwmClockHz = 10'000'000.0;
constexpr Picoseconds kPsPerPwmTick = 100'000;

std::uint32_t scale_period(const MelodyNote& note) { return 10'000'000 / note.frequency_hz - 1; }

// The period, in PWM ticks, whose frequency lies nearest a measured one.
std::uint32_t nearest_period(double frequency_hz) {
  const auto guess = static_cast<std::uint32_t>(std::lround(kPwmClockHz / frequency_hz));
  std::uint32_t best = guess;
  for (std::uint32_t candidate = guess - 2; candidate <= guess + 2; ++candidate) {
    if (std::abs(kPwmClockHz / candidate - frequency_hz) < std::abs(kPwmClockHz / best - frequency_hz))
      best = candidate;
  }
  return best;
}

TEST(NearestPeriod, TellsNeighbouringPeriodsApart) {
  EXPECT_EQ(nearest_period(kPwmClockHz / 19'119), 19'119U);
  EXPECT_EQ(nearest_period(kPwmClockHz / 19'120), 19'120U);
  EXPECT_NE(nearest_period(kPwmClockHz / 19'120), 19'119U);
  EXPECT_EQ(nearest_period(kPwmClockHz / 10'120), 10'120U);
}

void expect_scale(const std::vector<ToneCalls>& tones, std::size_t first) {
  for (std::size_t i = 0; i < kScaleNotes; ++i) {
    const ToneCalls& tone = tones.at(first + i);
    const MelodyNote& note = kScale[i];
    SCOPED_TRACE(::testing::Message() << "tone " << first + i << " (" << note.frequency_hz << " Hz)");
    EXPECT_EQ(tone.period_ticks, scale_period(note));
    EXPECT_EQ(tone.pulse_width_ticks, scale_period(note) / 10);
    EXPECT_EQ(tone.delay_count, note.delay_count);
    // 3 cycles a count: 12'000'000 cycles is 300 ms at 40 MHz, and the
    // generator is stopped a few instructions after the delay ends.
    const Cycles delay_cycles = 3 * Cycles{note.delay_count};
    EXPECT_EQ(delay_cycles, Cycles{note.duration_ms} * 40'000);
    EXPECT_EQ(tone.disable().cycle - tone.delay().cycle, delay_cycles + kCyclesFromDelayToDisable);
    EXPECT_GE(tone.disable().at - tone.delay().at, Picoseconds{note.duration_ms} * kPsPerMs);
  }
}

TEST(Melody, PlaysTheScaleThroughTheRom) {
  const RecordedRun run = call_routine(firmware_image(), "Melody", {});
  std::vector<ToneCalls> tones;
  ASSERT_TRUE(played_tones(run, kScaleNotes, tones));
  expect_scale(tones, 0);
  EXPECT_TRUE(run.record.warnings.empty()) << run.record.warnings.front();
}

TEST(Melody, PutsTheScaleOnThePin) {
  const RecordedRun run = call_routine(firmware_image(), "Melody", {});
  ASSERT_EQ(run.result.reason, StopReason::returned) << run.result.detail;
  const std::vector<ToneRecord>& tones = run.record.tones;
  ASSERT_EQ(tones.size(), kScaleNotes);
  for (std::size_t i = 0; i < kScaleNotes; ++i) {
    const MelodyNote& note = kScale[i];
    const ToneRecord& tone = tones[i];
    SCOPED_TRACE(::testing::Message() << "tone " << i << " (" << note.frequency_hz << " Hz)");
    const std::uint32_t period = scale_period(note);
    EXPECT_NEAR(tone.frequency_hz, kPwmClockHz / period, 0.2);
    // Closer still: the measured pitch picks out the period, not a neighbour.
    EXPECT_EQ(nearest_period(tone.frequency_hz), period);
    // 10 % duty, to 1 %: the exact width is checked on the ROM calls. The
    // pin's measure is looser because the analyser averages in the last high
    // time even when the generator's stop cut it short (noteA's is).
    EXPECT_NEAR(tone.duty, 0.1, 0.001);
    const auto length_ps = static_cast<double>(tone.end - tone.start);
    EXPECT_NEAR(length_ps, static_cast<double>(Picoseconds{note.duration_ms} * kPsPerMs),
                static_cast<double>(period * kPsPerPwmTick));
  }
}

// Two calls in a row on one bench, as main makes them: the second plays the
// same scale as the first, from the same state.
TEST(Melody, PlaysTheSameScaleWhenCalledAgain) {
  Bench bench(firmware_image());
  RecordingSink record(bench.signals());
  bench.add_sink(record);
  const ToneAnalysis tones(bench, melody_player_profile());
  preset_brought_up(bench);
  for (int call = 0; call < 2; ++call) {
    bench.start_call("Melody", {});
    const RunResult result = bench.run({});
    ASSERT_EQ(result.reason, StopReason::returned) << "call " << call << ": " << result.detail;
  }
  bench.finish(RunResult{StopReason::returned, "returned", "returned", bench.cycles(), bench.now(), std::nullopt});

  const ToneParse parse = parse_tones(record.rom_calls);
  ASSERT_TRUE(parse.ok()) << parse.error;
  ASSERT_EQ(parse.tones.size(), 2 * kScaleNotes);
  expect_scale(parse.tones, 0);
  expect_scale(parse.tones, kScaleNotes);
  // The second scale comes after the first, not on top of it.
  EXPECT_GT(parse.tones[kScaleNotes].enable().cycle, parse.tones[kScaleNotes - 1].disable().cycle);

  ASSERT_EQ(record.tones.size(), 2 * kScaleNotes);
  for (std::size_t i = 0; i < 2 * kScaleNotes; ++i) {
    EXPECT_EQ(nearest_period(record.tones[i].frequency_hz), scale_period(kScale[i % kScaleNotes])) << "tone " << i;
  }
}

}  // namespace
}  // namespace bench::firmware
