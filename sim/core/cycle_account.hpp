// Device time kept per translated block, with exact settling.
//
// The emulator reports the entry of every block (its block hook); the account
// then charges what passing from the previous block costs (the refill of a
// taken branch, or the pipelining credit when the previous block's last load
// overlaps this block's first access) and the block's entry cycles. Code hooks
// on the few instructions whose cost shows only when they run add the rest
// (`executes`). When emulation stops inside a block, before some instruction
// ran, the entry cycles of the instructions not reached are given back
// (`stopped_at`). A host-side change of the PC (exception entry, a fresh
// start) breaks the chain (`jumped`). Plain C++: the hooks live elsewhere.
#pragma once

#include <cstdint>
#include <optional>

#include "core/cycle_model.hpp"

namespace bench::core {

class CycleAccount {
 public:
  // What entering `block` now costs: the way in from the code before it (a
  // taken branch's refill, or the credit of a load that overlaps into it) and
  // its entry cycles.
  std::uint32_t entry_charge(const BlockCost& block) const;
  // `block` is entered and runs: returns the cycles to charge now.
  std::uint32_t enter(const BlockCost& block);
  // The same, when entry_charge(block) has just been charged.
  void entered(const BlockCost& block) {
    current_ = &block;
    flow_ = Flow::none;
    fall_through_taken_ = false;
  }
  // The block that ran to its end closes with a branch to its own
  // fall-through (BlockCost::branch_to_fall_through): whether it was taken,
  // read from the flags by the caller before the next block is charged.
  void closing_branch_was_taken(bool taken) { fall_through_taken_ = taken; }
  // `block` ran to its end, counted outside the emulator (a loop run in closed form).
  void ran(const BlockCost& block) {
    current_ = nullptr;
    flow_ = Flow::block_end;
    ended_ = &block;
  }
  // The emulator is entering another block: the current one ran to its end.
  void block_ended() {
    if (current_ == nullptr) return;
    flow_ = Flow::block_end;
    ended_ = current_;
    current_ = nullptr;
  }
  // A hooked instruction of the current block is about to execute (its IT
  // condition passed): the cycles it adds (see executed_extra_cycles).
  static std::uint32_t executes(const InstructionCost& instruction, std::uint32_t dividend = 0,
                                std::uint32_t divisor = 0) {
    return executed_extra_cycles(instruction, dividend, divisor);
  }
  // Emulation stopped; `pc` is the next instruction to execute. Returns the
  // cycles charged on entry for instructions that did not run.
  std::uint32_t stopped_at(std::uint32_t pc);
  // The PC was changed from outside the code (exception entry, a new start):
  // the next block is entered with no refill and no pipelining.
  void jumped();

  const BlockCost* current() const { return current_; }
  // The block that ran to its end just before the one about to be entered,
  // when that is how the code before it ended (the charge into a block then
  // depends on the two blocks alone).
  const BlockCost* previous_block() const {
    return current_ != nullptr ? current_ : flow_ == Flow::block_end ? ended_ : nullptr;
  }
  // The address of the last instruction known to have run before the block
  // about to be entered, if the chain is unbroken.
  std::optional<std::uint32_t> last_executed_address() const;

 private:
  // How the code before the next block ended. The blocks pointed to stay
  // where they are (see BlockCache).
  enum class Flow : std::uint8_t {
    none,               // nothing owed: a fresh start, or the way in was charged already
    block_end,          // `ended_` ran to its end
    after_instruction,  // a run stopped after `last_`; execution goes on at `next_`
  };
  std::int64_t transition(const BlockCost& block) const;

  const BlockCost* current_ = nullptr;  // entered, not yet known to be left
  Flow flow_ = Flow::none;
  const BlockCost* ended_ = nullptr;
  const InstructionCost* last_ = nullptr;
  std::uint32_t next_ = 0;
  bool fall_through_taken_ = false;
};

}  // namespace bench::core
