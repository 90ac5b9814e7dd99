// The emulated core's registers and memory as the exception model's
// stacking sees them (core/exception_return): what exception entry and
// return read from the emulator and write back, and the stack's memory.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "core/emulator.hpp"
#include "core/exception_return.hpp"

namespace bench::core {

// The registers stacking touches, read from the emulator.
StackedCore stacked_core_of(const Emulator& core);
// Writes them back: CONTROL before the stack pointers (so that the one the
// core uses is the one CONTROL and the mode select), then xPSR whole (flags,
// IPSR, EPSR), the caller-saved registers and the FP ones.
void write_stacked_core(Emulator& core, const StackedCore& state);

// The emulator's memory for the frame, where `holds_stack` allows it (the
// board's SRAM: the device's stacks can only be there); anything else faults.
class EmulatorStack final : public StackMemory {
 public:
  using StackCheck = std::function<bool(std::uint32_t address, std::uint32_t size)>;
  EmulatorStack(Emulator& core, StackCheck holds_stack) : core_(core), holds_stack_(std::move(holds_stack)) {}
  bool read_word(std::uint32_t address, std::uint32_t& value) override;
  bool write_word(std::uint32_t address, std::uint32_t value) override;

 private:
  Emulator& core_;
  StackCheck holds_stack_;
};

}  // namespace bench::core
