#include "executed_path.hpp"

#include <algorithm>

namespace bench::firmware {
namespace {

std::uint16_t halfword_at(const engine::Bench& bench, std::uint32_t address) {
  std::uint16_t value = 0;
  const_cast<engine::Bench&>(bench).core().try_read(address, &value, sizeof value);
  return value;
}

std::uint32_t size_at(const engine::Bench& bench, std::uint32_t address) {
  return (halfword_at(bench, address) >> 11) >= 0x1D ? 4 : 2;
}

}  // namespace

ExecutedPath::ExecutedPath(engine::Bench& bench) : bench_(bench) {
  bench_.core().add_code_hook(&ExecutedPath::on_step, this, memory_map::kFlashBase,
                              memory_map::kFlashBase + memory_map::kFlashSize - 1);
  bench_.core().add_code_hook(&ExecutedPath::on_step, this, memory_map::kRomBase,
                              memory_map::kRomBase + memory_map::kRomSize - 1);
}

void ExecutedPath::on_step(void* user, std::uint32_t address, std::uint32_t /*size*/) {
  auto& self = *static_cast<ExecutedPath*>(user);
  Step step{address};
  if (memory_map::in_flash(address)) {
    const core::InstructionCost& cost = self.instruction(address);
    if (cost.kind == core::InstructionKind::divide) {
      step.dividend = self.bench_.reg(static_cast<core::Reg>(cost.dividend_register));
      step.divisor = self.bench_.reg(static_cast<core::Reg>(cost.divisor_register));
    }
  }
  self.steps_.push_back(step);
}

const core::InstructionCost& ExecutedPath::instruction(std::uint32_t address) const {
  auto found = described_.find(address);
  if (found == described_.end()) {
    const std::uint32_t size = size_at(bench_, address);
    std::vector<std::uint8_t> bytes(size);
    const_cast<engine::Bench&>(bench_).core().try_read(address, bytes.data(), size);
    found = described_.emplace(address, model_.describe_block(address, bytes)).first;
  }
  return found->second.instructions.front();
}

// The integer instructions that ran straight after a VDIV/VSQRT while the FPU
// worked on it: up to the next FPU instruction, or to the end of the
// straight-line run (the first instruction that writes the PC, included),
// at most all but the divide's issue cycle.
Cycles ExecutedPath::fp_divide_overlap(std::size_t divide) const {
  const core::InstructionCost& cost = instruction(steps_[divide].address);
  Cycles overlapped = 0;
  std::uint32_t expected = cost.address + cost.size;
  for (std::size_t j = divide + 1; j < steps_.size() && steps_[j].address == expected; ++j) {
    if (!memory_map::in_flash(steps_[j].address)) break;
    const core::InstructionCost& next = instruction(steps_[j].address);
    if (next.coprocessor) break;
    overlapped += next.cycles;  // a divide's least, as the bench counts it
    if (next.writes_pc) break;
    expected = next.address + next.size;
  }
  return std::min<Cycles>(overlapped, cost.cycles - 1U);
}

std::vector<std::uint32_t> ExecutedPath::it_block(const core::InstructionCost& it) const {
  // The mask's lowest set bit ends the block: 1 to 4 instructions.
  const std::uint16_t encoding = halfword_at(bench_, it.address);
  const unsigned mask = encoding & 0xF;
  const unsigned count = 4 - static_cast<unsigned>(__builtin_ctz(mask));
  std::vector<std::uint32_t> addresses;
  std::uint32_t at = it.address + 2;
  for (unsigned i = 0; i < count; ++i) {
    addresses.push_back(at);
    at += size_at(bench_, at);
  }
  return addresses;
}

std::vector<std::size_t> ExecutedPath::visits(std::uint32_t address) const {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    if (steps_[i].address == address) found.push_back(i);
  }
  return found;
}

Cycles ExecutedPath::cycles(std::size_t from, std::size_t to) const {
  Cycles total = 0;
  std::vector<std::uint32_t> pending_it;  // instructions of the IT block under way not yet reached
  bool previous_in_it = false;
  for (std::size_t i = from; i < to && i < steps_.size(); ++i) {
    const Step& step = steps_[i];
    if (!memory_map::in_flash(step.address)) {  // the ROM's stubs: the models' time
      previous_in_it = false;
      continue;
    }
    const core::InstructionCost& cost = instruction(step.address);
    bool in_it = false;
    if (!pending_it.empty()) {
      const auto here = std::find(pending_it.begin(), pending_it.end(), step.address);
      in_it = here != pending_it.end();
      // Instructions of the IT block passed over (their condition failed) cost 1 each.
      const auto passed_over = in_it ? here : pending_it.end();
      total += static_cast<Cycles>(passed_over - pending_it.begin());
      pending_it.erase(pending_it.begin(), in_it ? here + 1 : pending_it.end());
    }
    total += cost.kind == core::InstructionKind::divide
                 ? core::divide_cycles(cost.signed_divide, step.dividend, step.divisor)
                 : cost.cycles;
    if (cost.kind == core::InstructionKind::fp_divide_sqrt && !in_it) total -= fp_divide_overlap(i);
    // Overlap with the instruction just before, when both ran one after the other unconditionally.
    if (i > from && !in_it && !previous_in_it && memory_map::in_flash(steps_[i - 1].address)) {
      const core::InstructionCost& before = instruction(steps_[i - 1].address);
      if (before.address + before.size == step.address && core::pipelines(before, cost)) total -= 1;
    }
    if (cost.kind == core::InstructionKind::it && ((halfword_at(bench_, cost.address) >> 4) & 0xF) != 0xE) {
      pending_it = it_block(cost);
    }
    // A branch that was taken: refill by how its target is known, and the
    // target's alignment. An unconditional one outside an IT block always is.
    if (i + 1 < steps_.size() && cost.writes_pc) {
      const std::uint32_t next = steps_[i + 1].address;
      const core::BlockCost& alone = described_.at(step.address);
      const bool taken = next != step.address + cost.size || (!in_it && alone.exit == core::BlockExit::branch);
      if (taken) {
        bool wide_unaligned = false;
        if (memory_map::in_flash(next)) wide_unaligned = instruction(next).size == 4 && (next & 3U) == 2;
        total += std::min<Cycles>(core::kRefillMax, alone.taken_refill + (wide_unaligned ? 1U : 0U));
      }
    }
    previous_in_it = in_it;
  }
  return total;
}

}  // namespace bench::firmware
