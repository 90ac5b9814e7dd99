// The exception model's stacking and return on the emulated core: an SVC
// taken from Thread mode (main or process stack) with PushStack over the
// emulator's registers and SRAM, its handler run to the exception-return stop,
// ExceptionReturn, and Thread mode going on with its registers as they were.
#include "core/emulator_stacking.hpp"

#include <gtest/gtest.h>

#include "board/board.hpp"

#include <vector>

namespace bench::core {
namespace {

void put_code(Emulator& core, std::uint32_t at, std::initializer_list<std::uint16_t> halfwords) {
  std::vector<std::uint8_t> bytes;
  for (const std::uint16_t h : halfwords) {
    bytes.push_back(static_cast<std::uint8_t>(h & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(h >> 8));
  }
  core.write(at, bytes);
}

TEST(EmulatorStacking, AnSvcTakenAndReturnedFromOnTheEmulatedCore) {
  struct Case {
    const char* what;
    std::uint32_t control;
    std::uint32_t exc_return;
  };
  const Case cases[] = {{"Thread on the main stack", 0, 0xFFFFFFF9},
                        {"Thread on the process stack", control::kSpsel, 0xFFFFFFFD}};
  for (const Case& c : cases) {
    Emulator core;
    core.map(0, 0x40000, Emulator::kRead | Emulator::kExecute);
    core.map(0x20000000, 0x8000, Emulator::kRead | Emulator::kWrite);
    // Thread: movs r0, #5; svc #0; adds r0, #1; b .
    put_code(core, 0x100, {0x2005, 0xDF00, 0x3001, 0xE7FE});
    // Handler: movs r0, #9; movs r1, #7; bx lr
    put_code(core, 0x200, {0x2009, 0x2107, 0x4770});
    core.set_reg(Reg::msp, 0x20001000);
    core.set_reg(Reg::sp, 0x20001000);
    core.set_reg(Reg::psp, 0x20001800);
    core.set_reg(Reg::control, c.control);
    core.set_reg(Reg::r1, 0x11);
    const CoreStop svc = core.run(0x100);
    ASSERT_EQ(svc.kind, CoreStop::Kind::supervisor_call) << c.what;
    const std::uint32_t thread_sp = core.reg(Reg::sp);

    // Exception entry: PushStack, then ExceptionTaken's LR, IPSR and CONTROL.
    EmulatorStack stack(core, &board::holds_stack);
    FpContextControl fp;
    StackedCore state = stacked_core_of(core);
    const PushOutcome push = PushStack(state, stack, fp, svc.pc, true);
    ASSERT_FALSE(push.stacking_fault) << c.what;
    EXPECT_EQ(push.exc_return, c.exc_return) << c.what;
    EXPECT_EQ(push.frame, thread_sp - 32) << c.what;
    state.lr = push.exc_return;
    state.xpsr = (state.xpsr & ~xpsr::kIpsrMask) | 11;
    state.control &= ~(control::kSpsel | control::kFpca);
    write_stacked_core(core, state);
    EXPECT_EQ(core.reg(Reg::sp), 0x20001000U - (c.control != 0 ? 0 : 32)) << c.what << ": the handler runs on MSP";

    const CoreStop back = core.run(0x200);
    ASSERT_EQ(back.kind, CoreStop::Kind::exception_return) << c.what;
    StackedCore handler = stacked_core_of(core);
    EXPECT_EQ(handler.r[0], 9U);
    const ReturnOutcome out = ExceptionReturn(handler, stack, fp, back.pc | 1U, {});
    ASSERT_EQ(out.kind, ReturnOutcome::Kind::returned) << c.what << ": " << out.reason;
    write_stacked_core(core, handler);

    const CoreStop end = core.run(handler.pc, 0x106);
    ASSERT_EQ(end.kind, CoreStop::Kind::reached_until) << c.what;
    EXPECT_EQ(core.reg(Reg::r0), 6U) << c.what << ": r0 restored (5), then incremented";
    EXPECT_EQ(core.reg(Reg::r1), 0x11U) << c.what << ": the handler's r1 undone";
    EXPECT_EQ(core.reg(Reg::ipsr), 0U) << c.what;
    EXPECT_EQ(core.reg(Reg::sp), thread_sp) << c.what;
    EXPECT_EQ(core.reg(Reg::control), c.control) << c.what;
  }
}

}  // namespace
}  // namespace bench::core
