// What ran, recorded as the core enters each block of straight-line code (told
// by the execution monitor's block hook, so it costs a little per block and
// nothing per instruction):
// the executed address ranges with how often each ran, for coverage, and the
// lowest stack pointer a block started with, the stack's high-water mark. A
// handler's first block starts below the frame that exception entry pushed,
// so the frames count too.
//
// Granularity: a block counts as run once the core enters it. A run stopped
// before the block's first instruction (a watch, until_symbol) or a fault in
// the middle of it still counts the whole block; a push and pop within one
// block (a leaf routine with no branch) is below what the mark can see.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/emulator.hpp"
#include "coverage/executed_ranges.hpp"

namespace bench::engine {

class ExecutionRecord {
 public:
  explicit ExecutionRecord(core::Emulator& core);
  ExecutionRecord(const ExecutionRecord&) = delete;
  ExecutionRecord& operator=(const ExecutionRecord&) = delete;
  ExecutionRecord(ExecutionRecord&&) = delete;
  ExecutionRecord& operator=(ExecutionRecord&&) = delete;
  ~ExecutionRecord() = default;

  // The core entered the block [address, address + size) `times` times in a
  // row. The stack pointer is read only when the code before may have moved
  // it (`sp_may_differ`): otherwise it is the one the last block started with.
  void entered(std::uint32_t address, std::uint32_t size, std::uint64_t times, bool sp_may_differ) {
    const std::uint64_t key = static_cast<std::uint64_t>(address) << 32U | size;
    // A loop re-entering its block, with the stack pointer as it was: inline,
    // as this runs for every iteration of a loop that is stepped.
    if (key == last_key_ && last_count_ != nullptr && !sp_may_differ && lowest_sp_) {
      *last_count_ += times;
      return;
    }
    enter(key, times, sp_may_differ);
  }

  // The count of the block [address, address + size), at an address that
  // stays put: for the caller to keep with the block and hand to entered_at.
  std::uint64_t* count_of(std::uint32_t address, std::uint32_t size) {
    return &entered_[static_cast<std::uint64_t>(address) << 32U | size];
  }
  // As entered, for the block whose count is `count` (from count_of).
  void entered_at(std::uint64_t* count, std::uint64_t times, bool sp_may_differ) {
    *count += times;
    if (sp_may_differ || !lowest_sp_) note_sp();
  }

  // Every block entered so far, by address, with its count.
  std::vector<coverage::ExecutedRange> ranges() const;
  // The lowest SP any block started with; none before the first block.
  std::optional<std::uint32_t> lowest_sp() const;

  // Adds the ranges to `file` (created if need be), for the coverage tool.
  void append_ranges_to(const std::filesystem::path& file) const;

 private:
  void enter(std::uint64_t key, std::uint64_t times, bool sp_may_differ);
  void note_sp();

  core::Emulator& core_;
  std::unordered_map<std::uint64_t, std::uint64_t> entered_;  // address << 32 | size -> times
  std::uint64_t last_key_ = 0;                                // the block entered last, for the loops that re-enter it
  std::uint64_t* last_count_ = nullptr;
  std::optional<std::uint32_t> lowest_sp_;
};

// The folder named by TM4C_COVERAGE_DIR, where a run adds the ranges it ran
// to <image>-<process id>.ranges once it has finished (harness/coverage_output.hpp;
// the way coverage runtimes take their output folder from the environment);
// none when unset.
std::optional<std::filesystem::path> coverage_directory_from_environment();

}  // namespace bench::engine
