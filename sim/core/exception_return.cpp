#include "core/exception_return.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstring>

namespace bench::core {
namespace {

constexpr std::uint32_t kBasicBytes = sizeof(BasicFrame);
constexpr std::uint32_t kExtendedBytes = sizeof(ExtendedFrame);
constexpr std::uint32_t kFpOffset = offsetof(ExtendedFrame, s);
constexpr std::uint32_t kFpscrOffset = offsetof(ExtendedFrame, fpscr);

ReturnOutcome invalid_return(std::string reason, bool deactivate = false) {
  ReturnOutcome outcome;
  outcome.kind = ReturnOutcome::Kind::usage_fault;
  outcome.cfsr_bits = cfsr::kInvPc;
  outcome.deactivate = deactivate;
  outcome.reason = std::move(reason);
  return outcome;
}

}  // namespace

PushOutcome PushStack(StackedCore& core, StackMemory& memory, FpContextControl& fp, std::uint32_t return_address,
                      bool stkalign, const FpReadiness& readiness) {
  PushOutcome out;
  out.extended = (core.control & control::kFpca) != 0;
  const std::uint32_t frame_bytes = out.extended ? kExtendedBytes : kBasicBytes;
  const bool force_align = out.extended || stkalign;
  const std::uint32_t sp_mask = force_align ? ~7U : ~3U;
  const bool process = core.on_process_stack();
  std::uint32_t& sp = process ? core.psp : core.msp;
  const bool realigned = force_align && (sp & 4U) != 0;
  sp = (sp - frame_bytes) & sp_mask;
  out.frame = sp;

  const std::array<std::uint32_t, 8> words = {
      core.r[0],
      core.r[1],
      core.r[2],
      core.r[3],
      core.r[12],
      core.lr,
      return_address & ~1U,
      (core.xpsr & ~xpsr::kStackRealigned) | (realigned ? xpsr::kStackRealigned : 0U)};
  const auto store = [&](std::uint32_t offset, std::uint32_t value) {
    if (!memory.write_word(out.frame + offset, value) && !out.stacking_fault) {
      out.stacking_fault = true;
      out.faulting_address = out.frame + offset;
    }
  };
  for (std::uint32_t i = 0; i < words.size(); ++i) store(4 * i, words.at(i));
  if (out.extended) {
    if ((fp.fpccr & fpccr::kLspen) == 0) {
      for (std::uint32_t i = 0; i < 16; ++i) store(kFpOffset + 4 * i, core.s.at(i));
      store(kFpscrOffset, core.fpscr);
    } else {
      // UpdateFPCCR: the space is reserved; the save waits for the handler's first FP instruction.
      fp.fpcar = (out.frame + kFpOffset) & ~7U;
      std::uint32_t flags = fpccr::kLspAct;
      if (!readiness.privileged) flags |= fpccr::kUser;
      if (!core.handler_mode()) flags |= fpccr::kThread;
      if (readiness.hard_fault) flags |= fpccr::kHfRdy;
      if (readiness.bus_fault) flags |= fpccr::kBfRdy;
      if (readiness.mem_manage) flags |= fpccr::kMmRdy;
      if (readiness.debug_monitor) flags |= fpccr::kMonRdy;
      constexpr std::uint32_t kStateBits = fpccr::kLspAct | fpccr::kUser | fpccr::kThread | fpccr::kHfRdy |
                                           fpccr::kBfRdy | fpccr::kMmRdy | fpccr::kMonRdy;
      fp.fpccr = (fp.fpccr & ~kStateBits) | flags;
    }
  }
  // LR: bit 4 clear for an extended frame; Handler, or Thread with its stack.
  std::uint32_t value = 0xFFFFFFE0U | (out.extended ? 0U : exc_return::kBasicFrame);
  if (core.handler_mode()) {
    value |= exc_return::kToHandlerMain;
  } else {
    value |= process ? exc_return::kToThreadProcess : exc_return::kToThreadMain;
  }
  out.exc_return = value;
  return out;
}

bool PreserveFPState(const StackedCore& core, StackMemory& memory, FpContextControl& fp) {
  bool written = true;
  for (std::uint32_t i = 0; i < 16; ++i) written = memory.write_word(fp.fpcar + 4 * i, core.s.at(i)) && written;
  written = memory.write_word(fp.fpcar + (kFpscrOffset - kFpOffset), core.fpscr) && written;
  fp.fpccr &= ~fpccr::kLspAct;
  return written;
}

ReturnCheck CheckExceptionReturn(const StackedCore& core, std::uint32_t exc_return, const ReturnChecks& checks) {
  ReturnCheck check;
  const std::string value = fmt::format("EXC_RETURN {:#010x}", exc_return);
  if ((exc_return & 0xFFFFFFE0U) != 0xFFFFFFE0U) {
    check.fault = invalid_return(value + " has bits 31:5 not all ones");
    return check;
  }
  if (!checks.returning_active) {
    check.fault = invalid_return(fmt::format("{} returns from exception {}, which is not active", value, core.ipsr()));
    return check;
  }
  ReturnTarget target;
  target.extended = (exc_return & exc_return::kBasicFrame) == 0;
  switch (exc_return & 0xFU) {
    case exc_return::kToHandlerMain:
      target.frame = core.msp;
      break;
    case exc_return::kToThreadMain:
    case exc_return::kToThreadProcess:
      if (checks.active_count != 1 && !checks.nonbasethrdena) {
        check.fault = invalid_return(
            fmt::format("{} returns to Thread mode with {} exceptions active", value, checks.active_count));
        return check;
      }
      target.to_thread = true;
      target.process_stack = (exc_return & 0xFU) == exc_return::kToThreadProcess;
      target.frame = target.process_stack ? core.psp : core.msp;
      break;
    default:
      check.fault = invalid_return(value + " is none of the returns 0x1, 0x9, 0xD in bits 3:0");
      return check;
  }
  check.target = target;
  return check;
}

ReturnOutcome ExceptionReturn(StackedCore& core, StackMemory& memory, FpContextControl& fp, std::uint32_t exc_return,
                              const ReturnChecks& checks) {
  const ReturnCheck check = CheckExceptionReturn(core, exc_return, checks);
  if (!check.target) {
    core.lr = 0xF0000000U | exc_return;
    return check.fault;
  }
  const ReturnTarget& target = *check.target;
  const bool restore_fp = target.extended && !fp.lazy_save_pending();
  ReturnOutcome outcome;
  outcome.deactivate = true;
  if (restore_fp && !checks.fpu_enabled) {
    outcome.kind = ReturnOutcome::Kind::usage_fault;
    outcome.cfsr_bits = cfsr::kNoCp;
    outcome.reason = "the extended frame's FP registers cannot be restored while CPACR denies CP10 and CP11";
    return outcome;
  }

  // PopStack, read whole before anything changes.
  ExtendedFrame frame{};
  std::array<std::uint32_t, kExtendedBytes / 4> words{};
  const std::uint32_t count = restore_fp ? kExtendedBytes / 4 : kBasicBytes / 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!memory.read_word(target.frame + 4 * i, words.at(i))) {
      outcome.kind = ReturnOutcome::Kind::bus_fault;
      outcome.cfsr_bits = cfsr::kUnstkErr;
      outcome.reason = fmt::format("the exception frame at {:#010x} cannot be read back (word at {:#010x})",
                                   target.frame, target.frame + 4 * i);
      return outcome;
    }
  }
  static_assert(sizeof frame == sizeof words);
  std::memcpy(&frame, words.data(), sizeof frame);
  const BasicFrame& basic = frame.basic;

  // The IPSR unstacked must agree with the mode returned to.
  const std::uint32_t ipsr = basic.xpsr & xpsr::kIpsrMask;
  if (!target.to_thread && ipsr == 0) {
    core.lr = 0xF0000000U | exc_return;
    return invalid_return(
        fmt::format("EXC_RETURN {:#010x} returns to Handler mode but the stacked IPSR is 0", exc_return), true);
  }
  if (target.to_thread && ipsr != 0) {
    core.lr = 0xF0000000U | exc_return;
    return invalid_return(
        fmt::format("EXC_RETURN {:#010x} returns to Thread mode but the stacked IPSR is {}", exc_return, ipsr), true);
  }

  core.r[0] = basic.r0;
  core.r[1] = basic.r1;
  core.r[2] = basic.r2;
  core.r[3] = basic.r3;
  core.r[12] = basic.r12;
  core.lr = basic.lr;
  outcome.misaligned_pc = (basic.return_address & 1U) != 0;
  core.pc = basic.return_address & ~1U;
  if (target.extended) {
    if (restore_fp) {
      core.s = frame.s;
      core.fpscr = frame.fpscr;
      outcome.fp_restored = true;
    } else {
      fp.fpccr &= ~fpccr::kLspAct;  // never saved: the registers still hold the interrupted code's values
    }
  }
  const bool force_align = target.extended || checks.stkalign;
  const std::uint32_t frame_bytes = target.extended ? kExtendedBytes : kBasicBytes;
  const std::uint32_t realign = force_align && (basic.xpsr & xpsr::kStackRealigned) != 0 ? 4U : 0U;
  const std::uint32_t sp = (target.frame + frame_bytes) | realign;
  if (target.process_stack) {
    core.psp = sp;
  } else {
    core.msp = sp;
  }
  core.control = (core.control & ~(control::kSpsel | control::kFpca)) | (target.process_stack ? control::kSpsel : 0U) |
                 (target.extended ? control::kFpca : 0U);
  core.xpsr = (core.xpsr & ~xpsr::kRestored) | (basic.xpsr & xpsr::kRestored);
  outcome.to_thread = target.to_thread;
  return outcome;
}

std::uint32_t return_cycles(const ReturnOutcome& outcome) {
  return kExceptionReturnCycles + (outcome.fp_restored ? kFpStateCycles : 0U);
}

}  // namespace bench::core
