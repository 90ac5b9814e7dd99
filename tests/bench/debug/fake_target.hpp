// A DebugTarget with no emulator behind it, for the server's tests and its
// fuzz target: registers in an array, memory in a few small regions, and a
// "core" whose behaviour on resume is simple enough to predict in a recorded
// exchange:
//   - a step moves pc on by 2 and stops (SIGTRAP);
//   - a continue stops at the lowest breakpoint set (pc moves there), else
//     after one slice at the lowest watchpoint set (reporting its address,
//     pc + 2), else runs until halted (SIGINT), one slice at a time;
//   - `monitor exit` makes the next continue end the run (W00), `monitor
//     fault` makes it stop in an end state (SIGSEGV with a console line).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "debug/debug_target.hpp"
#include "debug/register_layout.hpp"

namespace bench::debug::testing {

class FakeTarget final : public DebugTarget {
 public:
  // Flash 0x0..0x800 (blocks of 0x400, bytes i & 0xFF), ROM 0x01000000..+0x100,
  // RAM 0x20000000..+0x200 (zeros), system space 0xE000E000..+0x100.
  FakeTarget();

  std::vector<MemoryRegion> memory_regions() const override { return regions_; }
  std::optional<std::uint64_t> read_register(unsigned gdb_number) override;
  bool write_register(unsigned gdb_number, std::uint64_t value) override;
  bool read_memory(std::uint32_t address, std::span<std::uint8_t> out) override;
  bool write_memory(std::uint32_t address, std::span<const std::uint8_t> bytes) override;
  bool flash_erase(std::uint32_t address, std::uint32_t length) override;
  bool flash_write(std::uint32_t address, std::span<const std::uint8_t> bytes) override;
  bool flash_done() override;
  Insertion insert_breakpoint(BreakpointType type, std::uint32_t address, std::uint32_t length) override;
  bool remove_breakpoint(BreakpointType type, std::uint32_t address, std::uint32_t length) override;
  void resume(ResumeMode mode) override;
  std::optional<StopEvent> run_slice() override;
  StopEvent halt() override;
  std::string monitor(std::string_view command) override;
  void detach() override { ++detaches; }
  void kill() override { ++kills; }
  // Let go, the fake's run is over at once: the server has nothing to wait for.
  bool run_detached() override { return false; }
  StopEvent attach() override {
    ++attaches;
    return {};
  }
  StopEvent restart() override {
    ++restarts;
    registers[gdb_register::kPc] = 0x26C;  // where the fake starts
    return {};
  }

  // What the tests look at.
  std::array<std::uint64_t, gdb_register::kCount> registers{};
  bool fpu_unavailable = false;  // d0..d15 and fpscr read as unavailable
  int detaches = 0;
  int kills = 0;
  int attaches = 0;
  int restarts = 0;
  int halts = 0;
  unsigned slices_run = 0;
  std::vector<std::string> flash_log;  // "erase 0,400", "write 0,8", "done"

 private:
  struct Block {
    MemoryRegion region;
    std::vector<std::uint8_t> bytes;
  };
  Block* block_holding(std::uint32_t address, std::size_t length);

  std::vector<MemoryRegion> regions_;
  std::vector<Block> memory_;
  std::set<std::tuple<BreakpointType, std::uint32_t, std::uint32_t>> breakpoints_;
  ResumeMode mode_ = ResumeMode::go;
  enum class Next { normal, exit, fault } next_ = Next::normal;
};

}  // namespace bench::debug::testing
