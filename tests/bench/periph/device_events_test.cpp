// The device's timed events against a clock stepped by hand: the earliest
// first, ties in the order the sources were added, re-arming replaces,
// cancelling forgets, and a time in picoseconds survives a change of rate
// where a cycle does not move.
#include "periph/device_events.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace bench {
namespace {

constexpr std::uint32_t k1MhzRateHz = 1'000'000;  // a cycle is 1 us
constexpr Picoseconds kPsPerUs = 1'000'000;

struct Log {
  std::vector<std::string> calls;
  DeviceEvents::Action note(const std::string& name) {
    return [this, name](Cycles due) { calls.push_back(name + "@" + std::to_string(due)); };
  }
};

TEST(DeviceEvents, RunTheDueOnesEarliestFirstAndTiesInTheOrderAdded) {
  DeviceClock clock(k1MhzRateHz);
  DeviceEvents events;
  Log log;
  const DeviceEventId timer = events.add("timer", log.note("timer"));
  const DeviceEventId uart = events.add("uart", log.note("uart"));
  const DeviceEventId tick = events.add("tick", log.note("tick"));
  EXPECT_FALSE(events.next_cycle(clock).has_value()) << "nothing armed";
  events.arm_at_cycle(uart, 30);
  events.arm_at_cycle(tick, 20);
  events.arm_at_cycle(timer, 30);
  EXPECT_EQ(events.next_cycle(clock), Cycles{20});
  EXPECT_EQ(events.run_due(19, clock), 0U) << "none is due before cycle 20";
  EXPECT_EQ(events.run_due(30, clock), 3U);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"tick@20", "timer@30", "uart@30"}));
  EXPECT_FALSE(events.armed(timer)) << "an event that ran is disarmed";
  EXPECT_EQ(events.name(uart), "uart");
}

TEST(DeviceEvents, ReArmingReplacesAndCancellingForgets) {
  DeviceClock clock(k1MhzRateHz);
  DeviceEvents events;
  Log log;
  const DeviceEventId timer = events.add("timer", log.note("timer"));
  events.arm_at_cycle(timer, 10);
  events.arm_at_cycle(timer, 50);
  EXPECT_EQ(events.next_cycle(clock), Cycles{50});
  EXPECT_EQ(events.run_due(49, clock), 0U) << "the earlier time was replaced";
  events.cancel(timer);
  EXPECT_FALSE(events.armed(timer));
  EXPECT_EQ(events.run_due(1000, clock), 0U);
  EXPECT_TRUE(log.calls.empty());
  EXPECT_THROW(events.arm_at_cycle(7, 1), std::out_of_range) << "an id never added";
}

// A periodic model re-arms from its action; every period that falls in the
// span run is run, each with its own due cycle.
TEST(DeviceEvents, APeriodicModelReArmsFromItsAction) {
  DeviceClock clock(k1MhzRateHz);
  DeviceEvents events;
  std::vector<Cycles> ticks;
  DeviceEventId id = 0;
  id = events.add("tick", [&](Cycles due) {
    ticks.push_back(due);
    events.arm_at_cycle(id, due + 100);
  });
  events.arm_at_cycle(id, 100);
  EXPECT_EQ(events.run_due(350, clock), 3U);
  EXPECT_EQ(ticks, (std::vector<Cycles>{100, 200, 300}));
  EXPECT_EQ(events.next_cycle(clock), Cycles{400});
}

TEST(DeviceEvents, ATimeStaysATimeAndACycleACycleWhenTheRateChanges) {
  DeviceClock clock(k1MhzRateHz);
  DeviceEvents events;
  Log log;
  const DeviceEventId by_time = events.add("by_time", log.note("by_time"));
  const DeviceEventId by_cycle = events.add("by_cycle", log.note("by_cycle"));
  events.arm_at_time(by_time, 200 * kPsPerUs);
  events.arm_at_cycle(by_cycle, 200);
  EXPECT_EQ(events.next_cycle(clock), Cycles{200});
  // From cycle 100 on the clock runs at 2 MHz: 200 us is now cycle 100 + 200.
  clock.change_rate(100, 2 * k1MhzRateHz);
  EXPECT_EQ(events.run_due(299, clock), 1U);
  EXPECT_EQ(events.run_due(300, clock), 1U);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"by_cycle@200", "by_time@300"}));
}

}  // namespace
}  // namespace bench
