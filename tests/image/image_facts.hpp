// Small pure helpers for the image checks: little-endian loads, the device's
// memory regions, which linked object a code address came from, and readers
// for the build's Intel HEX and size report outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "elf_reader.hpp"

namespace bench::image {

// Throw std::out_of_range if the load would run past the end.
std::uint16_t load_le16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t load_le32(std::span<const std::uint8_t> bytes, std::size_t offset);

struct MemoryRegion {
  std::uint64_t start = 0;
  std::uint64_t size_bytes = 0;
  // True if [address, address + length) lies wholly inside the region.
  bool holds(std::uint64_t address, std::uint64_t length) const;
};

inline constexpr MemoryRegion kFlash{0x00000000, 256 * 1024};
inline constexpr MemoryRegion kSram{0x20000000, 32 * 1024};

// The linker keeps each input object's code together, and every object's code
// carries local symbols (at least the Thumb/data mapping symbols) that follow
// that object's FILE symbol in the table. So the lowest local address after a
// FILE symbol marks where its code starts, and it runs to the next start.
class ObjectMap {
 public:
  ObjectMap(const std::vector<SymbolInfo>& symbols, const SectionInfo& code_section);
  // The object whose code holds `address` (the Thumb bit is ignored), if any.
  std::optional<std::string> object_at(std::uint64_t address) const;

 private:
  std::map<std::uint64_t, std::string> starts_;
  std::uint64_t end_ = 0;
};

struct HexImage {
  std::map<std::uint32_t, std::uint8_t> bytes;
  std::optional<std::uint32_t> start_address;
};

// Parses Intel HEX (record types 00 to 05). Throws std::runtime_error on a bad
// checksum, a malformed record, a byte given twice, anything after the end of
// file record, or no end of file record at all.
HexImage parse_intel_hex(std::string_view text);

struct SizeRow {
  std::string section;
  std::uint64_t size_bytes = 0;
  std::uint64_t address = 0;
};

// Reads the System V style report of `size -A -x`: one row per section with
// its size and address in hex. The title, heading and total lines are skipped;
// any other line that is not a row throws std::runtime_error.
std::vector<SizeRow> parse_size_report(std::string_view text);

}  // namespace bench::image
