// The Armv7-M exception priorities and states that this firmware's end states
// rest on, kept apart from the emulator so that they can be tested alone.
//
// Modelled: fixed priorities of NMI (-2) and HardFault (-1); configurable
// priorities of the system exceptions from SHPR (0 by default); external
// interrupts at priority 0 (the bench never raises one); pending and active
// states; the execution priority, boosted to 0 by PRIMASK; escalation of a
// disabled or insufficiently urgent MemManage, BusFault or UsageFault to
// HardFault, and lockup for a fault at priority -1 or above.
// Not modelled: exception return (no handler of this firmware returns), tail
// chaining, late arrival, priority grouping, FAULTMASK and BASEPRI.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/system_control_space.hpp"

namespace bench::core {

namespace exception {
inline constexpr unsigned kReset = 1;
inline constexpr unsigned kNmi = 2;
inline constexpr unsigned kHardFault = 3;
inline constexpr unsigned kMemManage = 4;
inline constexpr unsigned kBusFault = 5;
inline constexpr unsigned kUsageFault = 6;
inline constexpr unsigned kSvCall = 11;
inline constexpr unsigned kDebugMonitor = 12;
inline constexpr unsigned kPendSv = 14;
inline constexpr unsigned kSysTick = 15;
}  // namespace exception

// The architecture's name of an exception ("SysTick"), "interrupt n" past 15.
std::string exception_name(unsigned number);
// The exceptions a run may set pending from outside (--pend, a debugger's
// "monitor pend"), by their lower-case words: "nmi", "systick", "pendsv", "svcall".
std::optional<unsigned> pendable_exception(std::string_view word);
// Those words, for messages: "nmi, systick, pendsv or svcall".
std::string pendable_words(std::string_view last_separator);

class ExceptionState {
 public:
  // Lower numbers are more urgent; nothing active in Thread mode is 256.
  static constexpr int kThreadPriority = 256;

  explicit ExceptionState(const SystemControlSpace& scs) : scs_(scs) {}

  int priority_of(unsigned number) const;
  int execution_priority(bool primask) const;

  void pend(unsigned number);
  bool is_pending(unsigned number) const;
  // The pending exception that would preempt now, if any: the most urgent,
  // the lower number on a tie.
  std::optional<unsigned> next_to_take(bool primask) const;

  struct FaultRoute {
    bool lockup;      // no exception can be taken: the core locks up
    unsigned number;  // what is taken otherwise
    bool escalated;   // taken as HardFault in place of the fault itself
  };
  FaultRoute route_fault(unsigned fault, bool primask) const;

  void activate(unsigned number);
  std::optional<unsigned> current() const;
  bool in_handler() const { return !active_.empty(); }
  // Nothing active or pending, as after a reset.
  void reset() {
    active_.clear();
    pending_.clear();
  }

 private:
  const SystemControlSpace& scs_;
  std::vector<unsigned> active_;   // in order of activation
  std::vector<unsigned> pending_;  // few at a time
};

}  // namespace bench::core
