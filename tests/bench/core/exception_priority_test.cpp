// The exception model's priority rules against hand-worked states: the
// group/sub-priority split, ExecutionPriority, BASEPRI_MAX, arbitration,
// preemption, tail-chaining, late arrival and the end-of-run reason.
#include "core/exception_priority.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace bench::core {
namespace {

constexpr unsigned kSysTick = 15;
constexpr unsigned kPendSv = 14;
constexpr unsigned kNmi = 2;
constexpr unsigned kHardFault = 3;
constexpr unsigned irq(unsigned n) { return 16 + n; }

TEST(ExceptionPriority, PrigroupSplitsGroupAndSubPriority) {
  struct Case {
    int priority;
    unsigned prigroup;
    int group, sub;
  };
  const Case cases[] = {
      {0xA0, 0, 0xA0, 0x00}, {0xA0, 4, 0xA0, 0x00},  // sub-priority bits [4:0] are not implemented
      {0xA0, 5, 0x80, 0x20}, {0xA0, 6, 0x80, 0x20}, {0xE0, 6, 0x80, 0x60}, {0xA0, 7, 0x00, 0xA0},
      {0x60, 5, 0x40, 0x20}, {-1, 7, -1, 0},        {-2, 5, -2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(group_priority(c.priority, c.prigroup), c.group) << c.priority << " PRIGROUP " << c.prigroup;
    EXPECT_EQ(sub_priority(c.priority, c.prigroup), c.sub) << c.priority << " PRIGROUP " << c.prigroup;
  }
}

TEST(ExceptionPriority, ExecutionPriorityFromActiveExceptionsAndMasks) {
  struct Case {
    const char* what;
    std::vector<Prioritised> active;
    PriorityMasks masks;
    unsigned prigroup;
    int execution;
  };
  const Case cases[] = {
      {"Thread mode, nothing masked", {}, {}, 0, 256},
      {"one handler", {{kSysTick, 0x40}}, {}, 0, 0x40},
      {"nested: the most urgent active", {{kSysTick, 0x40}, {irq(5), 0x20}}, {}, 0, 0x20},
      {"PRIMASK raises to 0", {{kSysTick, 0x40}}, {true, 0, false}, 0, 0},
      {"PRIMASK does not lower HardFault's -1", {{kHardFault, -1}}, {true, 0, false}, 0, -1},
      {"FAULTMASK raises to -1", {}, {false, 0, true}, 0, -1},
      {"FAULTMASK under an NMI", {{kNmi, -2}}, {false, 0, true}, 0, -2},
      {"BASEPRI above the active level", {{irq(1), 0x80}}, {false, 0x60, false}, 0, 0x60},
      {"BASEPRI below the active level", {{irq(1), 0x20}}, {false, 0x60, false}, 0, 0x20},
      {"BASEPRI alone", {}, {false, 0xE0, false}, 0, 0xE0},
      {"the active level's group under PRIGROUP 6", {{irq(1), 0xE0}}, {}, 6, 0x80},
      {"BASEPRI's group under PRIGROUP 5", {}, {false, 0x60, false}, 5, 0x40},
      {"PRIGROUP 7: every configurable priority is group 0", {{irq(2), 0xC0}}, {}, 7, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(execution_priority(c.active, c.masks, c.prigroup), c.execution) << c.what;
  }
}

TEST(ExceptionPriority, BasepriMaxOnlyRaisesTheMaskingLevel) {
  struct Case {
    std::uint8_t basepri, value, result;
  };
  const Case cases[] = {
      {0x00, 0x40, 0x40},  // from no masking
      {0x40, 0x20, 0x20},  // more urgent: taken
      {0x40, 0x60, 0x40},  // less urgent: ignored
      {0x40, 0x40, 0x40},  // the same
      {0x40, 0x00, 0x40},  // 0 would unmask: ignored
      {0x00, 0x1F, 0x00},  // only unimplemented bits: 0
      {0x40, 0x3F, 0x20},  // 0x3F keeps 0x20
  };
  for (const Case& c : cases) {
    EXPECT_EQ(basepri_max_write(c.basepri, c.value), c.result) << int{c.basepri} << " <- " << int{c.value};
  }
}

TEST(ExceptionPriority, ArbitrationByGroupThenSubPriorityThenNumber) {
  struct Case {
    const char* what;
    std::vector<Prioritised> pending;
    unsigned prigroup;
    unsigned winner;
  };
  const Case cases[] = {
      {"the more urgent", {{irq(3), 0x40}, {irq(9), 0x20}}, 0, irq(9)},
      {"a tie goes to the lower number", {{irq(3), 0x40}, {irq(1), 0x40}}, 0, irq(1)},
      {"SysTick before interrupt 0 at equal priority", {{irq(0), 0x40}, {kSysTick, 0x40}}, 0, kSysTick},
      {"same group: the lower sub-priority", {{irq(1), 0x60}, {irq(7), 0x40}}, 5, irq(7)},
      {"group first, whatever the sub-priority", {{irq(1), 0x40}, {irq(7), 0x20}}, 5, irq(7)},
      {"NMI over everything", {{irq(0), 0x00}, {kNmi, -2}, {kHardFault, -1}}, 0, kNmi},
  };
  for (const Case& c : cases) {
    const auto winner = highest_pending(c.pending, c.prigroup);
    ASSERT_TRUE(winner.has_value()) << c.what;
    EXPECT_EQ(winner->number, c.winner) << c.what;
  }
  EXPECT_FALSE(highest_pending({}, 0).has_value());
}

TEST(ExceptionPriority, WhatIsTakenAtAnInstructionBoundary) {
  struct Case {
    const char* what;
    std::vector<Prioritised> pending;
    std::vector<Prioritised> active;
    PriorityMasks masks;
    unsigned prigroup;
    std::optional<unsigned> taken;
  };
  const Case cases[] = {
      {"from Thread mode", {{kSysTick, 0xE0}}, {}, {}, 0, kSysTick},
      {"a more urgent one preempts", {{irq(2), 0x20}}, {{kSysTick, 0x40}}, {}, 0, irq(2)},
      {"an equal one waits", {{irq(2), 0x40}}, {{kSysTick, 0x40}}, {}, 0, std::nullopt},
      {"a less urgent one waits", {{irq(2), 0x60}}, {{kSysTick, 0x40}}, {}, 0, std::nullopt},
      {"a better sub-priority does not preempt", {{irq(2), 0x40}}, {{kSysTick, 0x60}}, {}, 5, std::nullopt},
      {"a better group does", {{irq(2), 0x20}}, {{kSysTick, 0x60}}, {}, 5, irq(2)},
      {"PRIMASK holds back priority 0", {{irq(2), 0x00}}, {}, {true, 0, false}, 0, std::nullopt},
      {"PRIMASK lets NMI through", {{kNmi, -2}}, {}, {true, 0, false}, 0, kNmi},
      {"PRIMASK lets HardFault through", {{kHardFault, -1}}, {}, {true, 0, false}, 0, kHardFault},
      {"FAULTMASK holds back HardFault", {{kHardFault, -1}}, {}, {false, 0, true}, 0, std::nullopt},
      {"BASEPRI masks its level", {{irq(2), 0x40}}, {}, {false, 0x40, false}, 0, std::nullopt},
      {"BASEPRI passes a more urgent one", {{irq(2), 0x20}}, {}, {false, 0x40, false}, 0, irq(2)},
      {"the winner decides: it is masked, the other too",
       {{irq(4), 0x40}, {kPendSv, 0xE0}},
       {},
       {false, 0x40, false},
       0,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto taken = exception_to_take(c.pending, c.active, c.masks, c.prigroup);
    EXPECT_EQ(taken ? std::optional<unsigned>(taken->number) : std::nullopt, c.taken) << c.what;
  }
}

// At exception return the core goes straight into a pending exception that
// would preempt what it returns to; otherwise it unstacks.
TEST(ExceptionPriority, TailChainingAtExceptionReturn) {
  struct Case {
    const char* what;
    std::vector<Prioritised> pending;
    std::vector<Prioritised> active_after;  // the returning exception left out
    PriorityMasks masks;
    std::optional<unsigned> chained;
  };
  const Case cases[] = {
      {"back to Thread with a pending one: chained", {{irq(6), 0x60}}, {}, {}, irq(6)},
      {"back to a handler it cannot preempt: unstacked", {{irq(6), 0x60}}, {{kSysTick, 0x40}}, {}, std::nullopt},
      {"back to a handler it preempts: chained", {{irq(6), 0x20}}, {{kSysTick, 0x40}}, {}, irq(6)},
      {"BASEPRI after the return masks it", {{irq(6), 0x60}}, {}, {false, 0x40, false}, std::nullopt},
      {"nothing pending", {}, {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto chained = tail_chain_target(c.pending, c.active_after, c.masks, 0);
    EXPECT_EQ(chained ? std::optional<unsigned>(chained->number) : std::nullopt, c.chained) << c.what;
  }
}

TEST(ExceptionPriority, LateArrivalNeedsAMoreUrgentGroup) {
  struct Case {
    Prioritised taking, arriving;
    unsigned prigroup;
    bool replaces;
  };
  const Case cases[] = {
      {{kSysTick, 0x40}, {irq(1), 0x20}, 0, true},  {{kSysTick, 0x40}, {irq(1), 0x40}, 0, false},
      {{kSysTick, 0x40}, {irq(1), 0x60}, 0, false}, {{kSysTick, 0x60}, {irq(1), 0x40}, 5, false},
      {{kSysTick, 0x60}, {irq(1), 0x20}, 5, true},  {{irq(1), 0x00}, {kNmi, -2}, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(late_arrival_replaces(c.taking, c.arriving, c.prigroup), c.replaces)
        << c.taking.priority << " then " << c.arriving.priority << " PRIGROUP " << c.prigroup;
  }
}

TEST(ExceptionPriority, WhyAPendingExceptionIsNotTaken) {
  using Reason = Blocked::Reason;
  struct Case {
    const char* what;
    Prioritised candidate;
    bool enabled;
    std::vector<Prioritised> active;
    PriorityMasks masks;
    Reason reason;
    std::optional<unsigned> by_active;
    const char* message_part;
  };
  const Case cases[] = {
      {"taken", {irq(5), 0x40}, true, {}, {}, Reason::none, std::nullopt, "would be taken next"},
      {"disabled", {irq(5), 0x40}, false, {}, {}, Reason::disabled, std::nullopt, "ISER bit is clear"},
      {"PRIMASK", {irq(5), 0x40}, true, {}, {true, 0, false}, Reason::primask, std::nullopt, "PRIMASK is set"},
      {"FAULTMASK", {kHardFault, -1}, true, {}, {false, 0, true}, Reason::faultmask, std::nullopt, "FAULTMASK"},
      {"BASEPRI",
       {irq(5), 0x40},
       true,
       {},
       {false, 0x20, false},
       Reason::basepri,
       std::nullopt,
       "BASEPRI 0x20 masks priorities 0x20 to 0xff"},
      {"a handler that never returns",
       {irq(5), 0x40},
       true,
       {{kSysTick, 0x20}},
       {},
       Reason::active_priority,
       kSysTick,
       "SysTick is active at group priority 32"},
  };
  for (const Case& c : cases) {
    const Blocked blocked = why_not_taken(c.candidate, c.enabled, c.active, c.masks, 0);
    EXPECT_EQ(blocked.reason, c.reason) << c.what;
    EXPECT_EQ(blocked.by_active, c.by_active) << c.what;
    const std::string line = describe_blocked("interrupt 5", c.candidate, blocked, c.masks, "SysTick");
    EXPECT_NE(line.find(c.message_part), std::string::npos) << c.what << ": " << line;
  }
}

}  // namespace
}  // namespace bench::core
