// A second way of counting a run's cycles, for checking the bench's block
// accounting: every instruction the core executes is recorded (a code hook
// over flash and the ROM), and the core timing model's cost is summed one
// instruction at a time over that path: each instruction on its own, one
// cycle for each instruction of an IT block that was skipped, the pipelining
// credit between two neighbouring instructions that both ran, the refill of
// each branch that was taken (by where the path goes next), a divide's time
// from its operands as read when it ran, a VDIV/VSQRT less the integer
// instructions that ran straight after it up to the next FP one, nothing for
// the ROM's stubs. None of the bench's blocks, hooks or give-backs take part.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/cycle_model.hpp"
#include "support/bench_names.hpp"

namespace bench::firmware {

class ExecutedPath {
 public:
  // Records from the next run of `bench` on (attach before it first runs).
  explicit ExecutedPath(engine::Bench& bench);
  ExecutedPath(const ExecutedPath&) = delete;
  ExecutedPath& operator=(const ExecutedPath&) = delete;

  struct Step {
    std::uint32_t address;
    std::uint32_t dividend = 0;  // a divide's operands when it ran
    std::uint32_t divisor = 0;
  };
  const std::vector<Step>& steps() const { return steps_; }
  // Where each execution of `address` stands in the path, in order.
  std::vector<std::size_t> visits(std::uint32_t address) const;
  // The model's cycles from step `from` up to step `to` (that step not run,
  // the way into it included).
  Cycles cycles(std::size_t from, std::size_t to) const;

 private:
  static void on_step(void* user, std::uint32_t address, std::uint32_t size);
  const core::InstructionCost& instruction(std::uint32_t address) const;
  // Addresses of the instructions an IT instruction at `address` makes conditional.
  std::vector<std::uint32_t> it_block(const core::InstructionCost& it) const;
  // What of the VDIV/VSQRT at step `divide` the integer code after it hides.
  Cycles fp_divide_overlap(std::size_t divide) const;

  engine::Bench& bench_;
  core::CycleModel model_;
  mutable std::map<std::uint32_t, core::BlockCost> described_;  // one instruction each
  std::vector<Step> steps_;
};

}  // namespace bench::firmware
