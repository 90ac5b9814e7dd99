#include "periph/pa6_pin.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pin_recording.hpp"

namespace bench {
namespace {

using test::generator_event;
using test::measure_regular_wave;
using test::pa6_event;
using test::PinEvent;
using test::RecordingListener;
using test::WaveShape;

// C5 as the firmware plays it: 40 MHz system clock, PWM clock divided by 4,
// period 19119 ticks, pulse width 1911 ticks.
constexpr std::uint32_t kCyclesPerTick = 4;
constexpr std::uint32_t kPeriodTicks = 19119;
constexpr std::uint32_t kWidthTicks = 1911;
constexpr Cycles kPeriodCycles = 76476;
constexpr Cycles kHighCycles = 7644;
constexpr Cycles kTenMsCycles = 400'000;
constexpr Cycles kStart = 1000;

// Which of the four conditions for a wave on PA6 a run sets up.
struct Conditions {
  bool route = true;
  bool hand_over = true;
  bool enable_output = true;
  bool start = true;
};

class Pa6PinTest : public ::testing::Test {
 protected:
  PwmGenerator& generator() { return pwm_.generator1(); }

  // The firmware's bring-up and tone set-up, one model change per cycle, each
  // followed by a refresh as the ROM layer does it; the generator starts at
  // kStart if asked.
  void set_up_tone(const Conditions& conditions) {
    generator().configure(PWM_GEN_MODE_DOWN | PWM_GEN_MODE_NO_SYNC);
    pin_.refresh(100);
    if (conditions.route) {
      ASSERT_TRUE(gpio_.pin_configure(GPIO_PA6_M1PWM2));
    }
    pin_.refresh(200);
    if (conditions.hand_over) {
      gpio_.pin_type_pwm(GPIO_PIN_6);
    }
    pin_.refresh(300);
    ASSERT_TRUE(generator().set_period(kPeriodTicks));
    generator().set_pulse_width(kWidthTicks);
    pin_.refresh(400);
    if (conditions.enable_output) {
      pwm_.output_state(PWM_OUT_2_BIT, true);
    }
    pin_.refresh(500);
    ASSERT_TRUE(listener_.events.empty()) << "an event before the generator started";
    if (conditions.start) {
      generator().start(kStart, kCyclesPerTick);
    }
    pin_.refresh(kStart);
  }

  void stop_at(Cycles at) {
    generator().stop(at);
    pin_.refresh(at);
  }

  GpioPort gpio_;
  PwmModule pwm_;
  RecordingListener listener_;
  Pa6Pin pin_{gpio_, pwm_, listener_, test::kPinSignals};
};

TEST_F(Pa6PinTest, TenMillisecondsOfC5) {
  set_up_tone(Conditions{});
  const Cycles end = kStart + kTenMsCycles;
  pin_.advance_to(end);
  stop_at(end);

  std::vector<PinEvent> expected = {generator_event(kStart, true)};
  for (Cycles rise = kStart; rise <= end; rise += kPeriodCycles) {
    expected.push_back(pa6_event(rise, true));
    if (rise + kHighCycles <= end) {
      expected.push_back(pa6_event(rise + kHighCycles, false));
    }
  }
  expected.push_back(generator_event(end, false));
  EXPECT_EQ(listener_.events, expected);

  // Six periods start within 10 ms; the sixth ends its high part at 391'024.
  const std::vector<PinEvent> edges = listener_.pa6_edges();
  ASSERT_EQ(edges.size(), 12u);
  EXPECT_EQ(edges.back(), pa6_event(kStart + 5 * kPeriodCycles + kHighCycles, false));
  const std::optional<WaveShape> shape = measure_regular_wave(edges);
  ASSERT_TRUE(shape.has_value());
  EXPECT_EQ(shape->period_cycles, kPeriodCycles);
  EXPECT_EQ(shape->high_cycles, kHighCycles);
  EXPECT_FALSE(pin_.level());
}

struct MissingCase {
  std::string name;
  Conditions conditions;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class Pa6PinMissingCondition : public Pa6PinTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(Pa6PinMissingCondition, NoEdgeWithoutAllFour) {
  set_up_tone(GetParam().conditions);
  const Cycles end = kStart + kTenMsCycles;
  pin_.advance_to(end);
  stop_at(end);

  EXPECT_TRUE(listener_.pa6_edges().empty());
  EXPECT_FALSE(pin_.level());
  std::vector<PinEvent> expected;
  if (GetParam().conditions.start) {
    expected = {generator_event(kStart, true), generator_event(end, false)};
  }
  EXPECT_EQ(listener_.events, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Pa6PinMissingCondition,
                         ::testing::Values(MissingCase{"not_routed", {false, true, true, true}},
                                           MissingCase{"not_handed_over", {true, false, true, true}},
                                           MissingCase{"output_not_enabled", {true, true, false, true}},
                                           MissingCase{"not_started", {true, true, true, false}}),
                         [](const ::testing::TestParamInfo<MissingCase>& case_info) { return case_info.param.name; });

struct LateEnableCase {
  std::string name;
  Cycles enable_offset;
  std::vector<PinEvent> expected;  // after the generator start
};

void PrintTo(const LateEnableCase& c, std::ostream* os) { *os << c.name; }

class Pa6PinLateOutputEnable : public Pa6PinTest, public ::testing::WithParamInterface<LateEnableCase> {};

// The generator runs unseen until the output is enabled; the pin then joins
// the wave at its current phase.
TEST_P(Pa6PinLateOutputEnable, JoinsTheWaveInPhase) {
  set_up_tone(Conditions{.enable_output = false});
  const Cycles enable_at = kStart + GetParam().enable_offset;
  pwm_.output_state(PWM_OUT_2_BIT, true);
  pin_.refresh(enable_at);
  pin_.advance_to(kStart + 2 * kPeriodCycles);

  std::vector<PinEvent> expected = {generator_event(kStart, true)};
  expected.insert(expected.end(), GetParam().expected.begin(), GetParam().expected.end());
  EXPECT_EQ(listener_.events, expected);
}

constexpr Cycles kSecondRise = kStart + kPeriodCycles;
constexpr Cycles kSecondFall = kStart + kPeriodCycles + kHighCycles;
constexpr Cycles kThirdRise = kStart + 2 * kPeriodCycles;

INSTANTIATE_TEST_SUITE_P(
    Table, Pa6PinLateOutputEnable,
    ::testing::Values(
        LateEnableCase{"in_the_high_part",
                       14,
                       {pa6_event(kStart + 14, true), pa6_event(kStart + kHighCycles, false),
                        pa6_event(kSecondRise, true), pa6_event(kSecondFall, false), pa6_event(kThirdRise, true)}},
        LateEnableCase{"on_the_fall",
                       kHighCycles,
                       {pa6_event(kSecondRise, true), pa6_event(kSecondFall, false), pa6_event(kThirdRise, true)}},
        LateEnableCase{"in_the_low_part",
                       10'000,
                       {pa6_event(kSecondRise, true), pa6_event(kSecondFall, false), pa6_event(kThirdRise, true)}},
        LateEnableCase{"on_a_rise",
                       kPeriodCycles,
                       {pa6_event(kSecondRise, true), pa6_event(kSecondFall, false), pa6_event(kThirdRise, true)}},
        LateEnableCase{"last_high_cycle",
                       kPeriodCycles + kHighCycles - 1,
                       {pa6_event(kSecondFall - 1, true), pa6_event(kSecondFall, false), pa6_event(kThirdRise, true)}}),
    [](const ::testing::TestParamInfo<LateEnableCase>& case_info) { return case_info.param.name; });

TEST_F(Pa6PinTest, StopWhileHighFallsAtTheStopCycle) {
  set_up_tone(Conditions{});
  const Cycles stop_cycle = kSecondRise + 100;
  pin_.advance_to(stop_cycle - 1);
  EXPECT_TRUE(pin_.level());
  stop_at(stop_cycle);
  pin_.advance_to(stop_cycle + 5 * kPeriodCycles);

  const std::vector<PinEvent> expected = {generator_event(kStart, true),          pa6_event(kStart, true),
                                          pa6_event(kStart + kHighCycles, false), pa6_event(kSecondRise, true),
                                          generator_event(stop_cycle, false),     pa6_event(stop_cycle, false)};
  EXPECT_EQ(listener_.events, expected);
  EXPECT_FALSE(pin_.level());
}

TEST_F(Pa6PinTest, StopOnARisingEdgeGivesNoZeroWidthPulse) {
  set_up_tone(Conditions{});
  stop_at(kSecondRise);  // no advance first: the stop decides the level at that cycle

  const std::vector<PinEvent> expected = {generator_event(kStart, true), pa6_event(kStart, true),
                                          pa6_event(kStart + kHighCycles, false), generator_event(kSecondRise, false)};
  EXPECT_EQ(listener_.events, expected);
}

TEST_F(Pa6PinTest, OutputDisableAndEnableGateTheRunningWave) {
  set_up_tone(Conditions{});
  pwm_.output_state(PWM_OUT_2_BIT, false);
  pin_.refresh(kStart + 100);
  pin_.advance_to(kSecondRise + 5);
  pwm_.output_state(PWM_OUT_2_BIT, true);
  pin_.refresh(kSecondRise + 10);
  pin_.advance_to(kSecondFall);

  const std::vector<PinEvent> expected = {generator_event(kStart, true), pa6_event(kStart, true),
                                          pa6_event(kStart + 100, false), pa6_event(kSecondRise + 10, true),
                                          pa6_event(kSecondFall, false)};
  EXPECT_EQ(listener_.events, expected);
}

TEST_F(Pa6PinTest, ChangeWhileRunningRestartsTheWaveAtThatCycle) {
  set_up_tone(Conditions{});
  const Cycles change_at = kStart + 10'000;  // in the low part
  generator().set_pulse_width(3000, change_at);
  pin_.refresh(change_at);
  pin_.advance_to(change_at + kPeriodCycles);

  // The old wave's fall before the change is still reported.
  const std::vector<PinEvent> expected = {generator_event(kStart, true),
                                          pa6_event(kStart, true),
                                          pa6_event(kStart + kHighCycles, false),
                                          pa6_event(change_at, true),
                                          pa6_event(change_at + 3000 * kCyclesPerTick, false),
                                          pa6_event(change_at + kPeriodCycles, true)};
  EXPECT_EQ(listener_.events, expected);
}

TEST_F(Pa6PinTest, RefreshWithoutAChangeEmitsNothing) {
  set_up_tone(Conditions{});
  const std::size_t after_start = listener_.events.size();
  pin_.refresh(kStart);
  pin_.refresh(kStart + 10);
  EXPECT_EQ(listener_.events.size(), after_start);
  pin_.refresh(kStart + kHighCycles);  // lands on a fall: reported once
  pin_.refresh(kStart + kHighCycles);
  EXPECT_EQ(listener_.events.size(), after_start + 1);
  EXPECT_EQ(listener_.events.back(), pa6_event(kStart + kHighCycles, false));
}

TEST_F(Pa6PinTest, TimeOnlyMovesForward) {
  set_up_tone(Conditions{});
  pin_.advance_to(kStart + 50);
  EXPECT_THROW(pin_.advance_to(kStart + 49), std::logic_error);
  EXPECT_THROW(pin_.refresh(kStart + 49), std::logic_error);
  EXPECT_EQ(pin_.last_cycle(), kStart + 50);
  pin_.advance_to(kStart + 50);  // standing still is fine
}

TEST_F(Pa6PinTest, RefreshBeforeTheWaveStartsIsAnError) {
  set_up_tone(Conditions{.start = false});
  generator().start(kStart + 100, kCyclesPerTick);
  EXPECT_THROW(pin_.refresh(kStart + 99), std::logic_error);
  EXPECT_TRUE(listener_.events.empty());
}

// The edges reported must not depend on how the run is cut into advances.
std::vector<PinEvent> run_with_advances(const std::vector<Cycles>& advance_points) {
  GpioPort gpio;
  PwmModule pwm;
  RecordingListener listener;
  Pa6Pin pin(gpio, pwm, listener, test::kPinSignals);
  gpio.pin_configure(GPIO_PA6_M1PWM2);
  gpio.pin_type_pwm(GPIO_PIN_6);
  pwm.output_state(PWM_OUT_2_BIT, true);
  pwm.generator1().set_period(kPeriodTicks);
  pwm.generator1().set_pulse_width(kWidthTicks);
  pwm.generator1().start(kStart, kCyclesPerTick);
  pin.refresh(kStart);
  for (const Cycles at : advance_points) {
    pin.advance_to(at);
  }
  pwm.generator1().stop(advance_points.back());
  pin.refresh(advance_points.back());
  return listener.events;
}

TEST(Pa6PinAdvance, ChunkingDoesNotChangeTheEdges) {
  const Cycles end = kStart + 3 * kPeriodCycles + 5000;
  const std::vector<PinEvent> one_go = run_with_advances({end});
  // Four rises, three falls, the stop, and the generator's two events.
  EXPECT_EQ(one_go.size(), 10u);
  const std::vector<PinEvent> chunked =
      run_with_advances({kStart, kStart + 1, kStart + kHighCycles - 1, kStart + kHighCycles, kStart + kHighCycles + 1,
                         kStart + 50'000, kSecondRise, kSecondRise, kStart + 100'000, end - 1, end});
  EXPECT_EQ(chunked, one_go);
}

// Counts without storing, to follow a tone far longer than memory would hold
// as a list.
class CountingListener : public SignalDriver {
 public:
  void drive(SignalId signal, Cycles at, std::uint32_t value) override {
    if (signal == test::kPinSignals.generator_running) {
      ++generator_changes;
      return;
    }
    const bool level = value != 0;
    if (level == last_level || (pa6_changes > 0 && at <= last_at)) {
      ++out_of_order;
    }
    ++pa6_changes;
    last_at = at;
    last_level = level;
  }
  std::uint64_t pa6_changes = 0;
  std::uint64_t generator_changes = 0;
  std::uint64_t out_of_order = 0;
  Cycles last_at = 0;
  bool last_level = false;
};

TEST(Pa6PinAdvance, LongestToneIsFollowedEdgeByEdge) {
  // 1 kHz at a 10 MHz PWM clock for 322 s of a 40 MHz system clock.
  constexpr Cycles kToneCycles = 322ULL * 40'000'000;
  constexpr Cycles kPeriod1KhzCycles = 40'000;
  GpioPort gpio;
  PwmModule pwm;
  CountingListener listener;
  Pa6Pin pin(gpio, pwm, listener, test::kPinSignals);
  gpio.pin_configure(GPIO_PA6_M1PWM2);
  gpio.pin_type_pwm(GPIO_PIN_6);
  pwm.output_state(PWM_OUT_2_BIT, true);
  pwm.generator1().set_period(10'000);
  pwm.generator1().set_pulse_width(1'000);
  pwm.generator1().start(kStart, kCyclesPerTick);
  pin.refresh(kStart);
  pin.advance_to(kStart + kToneCycles);

  // 322'000 whole periods, and the rise of the next lands on the last cycle.
  EXPECT_EQ(kToneCycles / kPeriod1KhzCycles, 322'000u);
  EXPECT_EQ(listener.pa6_changes, 2u * 322'000 + 1);
  EXPECT_EQ(listener.out_of_order, 0u);
  EXPECT_EQ(listener.last_at, kStart + kToneCycles);
  EXPECT_TRUE(listener.last_level);
  EXPECT_EQ(listener.generator_changes, 1u);
}

}  // namespace
}  // namespace bench
