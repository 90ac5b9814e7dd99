// Armv7-M exception entry done on the host, since the emulator delivers no
// exceptions: PushStack (the basic or extended frame on the main stack,
// realigned to 8 bytes), ExceptionTaken (LR, CONTROL, IPSR, the handler read
// from the vector table at that moment) and the routing of a synchronous fault
// to itself, to HardFault or to lockup.
//
// Not modelled: lazy FP stacking (the FP registers are stacked at once), the
// process stack, tail-chaining and late arrival.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/emulator.hpp"
#include "core/exception_state.hpp"
#include "core/system_control_space.hpp"

namespace bench::core {

struct Entry {
  bool locked_up = false;
  std::uint32_t handler = 0;  // where execution goes on, when not locked up
  std::string detail;         // why the core locked up
};

class ExceptionEntry {
 public:
  // `where` names an address for messages; `taken` hears of every exception
  // taken; `holds_stack` says where a frame may be pushed (the board's SRAM).
  using Describe = std::function<std::string(std::uint32_t address)>;
  using Report = std::function<void(const std::string& message)>;
  using StackCheck = std::function<bool(std::uint32_t address, std::uint32_t size)>;

  ExceptionEntry(Emulator& core, SystemControlSpace& scs, ExceptionState& exceptions, Describe where, Report taken,
                 StackCheck holds_stack)
      : core_(core),
        scs_(scs),
        exceptions_(exceptions),
        where_(std::move(where)),
        taken_(std::move(taken)),
        holds_stack_(std::move(holds_stack)) {}

  // Takes exception `number` with `return_address` stacked.
  Entry take(unsigned number, std::uint32_t return_address, const std::string& cause);
  // A synchronous fault with its CFSR bits: taken as itself, escalated to
  // HardFault (HFSR.FORCED), or a lockup.
  Entry raise_fault(unsigned number, std::uint32_t cfsr_bits, std::uint32_t return_address, const std::string& cause);

  // What brought the core into the exception taken last.
  const std::string& last_cause() const { return last_cause_; }

 private:
  Emulator& core_;
  SystemControlSpace& scs_;
  ExceptionState& exceptions_;
  Describe where_;
  Report taken_;
  StackCheck holds_stack_;
  std::string last_cause_;
};

}  // namespace bench::core
