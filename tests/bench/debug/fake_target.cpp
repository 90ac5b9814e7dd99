#include "fake_target.hpp"

#include <algorithm>
#include <cstring>

namespace bench::debug::testing {

FakeTarget::FakeTarget() {
  using Kind = MemoryRegion::Kind;
  regions_ = {{Kind::flash, 0x0, 0x800, 0x400},
              {Kind::rom, 0x01000000, 0x100, 0},
              {Kind::ram, 0x20000000, 0x200, 0},
              {Kind::ram, 0xE000E000, 0x100, 0}};
  for (const MemoryRegion& region : regions_) memory_.push_back({region, std::vector<std::uint8_t>(region.length)});
  for (std::size_t i = 0; i < memory_[0].bytes.size(); ++i) memory_[0].bytes[i] = static_cast<std::uint8_t>(i);
  registers[gdb_register::kSp] = 0x20000200;
  registers[gdb_register::kMsp] = 0x20000200;
  registers[gdb_register::kLr] = 0xFFFFFFFF;
  registers[gdb_register::kPc] = 0x26C;
  registers[gdb_register::kXpsr] = 0x01000000;
  registers[gdb_register::kD0] = 0x4000000000000000ULL;  // 2.0
}

std::optional<std::uint64_t> FakeTarget::read_register(unsigned gdb_number) {
  if (gdb_number >= registers.size()) return std::nullopt;
  if (fpu_unavailable && gdb_number >= gdb_register::kD0 && gdb_number <= gdb_register::kFpscr) return std::nullopt;
  return registers[gdb_number];
}

bool FakeTarget::write_register(unsigned gdb_number, std::uint64_t value) {
  if (gdb_number >= registers.size()) return false;
  registers[gdb_number] = value;
  return true;
}

FakeTarget::Block* FakeTarget::block_holding(std::uint32_t address, std::size_t length) {
  for (Block& block : memory_) {
    const std::uint64_t start = block.region.start;
    if (address >= start && std::uint64_t{address} + length <= start + block.region.length) return &block;
  }
  return nullptr;
}

bool FakeTarget::read_memory(std::uint32_t address, std::span<std::uint8_t> out) {
  Block* block = block_holding(address, out.size());
  if (block == nullptr) return false;
  std::memcpy(out.data(), block->bytes.data() + (address - block->region.start), out.size());
  return true;
}

bool FakeTarget::write_memory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  Block* block = block_holding(address, bytes.size());
  if (block == nullptr || block->region.kind != MemoryRegion::Kind::ram) return false;
  std::memcpy(block->bytes.data() + (address - block->region.start), bytes.data(), bytes.size());
  return true;
}

bool FakeTarget::flash_erase(std::uint32_t address, std::uint32_t length) {
  Block* block = block_holding(address, length);
  if (block == nullptr || block->region.kind != MemoryRegion::Kind::flash) return false;
  std::fill_n(block->bytes.begin() + (address - block->region.start), length, std::uint8_t{0xFF});
  flash_log.push_back("erase " + std::to_string(address) + "," + std::to_string(length));
  return true;
}

bool FakeTarget::flash_write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  Block* block = block_holding(address, bytes.size());
  if (block == nullptr || block->region.kind != MemoryRegion::Kind::flash) return false;
  std::memcpy(block->bytes.data() + (address - block->region.start), bytes.data(), bytes.size());
  flash_log.push_back("write " + std::to_string(address) + "," + std::to_string(bytes.size()));
  return true;
}

bool FakeTarget::flash_done() {
  flash_log.push_back("done");
  return true;
}

Insertion FakeTarget::insert_breakpoint(BreakpointType type, std::uint32_t address, std::uint32_t length) {
  const bool is_watch = type != BreakpointType::software && type != BreakpointType::hardware;
  Block* block = block_holding(address, length);
  if (block == nullptr) return Insertion::refused;
  if (is_watch && block->region.kind != MemoryRegion::Kind::ram) return Insertion::refused;
  if (!is_watch && (block->region.kind == MemoryRegion::Kind::rom || address % 2 != 0)) return Insertion::refused;
  breakpoints_.insert({type, address, length});
  return Insertion::inserted;
}

bool FakeTarget::remove_breakpoint(BreakpointType type, std::uint32_t address, std::uint32_t length) {
  return breakpoints_.erase({type, address, length}) == 1;
}

void FakeTarget::resume(ResumeMode mode) { mode_ = mode; }

std::optional<StopEvent> FakeTarget::run_slice() {
  ++slices_run;
  StopEvent stop;
  if (mode_ == ResumeMode::step) {
    registers[gdb_register::kPc] += 2;
    stop.cause = StopCause::step_done;
    return stop;
  }
  if (next_ == Next::exit) {
    stop.cause = StopCause::exited;
    stop.console = "run ended: 1 pass of the tune completed\n";
    return stop;
  }
  if (next_ == Next::fault) {
    next_ = Next::normal;
    stop.cause = StopCause::end_state;
    stop.signal = Signal::sigsegv;
    stop.console = "end state: FaultISR, a branch to itself (BusFault)\n";
    return stop;
  }
  for (const auto& [type, address, length] : breakpoints_) {
    if (type == BreakpointType::software || type == BreakpointType::hardware) {
      registers[gdb_register::kPc] = address;
      stop.cause = StopCause::breakpoint;
      stop.hit = type;
      return stop;
    }
  }
  for (const auto& [type, address, length] : breakpoints_) {
    registers[gdb_register::kPc] += 2;
    stop.cause = StopCause::watchpoint;
    stop.hit = type;
    stop.data_address = address;
    return stop;
  }
  return std::nullopt;
}

StopEvent FakeTarget::halt() {
  ++halts;
  StopEvent stop;
  stop.cause = StopCause::interrupted;
  stop.signal = Signal::sigint;
  return stop;
}

std::string FakeTarget::monitor(std::string_view command) {
  if (command == "exit") {
    next_ = Next::exit;
    return "the next continue ends the run\n";
  }
  if (command == "fault") {
    next_ = Next::fault;
    return "the next continue faults\n";
  }
  if (command == "help") return "exit, fault, help\n";
  if (command == "long") return std::string(5000, 'x') + "\n";
  return "unknown command: " + std::string(command) + "\n";
}

}  // namespace bench::debug::testing
