// Which exception the core runs at and which it takes next, after the
// Armv7-M exception model's pseudo-code: ExecutionPriority, the split of a
// priority into group priority and sub-priority by AIRCR.PRIGROUP, the choice
// among pending exceptions, preemption, the tail-chaining decision at
// ExceptionReturn, late arrival during exception entry, and MSR BASEPRI_MAX.
// For the end of a run: why an exception left pending was never taken.
//
// Priorities: -3 Reset, -2 NMI, -1 HardFault, otherwise the stored priority
// byte (on this part bits 7:5; the rest read as zero). Lower is more urgent.
//
// Readings chosen where the pseudo-code is loose:
// - The group/sub-priority split applies to configurable priorities only; the
//   fixed negative ones are their own group (the pseudo-code's MOD would fold
//   HardFault's -1 onto NMI's level).
// - Preemption compares group priorities only; among pending exceptions the
//   lowest group wins, then the lowest sub-priority, then the lowest
//   exception number.
// - Late arrival: an exception that becomes pending while the core stacks for
//   another is taken in its place, on the same frame, when its group priority
//   is strictly more urgent; the one displaced stays pending and is taken by
//   tail-chaining after it.
// Plain C++: no emulator include.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace bench::core {

namespace priority {
// Execution priority with nothing active and no mask: Thread mode.
inline constexpr int kThread = 256;
inline constexpr int kReset = -3;
inline constexpr int kNmi = -2;
inline constexpr int kHardFault = -1;
// AIRCR.PRIGROUP is bits 10:8.
inline constexpr unsigned kPrigroupShift = 8;
inline constexpr std::uint32_t kPrigroupMask = 7U << kPrigroupShift;
}  // namespace priority

// The special-purpose mask registers.
struct PriorityMasks {
  bool primask = false;      // PRIMASK.PM: execution priority 0
  std::uint8_t basepri = 0;  // BASEPRI as stored; 0 masks nothing
  bool faultmask = false;    // FAULTMASK.FM: execution priority -1
};

// An exception by its number (1 Reset .. 15 SysTick, 16 + n interrupt n) and
// its current priority.
struct Prioritised {
  unsigned number = 0;
  int priority = 0;
  friend bool operator==(const Prioritised&, const Prioritised&) = default;
};

// The group priority of `priority` under PRIGROUP 0..7: its bits
// [PRIGROUP:0] cleared. Negative (fixed) priorities are returned unchanged.
int group_priority(int priority, unsigned prigroup);
// The sub-priority: bits [PRIGROUP:0] (0 for the fixed priorities).
int sub_priority(int priority, unsigned prigroup);

// ExecutionPriority: the most urgent group priority among the active
// exceptions (Thread mode: 256), lowered by BASEPRI's group, by PRIMASK to 0
// and by FAULTMASK to -1.
int execution_priority(std::span<const Prioritised> active, const PriorityMasks& masks, unsigned prigroup);

// MSR BASEPRI_MAX: the write takes effect only when it raises the masking
// level: a value other than 0, and BASEPRI is 0 or the value is lower.
// `implemented` is the mask of the priority bits the part has.
std::uint8_t basepri_max_write(std::uint8_t basepri, std::uint8_t value, std::uint8_t implemented = 0xE0);

// The pending exception that wins arbitration, if any.
std::optional<Prioritised> highest_pending(std::span<const Prioritised> pending, unsigned prigroup);

// Whether `candidate` preempts code running at `execution`.
bool preempts(const Prioritised& candidate, int execution, unsigned prigroup);

// At an instruction boundary: the pending exception the core takes now, if any.
std::optional<Prioritised> exception_to_take(std::span<const Prioritised> pending, std::span<const Prioritised> active,
                                             const PriorityMasks& masks, unsigned prigroup);

// At an exception return: the pending exception the core tail-chains into
// instead of unstacking, if any. `active_after` is the active set without
// the exception returning; `masks` as they are after the return.
std::optional<Prioritised> tail_chain_target(std::span<const Prioritised> pending,
                                             std::span<const Prioritised> active_after, const PriorityMasks& masks,
                                             unsigned prigroup);

// During the stacking for `taking`, `arriving` becomes pending: whether the
// core takes `arriving` instead, on the frame already being pushed.
bool late_arrival_replaces(const Prioritised& taking, const Prioritised& arriving, unsigned prigroup);

// Why a pending exception is not taken in this state.
struct Blocked {
  enum class Reason : std::uint8_t {
    none,             // it would be taken
    disabled,         // an interrupt pending while its ISER bit is clear
    faultmask,        // FAULTMASK holds execution at -1
    primask,          // PRIMASK holds execution at 0
    basepri,          // BASEPRI's level is not above it
    active_priority,  // an active exception at its group priority or more urgent
  };
  Reason reason = Reason::none;
  int execution = priority::kThread;  // the execution priority that holds it back
  std::optional<unsigned> by_active;  // the active exception behind it, for active_priority
};
Blocked why_not_taken(const Prioritised& candidate, bool enabled, std::span<const Prioritised> active,
                      const PriorityMasks& masks, unsigned prigroup);

// One line for an end-of-run report: "interrupt 5 (priority 0x40) was left
// pending and never taken: BASEPRI 0x20 masks priority 0x20 and below".
// `name` names the exception.
std::string describe_blocked(const std::string& name, const Prioritised& candidate, const Blocked& blocked,
                             const PriorityMasks& masks, const std::string& active_name);

}  // namespace bench::core
