// PushStack, PreserveFPState and ExceptionReturn against hand-made frames in
// a small memory: every legal EXC_RETURN, the stack-alignment word, the lazy
// FP state, each integrity check and the unstacking fault.
#include "core/exception_return.hpp"

#include <gtest/gtest.h>

#include <map>

namespace bench::core {
namespace {

constexpr std::uint32_t kRamBase = 0x20000000;
constexpr std::uint32_t kRamEnd = 0x20002000;

// Words of a small SRAM; anything outside faults.
class Ram final : public StackMemory {
 public:
  bool read_word(std::uint32_t address, std::uint32_t& value) override {
    if (!inside(address)) return false;
    const auto found = words_.find(address);
    value = found == words_.end() ? 0 : found->second;
    return true;
  }
  bool write_word(std::uint32_t address, std::uint32_t value) override {
    if (!inside(address)) return false;
    words_[address] = value;
    return true;
  }
  std::uint32_t at(std::uint32_t address) const {
    const auto found = words_.find(address);
    return found == words_.end() ? 0xDEADBEEF : found->second;
  }
  bool written(std::uint32_t address) const { return words_.count(address) != 0; }
  void put_frame(std::uint32_t frame, std::uint32_t return_address, std::uint32_t xpsr_word, bool extended = false) {
    for (std::uint32_t i = 0; i < 5; ++i) words_[frame + 4 * i] = 0x100 + i;  // r0..r3, r12
    words_[frame + 0x14] = 0x0800'0123;                                       // lr
    words_[frame + 0x18] = return_address;
    words_[frame + 0x1C] = xpsr_word;
    if (extended) {
      for (std::uint32_t i = 0; i < 16; ++i) words_[frame + 0x20 + 4 * i] = 0x3F80'0000 + i;
      words_[frame + 0x60] = 0x0300'0000;  // FPSCR
    }
  }

 private:
  static bool inside(std::uint32_t address) {
    return address >= kRamBase && address + 4 <= kRamEnd && address % 4 == 0;
  }
  std::map<std::uint32_t, std::uint32_t> words_;
};

constexpr std::uint32_t kMsp = 0x20001F00;
constexpr std::uint32_t kPsp = 0x20001000;
constexpr std::uint32_t kThumb = 1U << 24;

// A core in SysTick's handler.
StackedCore handler_core() {
  StackedCore core;
  core.msp = kMsp;
  core.psp = kPsp;
  core.xpsr = kThumb | 15;
  for (std::uint32_t i = 0; i < 13; ++i) core.r.at(i) = 0xAA00 + i;
  for (std::uint32_t i = 0; i < 16; ++i) core.s.at(i) = 0xBB00 + i;
  core.fpscr = 0x1234;
  core.lr = 0;
  return core;
}

TEST(ExceptionReturn, EveryLegalReturnUnstacksItsFrame) {
  struct Case {
    const char* what;
    std::uint32_t exc_return;
    std::uint32_t stacked_ipsr;
    bool lazy_pending;  // FPCCR.LSPACT at the return
    unsigned active_count;
    bool to_thread, process, extended, fp_restored;
  };
  const Case cases[] = {
      {"Thread, main stack, basic", 0xFFFFFFF9, 0, false, 1, true, false, false, false},
      {"Thread, process stack, basic", 0xFFFFFFFD, 0, false, 1, true, true, false, false},
      {"Handler, main stack, basic", 0xFFFFFFF1, 11, false, 2, false, false, false, false},
      {"Thread, main stack, extended, FP saved", 0xFFFFFFE9, 0, false, 1, true, false, true, true},
      {"Thread, process stack, extended, never saved", 0xFFFFFFED, 0, true, 1, true, true, true, false},
      {"Handler, main stack, extended, FP saved", 0xFFFFFFE1, 11, false, 2, false, false, true, true},
  };
  for (const Case& c : cases) {
    Ram ram;
    StackedCore core = handler_core();
    const std::uint32_t frame = c.process ? kPsp : kMsp;
    ram.put_frame(frame, 0x0000'0456, 0xF100'0000 | kThumb | c.stacked_ipsr, c.extended);
    FpContextControl fp;
    if (c.lazy_pending) fp.fpccr |= fpccr::kLspAct;
    ReturnChecks checks;
    checks.active_count = c.active_count;
    const ReturnOutcome out = ExceptionReturn(core, ram, fp, c.exc_return, checks);
    ASSERT_EQ(out.kind, ReturnOutcome::Kind::returned) << c.what << ": " << out.reason;
    EXPECT_TRUE(out.deactivate) << c.what;
    EXPECT_EQ(out.to_thread, c.to_thread) << c.what;
    EXPECT_EQ(out.fp_restored, c.fp_restored) << c.what;
    EXPECT_EQ(core.pc, 0x456U) << c.what;
    EXPECT_EQ(core.r[0], 0x100U) << c.what;
    EXPECT_EQ(core.r[3], 0x103U) << c.what;
    EXPECT_EQ(core.r[12], 0x104U) << c.what;
    EXPECT_EQ(core.r[4], 0xAA04U) << c.what << ": r4 is not stacked";
    EXPECT_EQ(core.lr, 0x0800'0123U) << c.what;
    EXPECT_EQ(core.ipsr(), c.stacked_ipsr) << c.what;
    EXPECT_EQ(core.xpsr & 0xF800'0000U, 0xF000'0000U) << c.what << ": NZCV restored, Q as stacked (0)";
    const std::uint32_t size = c.extended ? 104 : 32;
    EXPECT_EQ(c.process ? core.psp : core.msp, frame + size) << c.what;
    EXPECT_EQ(c.process ? core.msp : core.psp, c.process ? kMsp : kPsp) << c.what << ": the other stack is untouched";
    EXPECT_EQ((core.control & control::kSpsel) != 0, c.process) << c.what;
    EXPECT_EQ((core.control & control::kFpca) != 0, c.extended) << c.what;
    EXPECT_EQ(core.s[0], c.fp_restored ? 0x3F80'0000U : 0xBB00U) << c.what;
    EXPECT_EQ(core.fpscr, c.fp_restored ? 0x0300'0000U : 0x1234U) << c.what;
    EXPECT_FALSE(fp.lazy_save_pending()) << c.what;
    EXPECT_EQ(return_cycles(out), c.fp_restored ? 27U : 10U) << c.what;
  }
}

TEST(ExceptionReturn, TheAlignmentWordIsUndoneWhenBitNineSaysSo) {
  struct Case {
    bool realigned_bit;
    bool stkalign;
    bool extended;
    std::uint32_t sp_after;
  };
  const Case cases[] = {
      {false, true, false, kMsp + 32},
      {true, true, false, kMsp + 36},
      {true, false, false, kMsp + 32},      // CCR.STKALIGN clear: bit 9 is not looked at
      {true, false, true, kMsp + 104 + 4},  // an extended frame is always aligned
  };
  for (const Case& c : cases) {
    Ram ram;
    StackedCore core = handler_core();
    ram.put_frame(kMsp, 0x456, kThumb | (c.realigned_bit ? xpsr::kStackRealigned : 0U), c.extended);
    FpContextControl fp;
    ReturnChecks checks;
    checks.stkalign = c.stkalign;
    const ReturnOutcome out = ExceptionReturn(core, ram, fp, c.extended ? 0xFFFFFFE9 : 0xFFFFFFF9, checks);
    ASSERT_EQ(out.kind, ReturnOutcome::Kind::returned) << out.reason;
    EXPECT_EQ(core.msp, c.sp_after) << "bit 9 " << c.realigned_bit << ", STKALIGN " << c.stkalign;
    EXPECT_EQ(core.xpsr & xpsr::kStackRealigned, 0U) << "bit 9 is not part of the live xPSR";
  }
}

TEST(ExceptionReturn, IntegrityChecksRaiseUsageFaultInvpc) {
  struct Case {
    const char* what;
    std::uint32_t exc_return;
    std::uint32_t stacked_ipsr;
    ReturnChecks checks;
    bool deactivate;
    const char* reason_part;
  };
  ReturnChecks inactive;
  inactive.returning_active = false;
  ReturnChecks nested;
  nested.active_count = 2;
  ReturnChecks nested_allowed = nested;
  nested_allowed.nonbasethrdena = true;
  const Case cases[] = {
      {"bits 3:0 = 0101", 0xFFFFFFF5, 0, {}, false, "none of the returns"},
      {"bits 3:0 = 0000", 0xFFFFFFF0, 0, {}, false, "none of the returns"},
      {"extended with bits 3:0 = 0101", 0xFFFFFFE5, 0, {}, false, "none of the returns"},
      {"bits 31:5 not all ones", 0xFFFFFF19, 0, {}, false, "bits 31:5"},
      {"from an exception that is not active", 0xFFFFFFF9, 0, inactive, false, "not active"},
      {"to Thread mode with another exception active", 0xFFFFFFF9, 0, nested, false, "2 exceptions active"},
      {"to Handler mode with a stacked IPSR of 0", 0xFFFFFFF1, 0, nested, true, "stacked IPSR is 0"},
      {"to Thread mode with a stacked IPSR of 15", 0xFFFFFFF9, 15, {}, true, "stacked IPSR is 15"},
  };
  for (const Case& c : cases) {
    Ram ram;
    StackedCore core = handler_core();
    ram.put_frame(kMsp, 0x456, kThumb | c.stacked_ipsr);
    const StackedCore before = core;
    FpContextControl fp;
    const ReturnOutcome out = ExceptionReturn(core, ram, fp, c.exc_return, c.checks);
    EXPECT_EQ(out.kind, ReturnOutcome::Kind::usage_fault) << c.what;
    EXPECT_EQ(out.cfsr_bits, cfsr::kInvPc) << c.what;
    EXPECT_EQ(out.deactivate, c.deactivate) << c.what;
    EXPECT_NE(out.reason.find(c.reason_part), std::string::npos) << c.what << ": " << out.reason;
    EXPECT_EQ(core.lr, 0xF0000000U | c.exc_return) << c.what << ": LR holds the value returned with";
    EXPECT_EQ(core.msp, before.msp) << c.what << ": the frame stays";
    EXPECT_EQ(core.pc, before.pc) << c.what;
    EXPECT_EQ(core.r, before.r) << c.what;
    EXPECT_EQ(core.xpsr, before.xpsr) << c.what;
  }
  // The same nested return is legal with CCR.NONBASETHRDENA.
  Ram ram;
  StackedCore core = handler_core();
  ram.put_frame(kMsp, 0x456, kThumb);
  FpContextControl fp;
  EXPECT_EQ(ExceptionReturn(core, ram, fp, 0xFFFFFFF9, nested_allowed).kind, ReturnOutcome::Kind::returned);
}

TEST(ExceptionReturn, AFrameThatCannotBeReadIsABusFault) {
  Ram ram;
  StackedCore core = handler_core();
  core.msp = kRamEnd - 16;  // half the frame is past the end of SRAM
  const StackedCore before = core;
  FpContextControl fp;
  const ReturnOutcome out = ExceptionReturn(core, ram, fp, 0xFFFFFFF9, {});
  EXPECT_EQ(out.kind, ReturnOutcome::Kind::bus_fault);
  EXPECT_EQ(out.cfsr_bits, cfsr::kUnstkErr);
  EXPECT_TRUE(out.deactivate);
  EXPECT_NE(out.reason.find("0x20002000"), std::string::npos) << out.reason;
  EXPECT_EQ(core.msp, before.msp);
  EXPECT_EQ(core.r, before.r);
}

TEST(ExceptionReturn, RestoringFpStateNeedsTheFpu) {
  Ram ram;
  StackedCore core = handler_core();
  ram.put_frame(kMsp, 0x456, kThumb, true);
  FpContextControl fp;
  ReturnChecks checks;
  checks.fpu_enabled = false;
  const ReturnOutcome out = ExceptionReturn(core, ram, fp, 0xFFFFFFE9, checks);
  EXPECT_EQ(out.kind, ReturnOutcome::Kind::usage_fault);
  EXPECT_EQ(out.cfsr_bits, cfsr::kNoCp);
  // With the save still pending, nothing is read from the FP space: no fault.
  StackedCore lazy = handler_core();
  fp.fpccr |= fpccr::kLspAct;
  EXPECT_EQ(ExceptionReturn(lazy, ram, fp, 0xFFFFFFE9, checks).kind, ReturnOutcome::Kind::returned);
}

TEST(ExceptionReturn, AStackedReturnAddressWithBitZeroSetIsUsedEven) {
  Ram ram;
  StackedCore core = handler_core();
  ram.put_frame(kMsp, 0x457, kThumb);
  FpContextControl fp;
  const ReturnOutcome out = ExceptionReturn(core, ram, fp, 0xFFFFFFF9, {});
  ASSERT_EQ(out.kind, ReturnOutcome::Kind::returned);
  EXPECT_TRUE(out.misaligned_pc);
  EXPECT_EQ(core.pc, 0x456U);
}

// PushStack as exception entry does it, from each kind of code interrupted.
TEST(PushStack, FramesForEachModeStackAndFpState) {
  struct Case {
    const char* what;
    std::uint32_t ipsr, control, sp, fpccr;
    std::uint32_t frame, exc_return;
    bool realigned, fp_written, lazy;
  };
  const Case cases[] = {
      {"Thread, main stack", 0, 0, 0x20001F00, fpccr::kReset, 0x20001EE0, 0xFFFFFFF9, false, false, false},
      {"Thread, main stack at 4 mod 8", 0, 0, 0x20001F04, fpccr::kReset, 0x20001EE0, 0xFFFFFFF9, true, false, false},
      {"Thread, process stack", 0, control::kSpsel, 0x20001000, fpccr::kReset, 0x20000FE0, 0xFFFFFFFD, false, false,
       false},
      {"Handler", 11, 0, 0x20001F00, fpccr::kReset, 0x20001EE0, 0xFFFFFFF1, false, false, false},
      {"Thread, FP active, lazy", 0, control::kFpca, 0x20001F00, fpccr::kReset, 0x20001E98, 0xFFFFFFE9, false, false,
       true},
      {"Thread, FP active, not lazy", 0, control::kFpca, 0x20001F00, fpccr::kAspen, 0x20001E98, 0xFFFFFFE9, false, true,
       false},
      {"Handler, FP active at 4 mod 8", 11, control::kFpca, 0x20001F04, fpccr::kReset, 0x20001E98, 0xFFFFFFE1, true,
       false, true},
      {"Thread, process stack, FP active", 0, control::kSpsel | control::kFpca, 0x20001000, fpccr::kReset, 0x20000F98,
       0xFFFFFFED, false, false, true},
  };
  for (const Case& c : cases) {
    Ram ram;
    StackedCore core = handler_core();
    core.xpsr = kThumb | 0x2000'0000 | c.ipsr;  // C set
    core.control = c.control;
    (core.on_process_stack() ? core.psp : core.msp) = c.sp;
    FpContextControl fp;
    fp.fpccr = c.fpccr;
    const PushOutcome out = PushStack(core, ram, fp, 0x0000'0789, true);
    EXPECT_FALSE(out.stacking_fault) << c.what;
    EXPECT_EQ(out.frame, c.frame) << c.what;
    EXPECT_EQ(core.sp(), c.frame) << c.what;
    EXPECT_EQ(out.exc_return, c.exc_return) << c.what;
    EXPECT_EQ(ram.at(c.frame), 0xAA00U) << c.what << ": r0";
    EXPECT_EQ(ram.at(c.frame + 0x10), 0xAA0CU) << c.what << ": r12";
    EXPECT_EQ(ram.at(c.frame + 0x18), 0x788U) << c.what << ": the return address, halfword aligned";
    EXPECT_EQ(ram.at(c.frame + 0x1C), core.xpsr | (c.realigned ? xpsr::kStackRealigned : 0U)) << c.what;
    EXPECT_EQ(ram.written(c.frame + 0x20), c.fp_written) << c.what << ": S0";
    if (c.fp_written) {
      EXPECT_EQ(ram.at(c.frame + 0x60), 0x1234U) << c.what << ": FPSCR";
    }
    EXPECT_EQ(fp.lazy_save_pending(), c.lazy) << c.what;
    if (c.lazy) {
      EXPECT_EQ(fp.fpcar, c.frame + 0x20) << c.what;
      EXPECT_EQ((fp.fpccr & fpccr::kThread) != 0, c.ipsr == 0) << c.what;
      EXPECT_NE(fp.fpccr & fpccr::kHfRdy, 0U) << c.what;
    }
  }
}

TEST(PushStack, AFrameThatCannotBeWrittenIsAStackingFault) {
  Ram ram;
  StackedCore core = handler_core();
  core.xpsr = kThumb;
  core.msp = kRamBase + 8;  // the frame would start 24 bytes below SRAM
  FpContextControl fp;
  const PushOutcome out = PushStack(core, ram, fp, 0x100, true);
  EXPECT_TRUE(out.stacking_fault);
  EXPECT_EQ(out.faulting_address, kRamBase - 24);
  EXPECT_TRUE(ram.written(kRamBase)) << "the words that can be written are";
}

// Whatever is interrupted, entry followed by return gives it back as it was;
// a handler that used the FPU first saves the lazy state and gets it back.
TEST(PushStack, ThenExceptionReturnGivesTheInterruptedStateBack) {
  struct Case {
    std::uint32_t ipsr, control, sp;
    bool handler_uses_fpu;
  };
  const Case cases[] = {{0, 0, 0x20001F00, false},
                        {0, 0, 0x20001F04, false},
                        {0, control::kSpsel, 0x20001004, false},
                        {11, 0, 0x20001F04, false},
                        {0, control::kFpca, 0x20001F04, false},
                        {0, control::kFpca, 0x20001F00, true},
                        {0, control::kSpsel | control::kFpca, 0x2000100C, true},
                        {11, control::kFpca, 0x20001F00, true}};
  for (const Case& c : cases) {
    Ram ram;
    StackedCore core = handler_core();
    core.xpsr = kThumb | 0x9000'0000 | c.ipsr;
    core.control = c.control;
    (core.on_process_stack() ? core.psp : core.msp) = c.sp;
    core.pc = 0x2A0;
    const StackedCore before = core;
    FpContextControl fp;
    const PushOutcome push = PushStack(core, ram, fp, before.pc, true);
    // ExceptionTaken, then a handler that trashes the caller-saved registers.
    core.xpsr = kThumb | 15;
    core.control &= ~(control::kSpsel | control::kFpca);
    core.lr = push.exc_return;
    if (c.handler_uses_fpu && fp.lazy_save_pending()) {
      EXPECT_TRUE(PreserveFPState(core, ram, fp));
    }
    core.r = {};
    if (c.handler_uses_fpu) {
      core.s = {};
      core.fpscr = 0;
    }
    ReturnChecks checks;
    checks.active_count = c.ipsr == 0 ? 1 : 2;
    const ReturnOutcome out = ExceptionReturn(core, ram, fp, push.exc_return, checks);
    ASSERT_EQ(out.kind, ReturnOutcome::Kind::returned) << out.reason;
    EXPECT_EQ(core.pc, before.pc);
    EXPECT_EQ(core.r[0], before.r[0]);
    EXPECT_EQ(core.r[12], before.r[12]);
    EXPECT_EQ(core.xpsr, before.xpsr);
    EXPECT_EQ(core.msp, before.msp);
    EXPECT_EQ(core.psp, before.psp);
    EXPECT_EQ(core.control, before.control);
    EXPECT_EQ(core.s, before.s);
    EXPECT_EQ(core.fpscr, before.fpscr);
    EXPECT_EQ(out.fp_restored, c.handler_uses_fpu);
  }
}

}  // namespace
}  // namespace bench::core
