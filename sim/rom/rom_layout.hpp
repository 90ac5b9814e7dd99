// Where everything lies in the ROM region: the API table's entries, one
// function table of 64 slots per peripheral family, and for every slot a stub
// of real code (`bx lr`), so that a host model only sets r0 and the stub's own
// return leaves the call. A branch to itself is the trap a routine called
// directly by the bench returns to.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "device/rom_op.hpp"

namespace bench::rom::layout {

inline constexpr std::uint32_t kGpioTableEntry = 0x01000020;
inline constexpr std::uint32_t kPwmTableEntry = 0x01000030;
inline constexpr std::uint32_t kSysCtlTableEntry = 0x01000044;
inline constexpr std::uint32_t kSlotsPerTable = 64;
inline constexpr std::uint32_t kFunctionTables = 0x01000400;  // table t at + t * 0x100
inline constexpr std::uint32_t kStubs = 0x01001000;           // slot s of table t at + t * 0x100 + s * 4
inline constexpr std::uint32_t kStubsEnd = kStubs + 3 * 0x100;
inline constexpr std::uint32_t kReturnTrap = 0x01002000;

std::uint32_t table_entry(RomTable table);
std::uint32_t function_table(RomTable table);
std::uint32_t stub(RomTable table, std::uint32_t slot);
struct StubSlot {
  RomTable table;
  std::uint32_t slot;
};
std::optional<StubSlot> stub_slot(std::uint32_t address);
// The bytes of the whole ROM region, from its base.
std::vector<std::uint8_t> contents(std::uint32_t region_size);

}  // namespace bench::rom::layout

namespace bench::rom {
std::string_view table_name(RomTable table);
}
