#include "engine/execution_record.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace bench::engine {

ExecutionRecord::ExecutionRecord(core::Emulator& core) : core_(core) {}

void ExecutionRecord::enter(std::uint64_t key, std::uint64_t times, bool sp_may_differ) {
  // The counts stay where they are in the map: a pointer to one lasts.
  if (last_count_ == nullptr || key != last_key_) {
    last_key_ = key;
    last_count_ = &entered_[key];
  }
  *last_count_ += times;
  if (!sp_may_differ && lowest_sp_) return;
  note_sp();
}

void ExecutionRecord::note_sp() {
  const std::uint32_t sp = core_.reg(core::Reg::sp);
  if (!lowest_sp_ || sp < *lowest_sp_) lowest_sp_ = sp;
}

std::vector<coverage::ExecutedRange> ExecutionRecord::ranges() const {
  std::vector<coverage::ExecutedRange> ranges;
  ranges.reserve(entered_.size());
  for (const auto& [key, count] : entered_) {
    const auto begin = static_cast<std::uint32_t>(key >> 32U);
    const auto size = static_cast<std::uint32_t>(key & 0xFFFFFFFFU);
    if (size > 0) ranges.push_back({begin, begin + size, count});
  }
  std::sort(ranges.begin(), ranges.end(), [](const coverage::ExecutedRange& a, const coverage::ExecutedRange& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
  });
  return ranges;
}

std::optional<std::uint32_t> ExecutionRecord::lowest_sp() const { return lowest_sp_; }

void ExecutionRecord::append_ranges_to(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::app);
  coverage::write_ranges(out, ranges());
  if (!out) throw std::runtime_error("cannot write executed ranges to " + file.string());
}

std::optional<std::filesystem::path> coverage_directory_from_environment() {
  const char* dir = std::getenv("TM4C_COVERAGE_DIR");
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  return std::filesystem::path(dir);
}

}  // namespace bench::engine
