#include "core/cycle_account.hpp"

namespace bench::core {
namespace {

std::int64_t credit(const InstructionCost& previous, const BlockCost& next) {
  if (!next.counted || next.instructions.empty()) return 0;
  return pipelines(previous, next.instructions.front()) ? -1 : 0;
}

}  // namespace

std::int64_t CycleAccount::transition(const BlockCost& block) const {
  const BlockCost* from = current_ != nullptr ? current_ : flow_ == Flow::block_end ? ended_ : nullptr;
  if (from != nullptr) {
    if (!from->counted || from->instructions.empty()) return 0;
    if (from->exit == BlockExit::falls_through) {
      return block.address == from->end() ? credit(from->instructions.back(), block) : 0;
    }
    const bool taken = from->exit == BlockExit::branch || block.address != from->end() ||
                       (from->branch_to_fall_through && fall_through_taken_);
    return taken ? refill_cycles(*from, block) : 0;
  }
  if (flow_ == Flow::after_instruction) return block.address == next_ ? credit(*last_, block) : 0;
  return 0;
}

std::uint32_t CycleAccount::entry_charge(const BlockCost& block) const {
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(block.entry_cycles) + transition(block));
}

std::uint32_t CycleAccount::enter(const BlockCost& block) {
  const std::uint32_t charge = entry_charge(block);
  entered(block);
  return charge;
}

std::uint32_t CycleAccount::stopped_at(std::uint32_t pc) {
  if (current_ == nullptr) return 0;
  const BlockCost& block = *current_;
  current_ = nullptr;
  if (!block.contains(pc) || block.instruction_at(pc) == nullptr) {
    // The block ran to its end; the stop falls between it and the next one.
    flow_ = Flow::block_end;
    ended_ = &block;
    return 0;
  }
  if (pc == block.address) {
    // Nothing of it ran; the way into it was already charged.
    flow_ = Flow::none;
  } else {
    const InstructionCost* previous = nullptr;
    for (const InstructionCost& instruction : block.instructions) {
      if (instruction.address >= pc) break;
      previous = &instruction;
    }
    flow_ = Flow::after_instruction;
    last_ = previous;
    next_ = pc;
  }
  return block.entry_cycles_from(pc);
}

std::optional<std::uint32_t> CycleAccount::last_executed_address() const {
  const BlockCost* last = current_ != nullptr ? current_ : flow_ == Flow::block_end ? ended_ : nullptr;
  if (last != nullptr) {
    if (last->instructions.empty()) return std::nullopt;
    return last->instructions.back().address;
  }
  if (flow_ == Flow::after_instruction) return last_->address;
  return std::nullopt;
}

void CycleAccount::jumped() {
  current_ = nullptr;
  flow_ = Flow::none;
  fall_through_taken_ = false;
}

}  // namespace bench::core
