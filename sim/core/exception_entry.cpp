#include "core/exception_entry.hpp"

#include <fmt/format.h>

#include "common/hex.hpp"

#include "core/exception_frame.hpp"

namespace bench::core {
namespace {

// The first address of the system region, where the default memory map never executes.
constexpr std::uint32_t kNeverExecutable = 0xE0000000;

}  // namespace

Entry ExceptionEntry::take(unsigned number, std::uint32_t return_address, const std::string& cause) {
  const std::uint32_t sp = core_.reg(Reg::sp);
  const std::uint32_t control_word = core_.reg(Reg::control);
  const bool extended = (control_word & control::kFpca) != 0;
  const std::uint32_t frame_bytes = extended ? sizeof(ExtendedFrame) : sizeof(BasicFrame);
  const std::uint32_t frame_address = (sp - frame_bytes) & ~7U;

  ExtendedFrame frame{};
  BasicFrame& basic = frame.basic;
  basic.r0 = core_.reg(Reg::r0);
  basic.r1 = core_.reg(Reg::r1);
  basic.r2 = core_.reg(Reg::r2);
  basic.r3 = core_.reg(Reg::r3);
  basic.r12 = core_.reg(Reg::r12);
  basic.lr = core_.reg(Reg::lr);
  basic.return_address = return_address & ~1U;
  basic.xpsr = core_.reg(Reg::xpsr) & ~xpsr::kStackRealigned;
  if ((sp & 4U) != 0) basic.xpsr |= xpsr::kStackRealigned;
  if (extended) {
    for (unsigned i = 0; i < 16; ++i) frame.s.at(i) = core_.reg(SReg{i});
    frame.fpscr = core_.reg(Reg::fpscr);
  }

  const std::string stacking = exception_name(number) + " after " + cause;
  if (!holds_stack_(frame_address, frame_bytes) ||
      !core_.try_write(frame_address, &frame, frame_bytes)) {
    return Entry{true, 0,
                 fmt::format("locked up: cannot push the exception frame for {} at {} (stack pointer {} is outside "
                             "SRAM: stack overflow?)",
                             stacking, hex_word(frame_address), hex_word(sp))};
  }
  std::uint32_t vector = 0;
  if (!core_.try_read(scs_.vtor() + 4 * number, &vector, sizeof vector)) {
    scs_.record_fault_status(0, SystemControlSpace::kHfsrVectTbl);
    return Entry{true, 0, "locked up: cannot read the vector of " + exception_name(number)};
  }
  const bool from_handler = exceptions_.in_handler();
  core_.set_reg(Reg::sp, frame_address);
  core_.set_reg(Reg::lr, extended ? (from_handler ? exc_return::kHandlerExtended : exc_return::kThreadMainExtended)
                                  : (from_handler ? exc_return::kHandlerBasic : exc_return::kThreadMainBasic));
  core_.set_reg(Reg::control, control_word & ~control::kFpca);
  core_.set_reg(Reg::ipsr, number);
  exceptions_.activate(number);
  last_cause_ = cause;
  taken_(exception_name(number) + " taken at " + where_(return_address) + ": " + cause);
  // The default memory map never executes from 0xE0000000 up (system
  // space): a handler there, such as the 0xFFFFFFFE of an erased vector, is
  // an instruction fetch refused as a MemManage fault, taken inside this
  // exception (so from HardFault a lockup). Caught here, before the emulator
  // could take a fetch up there for an exception return.
  if (vector >= kNeverExecutable) {
    return raise_fault(exception::kMemManage, SystemControlSpace::kCfsrIaccViol, vector & ~1U,
                       "instruction fetch from " + hex_word(vector & ~1U) + ", never executable, for the vector " +
                           hex_word(vector) + " of " + exception_name(number) +
                           (vector == 0xFFFFFFFF ? " (an erased vector table?)" : ""));
  }
  if ((vector & 1U) == 0) {
    return raise_fault(exception::kUsageFault, SystemControlSpace::kCfsrInvState, vector,
                       "vector " + hex_word(vector) + " of " + exception_name(number) + " is not a Thumb address");
  }
  return Entry{false, vector & ~1U, {}};
}

Entry ExceptionEntry::raise_fault(unsigned number, std::uint32_t cfsr_bits, std::uint32_t return_address,
                                  const std::string& cause) {
  const bool primask = (core_.reg(Reg::primask) & 1U) != 0;
  const ExceptionState::FaultRoute route = exceptions_.route_fault(number, primask);
  if (route.lockup) {
    return Entry{true, 0,
                 "locked up: " + exception_name(number) + " (" + cause + ") at " + where_(return_address) +
                     " while in " + exception_name(exceptions_.current().value_or(0))};
  }
  scs_.record_fault_status(cfsr_bits, route.escalated ? SystemControlSpace::kHfsrForced : 0);
  return take(route.number, return_address, route.escalated ? exception_name(number) + " escalated: " + cause : cause);
}

}  // namespace bench::core
