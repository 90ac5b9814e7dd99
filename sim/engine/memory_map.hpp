// The device's memory map as the bench models it.
#pragma once

#include <cstdint>

namespace bench::memory_map {

inline constexpr std::uint32_t kFlashBase = 0x00000000;
inline constexpr std::uint32_t kFlashSize = 256 * 1024;
inline constexpr std::uint32_t kSramBase = 0x20000000;
inline constexpr std::uint32_t kSramSize = 32 * 1024;
inline constexpr std::uint32_t kRomBase = 0x01000000;
inline constexpr std::uint32_t kRomSize = 64 * 1024;
inline constexpr std::uint32_t kScsBase = 0xE000E000;
inline constexpr std::uint32_t kScsSize = 0x1000;

inline constexpr bool in_range(std::uint64_t address, std::uint64_t size, std::uint32_t base,
                               std::uint32_t region_size) {
  return address >= base && address + size <= std::uint64_t{base} + region_size;
}
inline constexpr bool in_flash(std::uint64_t address, std::uint64_t size = 1) {
  return in_range(address, size, kFlashBase, kFlashSize);
}
inline constexpr bool in_sram(std::uint64_t address, std::uint64_t size = 1) {
  return in_range(address, size, kSramBase, kSramSize);
}

}  // namespace bench::memory_map
