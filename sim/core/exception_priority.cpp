#include "core/exception_priority.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace bench::core {
namespace {

// The sub-priority field: bits [PRIGROUP:0].
int sub_mask(unsigned prigroup) { return (2 << (prigroup & 7U)) - 1; }

// Arbitration order: group, then sub-priority, then number.
bool more_urgent(const Prioritised& a, const Prioritised& b, unsigned prigroup) {
  const int group_a = group_priority(a.priority, prigroup);
  const int group_b = group_priority(b.priority, prigroup);
  if (group_a != group_b) return group_a < group_b;
  const int sub_a = sub_priority(a.priority, prigroup);
  const int sub_b = sub_priority(b.priority, prigroup);
  if (sub_a != sub_b) return sub_a < sub_b;
  return a.number < b.number;
}

// The most urgent active exception's group priority (Thread: 256), and which it is.
std::optional<Prioritised> most_urgent_active(std::span<const Prioritised> active, unsigned prigroup) {
  std::optional<Prioritised> best;
  for (const Prioritised& a : active) {
    if (!best || group_priority(a.priority, prigroup) < group_priority(best->priority, prigroup)) best = a;
  }
  return best;
}

}  // namespace

int group_priority(int priority, unsigned prigroup) {
  if (priority < 0) return priority;
  return priority & ~sub_mask(prigroup);
}

int sub_priority(int priority, unsigned prigroup) {
  if (priority < 0) return 0;
  return priority & sub_mask(prigroup);
}

int execution_priority(std::span<const Prioritised> active, const PriorityMasks& masks, unsigned prigroup) {
  int highest = priority::kThread;
  if (const auto urgent = most_urgent_active(active, prigroup)) highest = group_priority(urgent->priority, prigroup);
  int boosted = priority::kThread;
  if (masks.basepri != 0) boosted = group_priority(masks.basepri, prigroup);
  if (masks.primask) boosted = 0;
  if (masks.faultmask) boosted = priority::kHardFault;
  return std::min(boosted, highest);
}

std::uint8_t basepri_max_write(std::uint8_t basepri, std::uint8_t value, std::uint8_t implemented) {
  const auto written = static_cast<std::uint8_t>(value & implemented);
  if (written != 0 && (basepri == 0 || written < basepri)) return written;
  return basepri;
}

std::optional<Prioritised> highest_pending(std::span<const Prioritised> pending, unsigned prigroup) {
  std::optional<Prioritised> best;
  for (const Prioritised& p : pending) {
    if (!best || more_urgent(p, *best, prigroup)) best = p;
  }
  return best;
}

bool preempts(const Prioritised& candidate, int execution, unsigned prigroup) {
  return group_priority(candidate.priority, prigroup) < execution;
}

std::optional<Prioritised> exception_to_take(std::span<const Prioritised> pending, std::span<const Prioritised> active,
                                             const PriorityMasks& masks, unsigned prigroup) {
  const auto best = highest_pending(pending, prigroup);
  if (!best || !preempts(*best, execution_priority(active, masks, prigroup), prigroup)) return std::nullopt;
  return best;
}

std::optional<Prioritised> tail_chain_target(std::span<const Prioritised> pending,
                                             std::span<const Prioritised> active_after, const PriorityMasks& masks,
                                             unsigned prigroup) {
  // The same question as at any boundary, asked of the state the return
  // would leave: a pending exception that would preempt it at once is taken
  // without unstacking and stacking again.
  return exception_to_take(pending, active_after, masks, prigroup);
}

bool late_arrival_replaces(const Prioritised& taking, const Prioritised& arriving, unsigned prigroup) {
  return group_priority(arriving.priority, prigroup) < group_priority(taking.priority, prigroup);
}

Blocked why_not_taken(const Prioritised& candidate, bool enabled, std::span<const Prioritised> active,
                      const PriorityMasks& masks, unsigned prigroup) {
  Blocked blocked;
  blocked.execution = execution_priority(active, masks, prigroup);
  if (!enabled) {
    blocked.reason = Blocked::Reason::disabled;
    return blocked;
  }
  const int group = group_priority(candidate.priority, prigroup);
  if (group < blocked.execution) return blocked;  // it would be taken
  // The first of the masks, most severe first, that holds execution at or
  // above the candidate; else the active exception that does.
  if (masks.faultmask && group >= priority::kHardFault) {
    blocked.reason = Blocked::Reason::faultmask;
  } else if (masks.primask && group >= 0) {
    blocked.reason = Blocked::Reason::primask;
  } else if (masks.basepri != 0 && group >= group_priority(masks.basepri, prigroup)) {
    blocked.reason = Blocked::Reason::basepri;
  } else {
    blocked.reason = Blocked::Reason::active_priority;
    if (const auto urgent = most_urgent_active(active, prigroup)) blocked.by_active = urgent->number;
  }
  return blocked;
}

std::string describe_blocked(const std::string& name, const Prioritised& candidate, const Blocked& blocked,
                             const PriorityMasks& masks, const std::string& active_name) {
  std::string what = fmt::format("{} (priority {:#04x}) was left pending and never taken: ", name,
                                 static_cast<unsigned>(std::max(candidate.priority, 0)));
  switch (blocked.reason) {
    case Blocked::Reason::none:
      return fmt::format("{} is pending and would be taken next", name);
    case Blocked::Reason::disabled:
      return what + "its interrupt is not enabled (its ISER bit is clear)";
    case Blocked::Reason::faultmask:
      return what + "FAULTMASK is set, which masks everything but NMI";
    case Blocked::Reason::primask:
      return what + "PRIMASK is set (cpsid i), which masks every configurable priority";
    case Blocked::Reason::basepri:
      return what + fmt::format("BASEPRI {:#04x} masks priorities {:#04x} to 0xff", masks.basepri, masks.basepri);
    case Blocked::Reason::active_priority:
      return what + fmt::format("{} is active at group priority {} and never returned", active_name, blocked.execution);
  }
  return what;
}

}  // namespace bench::core
