#include "core/emulator_stacking.hpp"

#include <array>


namespace bench::core {
namespace {
constexpr std::array<Reg, 13> kGeneral = {Reg::r0, Reg::r1, Reg::r2, Reg::r3,  Reg::r4,  Reg::r5, Reg::r6,
                                          Reg::r7, Reg::r8, Reg::r9, Reg::r10, Reg::r11, Reg::r12};
}  // namespace

StackedCore stacked_core_of(const Emulator& core) {
  StackedCore state;
  for (std::size_t i = 0; i < state.r.size(); ++i) state.r.at(i) = core.reg(kGeneral.at(i));
  state.lr = core.reg(Reg::lr);
  state.pc = core.reg(Reg::pc);
  state.xpsr = core.reg(Reg::xpsr);
  state.msp = core.reg(Reg::msp);
  state.psp = core.reg(Reg::psp);
  state.control = core.reg(Reg::control);
  for (unsigned i = 0; i < state.s.size(); ++i) state.s.at(i) = core.reg(SReg{i});
  state.fpscr = core.reg(Reg::fpscr);
  return state;
}

void write_stacked_core(Emulator& core, const StackedCore& state) {
  core.set_reg(Reg::xpsr, state.xpsr);
  core.set_reg(Reg::control, state.control);
  core.set_reg(Reg::msp, state.msp);
  core.set_reg(Reg::psp, state.psp);
  core.set_reg(Reg::sp, state.sp());
  for (std::size_t i = 0; i < state.r.size(); ++i) core.set_reg(kGeneral.at(i), state.r.at(i));
  core.set_reg(Reg::lr, state.lr);
  for (unsigned i = 0; i < state.s.size(); ++i) core.set_reg(SReg{i}, state.s.at(i));
  core.set_reg(Reg::fpscr, state.fpscr);
}

bool EmulatorStack::read_word(std::uint32_t address, std::uint32_t& value) {
  return holds_stack_(address, 4) && core_.try_read(address, &value, sizeof value);
}

bool EmulatorStack::write_word(std::uint32_t address, std::uint32_t value) {
  return holds_stack_(address, 4) && core_.try_write(address, &value, sizeof value);
}

}  // namespace bench::core
