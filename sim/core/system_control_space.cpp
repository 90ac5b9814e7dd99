#include "core/system_control_space.hpp"

#include <stdexcept>

namespace bench::core {

SystemControlSpace::SystemControlSpace() {
  for (std::size_t i = 0; i < values_.size(); ++i) values_.at(i) = scs_register_rows().at(i).reset;
}

std::size_t SystemControlSpace::index_of(std::uint32_t offset) {
  const auto& rows = scs_register_rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows.at(i).offset == offset) return i;
  }
  throw std::logic_error("no modelled system control register at this offset");
}

std::uint32_t SystemControlSpace::read(std::uint32_t offset) const {
  const RegisterRow* row = find_register(scs_register_table(), offset);
  if (row == nullptr || row->access == RegisterAccess::write_only) return 0;
  return value(offset);
}

std::uint32_t SystemControlSpace::write(std::uint32_t offset, std::uint32_t value) {
  const RegisterRow* row = find_register(scs_register_table(), offset);
  if (row == nullptr) return 0;
  switch (row->access) {
    case RegisterAccess::write_only:
      // ICSR: the pend-set bits act, nothing is kept.
      return value & row->writable;
    case RegisterAccess::write_one_to_clear:
      slot(offset) &= ~(value & row->writable);
      break;
    case RegisterAccess::read_write:
      slot(offset) = (value & row->writable) | (row->reset & ~row->writable);
      break;
    case RegisterAccess::read_only:
      break;
  }
  return 0;
}

std::uint32_t SystemControlSpace::read(std::uint32_t offset, unsigned size) const {
  const unsigned shift = (offset & 3U) * 8;
  const std::uint64_t lanes = size >= 4 ? 0xFFFFFFFFULL : ((1ULL << (size * 8)) - 1);
  return static_cast<std::uint32_t>((read(offset & ~3U) >> shift) & lanes);
}

std::uint32_t SystemControlSpace::write(std::uint32_t offset, unsigned size, std::uint32_t value) {
  const std::uint32_t word_offset = offset & ~3U;
  const unsigned shift = (offset & 3U) * 8;
  const std::uint32_t mask =
      size >= 4 ? 0xFFFFFFFFU : static_cast<std::uint32_t>(((1ULL << (size * 8)) - 1) << shift);
  const std::uint32_t written = static_cast<std::uint32_t>(std::uint64_t{value} << shift) & mask;
  const RegisterRow* row = find_register(scs_register_table(), word_offset);
  // Write one to clear, and ICSR, which reads back none of its set bits:
  // only the lanes written act.
  if (row != nullptr && row->access != RegisterAccess::read_write) return write(word_offset, written);
  return write(word_offset, (read(word_offset) & ~mask) | written);
}

std::uint8_t SystemControlSpace::system_priority(unsigned exception) const {
  if (exception < 4 || exception > 15) return 0;
  const unsigned index = exception - 4;
  static constexpr std::array<std::uint32_t, 3> kShpr = {kShpr1, kShpr2, kShpr3};
  return static_cast<std::uint8_t>(value(kShpr.at(index / 4)) >> (8 * (index % 4)));
}

}  // namespace bench::core
