// Where a debugger plugs into the run loop: asked before each instruction
// whether the run stops in front of it (a breakpoint, the end of a single
// step, a data watchpoint hit by the instruction before).
#pragma once

#include <cstdint>
#include <optional>

#include "engine/bench.hpp"

namespace bench::engine {

class InstructionGate {
 public:
  virtual ~InstructionGate() = default;

  // Called before the instruction at `address` executes: before the ROM trap
  // for a ROM stub's entry (a call already begun does not come here again),
  // after the end-state and FPU checks and the run loop's own
  // checkpoints, and before the address watches and the cycle count. A stop
  // returned ends the run in front of the instruction, which stays uncounted
  // and is offered again when the run goes on.
  virtual std::optional<WatchStop> before_instruction(std::uint32_t address) = 0;

  // Whether the run may have to stop in front of an instruction in
  // [begin, end): asked at an IT instruction about its block, which is then
  // run an instruction at a time (costly) only if so.
  virtual bool may_stop_within(std::uint32_t /*begin*/, std::uint32_t /*end*/) const { return true; }

 protected:
  // Copied and moved only as a part of the gate that implements it.
  InstructionGate() = default;
  InstructionGate(const InstructionGate&) = default;
  InstructionGate& operator=(const InstructionGate&) = default;
  InstructionGate(InstructionGate&&) = default;
  InstructionGate& operator=(InstructionGate&&) = default;
};

}  // namespace bench::engine
