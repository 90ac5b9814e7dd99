// SysTick with device time stepped by hand: the counter's value at exact
// ticks, COUNTFLAG, the pend at each zero, the next event, both clocks, and
// the register writes that move it.
#include "core/systick.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace bench::core {
namespace {

// Device time at a core cycle of a 16 MHz system clock (62.5 ns a cycle).
SysTick::Now at_cycle(std::uint64_t cycle) { return {cycle, cycle * 62'500}; }
// Device time at a picosecond, the core at 16 MHz.
SysTick::Now at_ps(std::uint64_t ps) { return {ps / 62'500, ps}; }

constexpr std::uint32_t kEnableTickSystem = SysTick::kEnable | SysTick::kTickInt | SysTick::kClkSource;  // 7

TEST(SysTick, ResetValuesAndTheWritesOfAOneMillisecondTick) {
  SysTick tick;
  EXPECT_EQ(tick.read(SysTick::kCsr, at_cycle(0)), 0U);
  EXPECT_EQ(tick.read(SysTick::kRvr, at_cycle(0)), 0U);
  EXPECT_EQ(tick.read(SysTick::kCvr, at_cycle(0)), 0U);
  EXPECT_EQ(tick.read(SysTick::kCalib, at_cycle(0)), 0x40000000U);
  tick.write(SysTick::kRvr, 15999, at_cycle(100));
  tick.write(SysTick::kCvr, 0, at_cycle(101));
  tick.write(SysTick::kCsr, kEnableTickSystem, at_cycle(102));
  EXPECT_EQ(tick.read(SysTick::kCsr, at_cycle(103)), 7U);
  EXPECT_EQ(tick.read(SysTick::kRvr, at_cycle(104)), 15999U);
  EXPECT_EQ(tick.read(SysTick::kCvr, at_cycle(105)), 15999U - 2) << "reloaded at 103, then 104 and 105";
  tick.write(SysTick::kRvr, 0xFFFFFFFF, at_cycle(106));
  EXPECT_EQ(tick.read(SysTick::kRvr, at_cycle(106)), 0x00FFFFFFU) << "24 bits";
}

// Enabled at cycle 1000 with CVR 0 and RVR 15999: reload at 1001, zero at
// 17000, 33000, ... (16000 cycles, 1 ms at 16 MHz).
TEST(SysTick, CountsDownAndReloadsAtExactTicks) {
  struct Case {
    std::uint64_t cycle;
    std::uint32_t value;
  };
  const Case cases[] = {{1000, 0},      {1001, 15999}, {1002, 15998}, {16999, 1},    {17000, 0},
                        {17001, 15999}, {32999, 1},    {33000, 0},    {33001, 15999}};
  SysTick tick;
  tick.write(SysTick::kRvr, 15999, at_cycle(0));
  tick.write(SysTick::kCsr, kEnableTickSystem, at_cycle(1000));
  for (const Case& c : cases) EXPECT_EQ(tick.current_value(at_cycle(c.cycle)), c.value) << "cycle " << c.cycle;
  // The same values read through CVR, stepping forward.
  for (const Case& c : cases) EXPECT_EQ(tick.read(SysTick::kCvr, at_cycle(c.cycle)), c.value) << "cycle " << c.cycle;
}

TEST(SysTick, PendsAtEachZeroAndSaysWhenTheNextIs) {
  SysTick tick;
  tick.write(SysTick::kRvr, 15999, at_cycle(0));
  tick.write(SysTick::kCsr, kEnableTickSystem, at_cycle(1000));
  auto next = tick.next_zero(at_cycle(1000));
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->in_cycles);
  EXPECT_TRUE(next->pends);
  EXPECT_EQ(next->at, 17000U);
  EXPECT_FALSE(tick.advance(at_cycle(16999)));
  EXPECT_TRUE(tick.advance(at_cycle(17000)));
  EXPECT_FALSE(tick.advance(at_cycle(17000))) << "one pend per zero";
  EXPECT_EQ(tick.next_zero(at_cycle(17000))->at, 33000U);
  EXPECT_EQ(tick.next_zero(at_cycle(20000))->at, 33000U);
  // Several zeros passed in one step pend once (the pending state is one bit).
  EXPECT_TRUE(tick.advance(at_cycle(100000)));
  EXPECT_FALSE(tick.advance(at_cycle(100001)));
}

// Ten seconds of device time at 16 MHz, run event to event as the run loop
// would: 10 000 zeros, each exactly 16 000 cycles after the one before.
TEST(SysTick, TenSecondsOfOneMillisecondTicksAreExact) {
  SysTick tick;
  tick.write(SysTick::kRvr, 15999, at_cycle(0));
  tick.write(SysTick::kCvr, 0, at_cycle(0));
  tick.write(SysTick::kCsr, kEnableTickSystem, at_cycle(40));
  std::vector<std::uint64_t> zeros;
  std::uint64_t now = 40;
  constexpr std::uint64_t kTenSeconds = 160'000'000;
  while (true) {
    const auto next = tick.next_zero(at_cycle(now));
    ASSERT_TRUE(next);
    if (next->at > 40 + kTenSeconds) break;
    EXPECT_FALSE(tick.advance(at_cycle(next->at - 1)));
    now = next->at;
    ASSERT_TRUE(tick.advance(at_cycle(now)));
    zeros.push_back(now);
  }
  ASSERT_EQ(zeros.size(), 10'000U);
  EXPECT_EQ(zeros.front(), 40U + 16'000);
  for (std::size_t i = 1; i < zeros.size(); ++i) ASSERT_EQ(zeros[i] - zeros[i - 1], 16'000U) << i;
}

TEST(SysTick, WithoutTickintOnlyCountflagShowsTheZero) {
  SysTick tick;
  tick.write(SysTick::kRvr, 99, at_cycle(0));
  tick.write(SysTick::kCsr, SysTick::kEnable | SysTick::kClkSource, at_cycle(0));
  EXPECT_FALSE(tick.next_zero(at_cycle(0))->pends);
  EXPECT_EQ(tick.read(SysTick::kCsr, at_cycle(99)) & SysTick::kCountFlag, 0U);
  EXPECT_FALSE(tick.advance(at_cycle(100)));
  EXPECT_EQ(tick.read(SysTick::kCsr, at_cycle(101)), SysTick::kEnable | SysTick::kClkSource | SysTick::kCountFlag);
  EXPECT_EQ(tick.read(SysTick::kCsr, at_cycle(102)) & SysTick::kCountFlag, 0U) << "a read of CSR clears it";
}

TEST(SysTick, AReadOfCsrAtTheZeroKeepsThePendForTheRunLoop) {
  SysTick tick;
  tick.write(SysTick::kRvr, 9, at_cycle(0));
  tick.write(SysTick::kCsr, kEnableTickSystem, at_cycle(0));
  EXPECT_NE(tick.read(SysTick::kCsr, at_cycle(10)) & SysTick::kCountFlag, 0U);
  EXPECT_TRUE(tick.advance(at_cycle(10)));
}

TEST(SysTick, AWriteOfCvrClearsTheCounterAndCountflag) {
  SysTick tick;
  tick.write(SysTick::kRvr, 99, at_cycle(0));
  tick.write(SysTick::kCsr, kEnableTickSystem, at_cycle(0));
  EXPECT_TRUE(tick.advance(at_cycle(100)));  // zero at 100: COUNTFLAG set
  tick.write(SysTick::kCvr, 12345, at_cycle(150));
  EXPECT_EQ(tick.read(SysTick::kCvr, at_cycle(150)), 0U) << "any value written clears it";
  EXPECT_EQ(tick.csr() & SysTick::kCountFlag, 0U);
  EXPECT_EQ(tick.current_value(at_cycle(151)), 99U) << "reloaded at the next tick";
  EXPECT_FALSE(tick.advance(at_cycle(151))) << "the reload is no event";
  EXPECT_EQ(tick.next_zero(at_cycle(151))->at, 250U);
}

TEST(SysTick, ANewReloadValueTakesEffectAtTheNextReload) {
  SysTick tick;
  tick.write(SysTick::kRvr, 99, at_cycle(0));
  tick.write(SysTick::kCsr, kEnableTickSystem, at_cycle(0));  // zeros at 100, 200, ...
  tick.write(SysTick::kRvr, 9, at_cycle(150));
  EXPECT_EQ(tick.current_value(at_cycle(160)), 40U) << "the count under way goes on";
  EXPECT_EQ(tick.next_zero(at_cycle(160))->at, 200U);
  EXPECT_EQ(tick.current_value(at_cycle(201)), 9U);
  EXPECT_EQ(tick.next_zero(at_cycle(200))->at, 210U);
}

TEST(SysTick, ADisabledCounterHoldsItsValue) {
  SysTick tick;
  tick.write(SysTick::kRvr, 99, at_cycle(0));
  tick.write(SysTick::kCsr, kEnableTickSystem, at_cycle(0));
  tick.write(SysTick::kCsr, SysTick::kClkSource, at_cycle(30));  // 70 left
  EXPECT_EQ(tick.current_value(at_cycle(1000)), 70U);
  EXPECT_FALSE(tick.next_zero(at_cycle(1000)));
  EXPECT_FALSE(tick.advance(at_cycle(5000)));
  tick.write(SysTick::kCsr, kEnableTickSystem, at_cycle(5000));
  EXPECT_EQ(tick.next_zero(at_cycle(5000))->at, 5070U);
}

TEST(SysTick, ReloadValueZeroStopsAfterTheCountUnderWay) {
  SysTick tick;
  tick.write(SysTick::kRvr, 4, at_cycle(0));
  tick.write(SysTick::kCsr, kEnableTickSystem, at_cycle(0));  // 0 -> reload 4 at 1, zero at 5
  tick.write(SysTick::kRvr, 0, at_cycle(2));
  EXPECT_EQ(tick.next_zero(at_cycle(2))->at, 5U);
  EXPECT_TRUE(tick.advance(at_cycle(5)));
  EXPECT_FALSE(tick.next_zero(at_cycle(5))) << "reloads 0: no more events";
  EXPECT_EQ(tick.current_value(at_cycle(50)), 0U);
  EXPECT_FALSE(tick.advance(at_cycle(50)));
}

// CLKSOURCE 0: the precision oscillator divided by 4, 250 ns a tick, in
// device time whatever the system clock.
TEST(SysTick, TheReferenceClockTicksEvery250Nanoseconds) {
  SysTick tick;
  tick.write(SysTick::kRvr, 3999, at_ps(0));  // 4000 ticks: 1 ms
  tick.write(SysTick::kCsr, SysTick::kEnable | SysTick::kTickInt, at_ps(0));
  const auto next = tick.next_zero(at_ps(0));
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->in_cycles);
  EXPECT_EQ(next->at, 1'000'000'000U) << "1 ms in picoseconds";
  EXPECT_EQ(tick.current_value(at_ps(249'999)), 0U) << "no tick yet";
  EXPECT_EQ(tick.current_value(at_ps(250'000)), 3999U);
  EXPECT_EQ(tick.current_value(at_ps(500'000)), 3998U);
  // The system clock changes nothing: the same device time at 40 MHz.
  EXPECT_EQ(tick.current_value({20, 500'000}), 3998U);
  EXPECT_FALSE(tick.advance(at_ps(999'999'999)));
  EXPECT_TRUE(tick.advance(at_ps(1'000'000'000)));
  EXPECT_EQ(tick.next_zero(at_ps(1'000'000'000))->at, 2'000'000'000U);
}

TEST(SysTick, SwitchingClocksKeepsTheCountUnderWay) {
  SysTick tick;
  tick.write(SysTick::kRvr, 999, at_cycle(0));
  tick.write(SysTick::kCsr, kEnableTickSystem, at_cycle(0));                       // reload at cycle 1
  tick.write(SysTick::kCsr, SysTick::kEnable | SysTick::kTickInt, at_cycle(501));  // 499 left, on the reference clock
  EXPECT_EQ(tick.read(SysTick::kCvr, at_cycle(501)), 499U);
  const auto next = tick.next_zero(at_cycle(501));
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->in_cycles);
  // 501 cycles at 16 MHz is 31 312 500 ps, reference tick 125; zero 499 ticks later.
  EXPECT_EQ(next->at, (125U + 499U) * SysTick::kReferenceTickPs);
}

}  // namespace
}  // namespace bench::core
