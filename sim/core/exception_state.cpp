#include "core/exception_state.hpp"

#include <algorithm>
#include <array>

namespace bench::core {

namespace {

struct ExceptionRow {
  unsigned number;
  std::string_view name;
  std::string_view pend_word;  // empty: not pended from outside
};

constexpr std::array<ExceptionRow, 10> kExceptions = {{
    {exception::kReset, "Reset", ""},
    {exception::kNmi, "NMI", "nmi"},
    {exception::kHardFault, "HardFault", ""},
    {exception::kMemManage, "MemManage", ""},
    {exception::kBusFault, "BusFault", ""},
    {exception::kUsageFault, "UsageFault", ""},
    {exception::kSvCall, "SVCall", "svcall"},
    {exception::kDebugMonitor, "DebugMonitor", ""},
    {exception::kPendSv, "PendSV", "pendsv"},
    {exception::kSysTick, "SysTick", "systick"},
}};

// The order the words are offered in messages.
constexpr std::array<unsigned, 4> kPendOrder = {exception::kNmi, exception::kSysTick, exception::kPendSv,
                                                exception::kSvCall};

const ExceptionRow* row_of(unsigned number) {
  const auto* found = std::ranges::find_if(kExceptions, [number](const ExceptionRow& row) { return row.number == number; });
  return found == kExceptions.end() ? nullptr : found;
}

}  // namespace

std::string exception_name(unsigned number) {
  if (const ExceptionRow* row = row_of(number)) return std::string(row->name);
  if (number >= 16) return "interrupt " + std::to_string(number - 16);
  return "exception " + std::to_string(number);
}

std::optional<unsigned> pendable_exception(std::string_view word) {
  const auto* found = std::ranges::find_if(
      kExceptions, [word](const ExceptionRow& row) { return !row.pend_word.empty() && row.pend_word == word; });
  if (found == kExceptions.end()) return std::nullopt;
  return found->number;
}

std::string pendable_words(std::string_view last_separator) {
  std::string text;
  std::size_t written = 0;
  for (const unsigned number : kPendOrder) {
    if (written > 0) text += written + 1 == kPendOrder.size() ? last_separator : std::string_view(", ");
    text += row_of(number)->pend_word;
    ++written;
  }
  return text;
}

int ExceptionState::priority_of(unsigned number) const {
  if (number == exception::kReset) return -3;
  if (number == exception::kNmi) return -2;
  if (number == exception::kHardFault) return -1;
  if (number < 16) return scs_.system_priority(number);
  return 0;
}

int ExceptionState::execution_priority(bool primask) const {
  int priority = kThreadPriority;
  for (unsigned number : active_) priority = std::min(priority, priority_of(number));
  if (primask) priority = std::min(priority, 0);
  return priority;
}

void ExceptionState::pend(unsigned number) {
  if (!is_pending(number)) pending_.push_back(number);
}

bool ExceptionState::is_pending(unsigned number) const {
  return std::find(pending_.begin(), pending_.end(), number) != pending_.end();
}

std::optional<unsigned> ExceptionState::next_to_take(bool primask) const {
  // PRIMASK masks everything of configurable priority, NMI and HardFault excepted.
  const int running = execution_priority(primask);
  std::optional<unsigned> best;
  for (unsigned number : pending_) {
    const int priority = priority_of(number);
    if (priority >= running) continue;
    if (!best || priority < priority_of(*best) || (priority == priority_of(*best) && number < *best)) best = number;
  }
  return best;
}

ExceptionState::FaultRoute ExceptionState::route_fault(unsigned fault, bool primask) const {
  const int running = execution_priority(primask);
  if (fault != exception::kHardFault) {
    std::uint32_t enable = 0;
    if (fault == exception::kMemManage) enable = SystemControlSpace::kShcsrMemFaultEna;
    if (fault == exception::kBusFault) enable = SystemControlSpace::kShcsrBusFaultEna;
    if (fault == exception::kUsageFault) enable = SystemControlSpace::kShcsrUsgFaultEna;
    if ((scs_.shcsr() & enable) != 0 && priority_of(fault) < running) return FaultRoute{false, fault, false};
  }
  if (priority_of(exception::kHardFault) < running) {
    return FaultRoute{false, exception::kHardFault, fault != exception::kHardFault};
  }
  return FaultRoute{true, fault, false};
}

void ExceptionState::activate(unsigned number) {
  pending_.erase(std::remove(pending_.begin(), pending_.end(), number), pending_.end());
  active_.push_back(number);
}

std::optional<unsigned> ExceptionState::current() const {
  if (active_.empty()) return std::nullopt;
  return active_.back();
}

}  // namespace bench::core
