#include "rom/rom_layout.hpp"

#include "device/memory_map.hpp"

namespace bench::rom {

std::string_view table_name(RomTable table) {
  switch (table) {
    case RomTable::gpio:
      return "gpio";
    case RomTable::pwm:
      return "pwm";
    case RomTable::sysctl:
      return "sysctl";
  }
  return "?";
}

namespace layout {
namespace {

constexpr std::uint16_t kBxLr = 0x4770;
constexpr std::uint16_t kNop = 0xBF00;
constexpr std::uint16_t kBranchToSelf = 0xE7FE;

void put_halfword(std::vector<std::uint8_t>& bytes, std::uint32_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void put_word(std::vector<std::uint8_t>& bytes, std::uint32_t offset, std::uint32_t value) {
  put_halfword(bytes, offset, static_cast<std::uint16_t>(value));
  put_halfword(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

std::uint32_t table_entry(RomTable table) {
  switch (table) {
    case RomTable::gpio:
      return kGpioTableEntry;
    case RomTable::pwm:
      return kPwmTableEntry;
    case RomTable::sysctl:
      return kSysCtlTableEntry;
  }
  return 0;
}

std::uint32_t function_table(RomTable table) { return kFunctionTables + static_cast<std::uint32_t>(table) * 0x100; }

std::uint32_t stub(RomTable table, std::uint32_t slot) {
  return kStubs + static_cast<std::uint32_t>(table) * 0x100 + slot * 4;
}

std::optional<StubSlot> stub_slot(std::uint32_t address) {
  if (address < kStubs || address >= kStubsEnd || (address & 3) != 0) return std::nullopt;
  const std::uint32_t offset = address - kStubs;
  return StubSlot{static_cast<RomTable>(offset / 0x100), (offset % 0x100) / 4};
}

std::vector<std::uint8_t> contents(std::uint32_t region_size) {
  using device::memory_map::kRomBase;
  std::vector<std::uint8_t> bytes(region_size, 0);
  for (RomTable table : {RomTable::gpio, RomTable::pwm, RomTable::sysctl}) {
    put_word(bytes, table_entry(table) - kRomBase, function_table(table));
    for (std::uint32_t slot = 0; slot < kSlotsPerTable; ++slot) {
      put_word(bytes, function_table(table) - kRomBase + slot * 4, stub(table, slot) | 1U);
      put_halfword(bytes, stub(table, slot) - kRomBase, kBxLr);
      put_halfword(bytes, stub(table, slot) - kRomBase + 2, kNop);
    }
  }
  put_halfword(bytes, kReturnTrap - kRomBase, kBranchToSelf);
  return bytes;
}

}  // namespace layout
}  // namespace bench::rom
