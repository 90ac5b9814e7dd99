// The helpers on small hand-made inputs whose answers are known.
#include "image_facts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench::image {
namespace {

TEST(LittleEndianLoad, ReadsLowByteFirstAndRefusesToRunPastTheEnd) {
  const std::array<std::uint8_t, 6> bytes{0x00, 0x02, 0x00, 0x20, 0xFE, 0xE7};
  EXPECT_EQ(load_le32(bytes, 0), 0x20000200U);
  EXPECT_EQ(load_le16(bytes, 4), 0xE7FEU);
  EXPECT_EQ(load_le16(bytes, 1), 0x0002U);
  EXPECT_THROW(load_le32(bytes, 3), std::out_of_range);
  EXPECT_THROW(load_le16(bytes, 5), std::out_of_range);
  EXPECT_THROW(load_le16(bytes, 7), std::out_of_range);
}

struct RegionCase {
  std::uint64_t address;
  std::uint64_t length;
  bool in_flash;
  bool in_sram;
};

std::ostream& operator<<(std::ostream& out, const RegionCase& c) {
  return out << c.length << " bytes at " << c.address;
}

TEST(MemoryRegion, HoldsOnlyRangesWhollyInside) {
  constexpr std::array kCases{
      RegionCase{0x0, 620, true, false},
      RegionCase{0x3FFFF, 1, true, false},
      RegionCase{0x3FFFF, 2, false, false},  // runs one byte past the flash
      RegionCase{0x40000, 0, true, false},   // empty, at the end: nothing outside
      RegionCase{0x20000000, 512, false, true},
      RegionCase{0x20007FFC, 8, false, false},          // runs past the SRAM
      RegionCase{0x1FFFFFFF, 2, false, false},          // starts just below the SRAM
      RegionCase{0xFFFFFFFFFFFFFFFF, 2, false, false},  // would wrap around
  };
  for (const RegionCase& c : kCases) {
    EXPECT_EQ(kFlash.holds(c.address, c.length), c.in_flash) << c;
    EXPECT_EQ(kSram.holds(c.address, c.length), c.in_sram) << c;
  }
}

SymbolInfo symbol(const char* name, std::uint64_t value, unsigned type, unsigned binding, std::size_t section_index) {
  SymbolInfo info;
  info.name = name;
  info.value = value;
  info.type = type;
  info.binding = binding;
  info.section_index = section_index;
  return info;
}

// A symbol table shaped like a linker's: each FILE symbol followed by its
// object's locals, then the globals.
TEST(ObjectMap, AttributesAddressesToTheObjectWhoseCodeHoldsThem) {
  SectionInfo code;
  code.index = 2;
  code.address = 0x100;
  code.size_bytes = 0x100;
  const std::vector<SymbolInfo> symbols{
      symbol(".text", 0x100, STT_SECTION, STB_LOCAL, 2),
      symbol("a.o", 0, STT_FILE, STB_LOCAL, SHN_ABS),
      symbol("$t", 0x120, STT_NOTYPE, STB_LOCAL, 2),
      symbol("$d", 0x100, STT_NOTYPE, STB_LOCAL, 1),  // another section: ignored
      symbol("b.o", 0, STT_FILE, STB_LOCAL, SHN_ABS),
      symbol("$t", 0x180, STT_NOTYPE, STB_LOCAL, 2),
      symbol("helper", 0x171, STT_FUNC, STB_LOCAL, 2),  // Thumb bit: starts at 0x170
      symbol("c.o", 0, STT_FILE, STB_LOCAL, SHN_ABS),
      symbol("$t", 0x1C0, STT_NOTYPE, STB_LOCAL, 2),
      symbol("late", 0x110, STT_FUNC, STB_GLOBAL, 2),  // globals do not move starts
  };
  const ObjectMap map(symbols, code);
  EXPECT_EQ(map.object_at(0x11F), std::nullopt);  // before the first object
  EXPECT_EQ(map.object_at(0x121), "a.o");
  EXPECT_EQ(map.object_at(0x16F), "a.o");
  EXPECT_EQ(map.object_at(0x171), "b.o");
  EXPECT_EQ(map.object_at(0x1BF), "b.o");
  EXPECT_EQ(map.object_at(0x1C0), "c.o");
  EXPECT_EQ(map.object_at(0x1FF), "c.o");
  EXPECT_EQ(map.object_at(0x200), std::nullopt);  // past the code
}

TEST(IntelHex, ReadsDataExtendedAddressesAndTheStartAddress) {
  const HexImage image = parse_intel_hex(
      ":020000040800F2\r\n"
      ":04001000DEADBEEFB4\r\n"
      ":020000021000EC\r\n"
      ":020004000102F7\r\n"
      ":0400000508000131BD\r\n"
      ":00000001FF\r\n");
  const std::map<std::uint32_t, std::uint8_t> expected{
      {0x08000010, 0xDE}, {0x08000011, 0xAD}, {0x08000012, 0xBE},
      {0x08000013, 0xEF}, {0x00010004, 0x01}, {0x00010005, 0x02},
  };
  EXPECT_EQ(image.bytes, expected);
  EXPECT_EQ(image.start_address, 0x08000131U);
}

TEST(IntelHex, ReadsASegmentStartAddressAsSegmentTimesSixteenPlusOffset) {
  const HexImage image = parse_intel_hex(":040000030010047174\n:00000001FF\n");
  EXPECT_TRUE(image.bytes.empty());
  EXPECT_EQ(image.start_address, 0x571U);
}

struct BadHex {
  const char* why;
  const char* text;
};

std::ostream& operator<<(std::ostream& out, const BadHex& c) { return out << c.why; }

class IntelHexRejects : public ::testing::TestWithParam<BadHex> {};

TEST_P(IntelHexRejects, Input) { EXPECT_THROW(parse_intel_hex(GetParam().text), std::runtime_error); }

INSTANTIATE_TEST_SUITE_P(Cases, IntelHexRejects,
                         ::testing::Values(BadHex{"BadChecksum", ":04001000DEADBEEFB5\n:00000001FF\n"},
                                           BadHex{"NoEndOfFile", ":04001000DEADBEEFB4\n"},
                                           BadHex{"RecordAfterEndOfFile", ":00000001FF\n:01001000559A\n"},
                                           BadHex{"SameByteTwice", ":04001000DEADBEEFB4\n:01001000559A\n:00000001FF\n"},
                                           BadHex{"NoColon", "04001000DEADBEEFB4\n:00000001FF\n"},
                                           BadHex{"OddDigitCount", ":04001000DEADBEEFB\n:00000001FF\n"},
                                           BadHex{"CountDisagrees", ":05001000DEADBEEFB3\n:00000001FF\n"},
                                           BadHex{"NotHex", ":04001000DEADBEEGB4\n:00000001FF\n"},
                                           BadHex{"UnknownType", ":00000006FA\n:00000001FF\n"},
                                           BadHex{"EndOfFileWithData", ":0100000100FE\n"}),
                         [](const ::testing::TestParamInfo<BadHex>& case_info) {
                           return std::string(case_info.param.why);
                         });

TEST(SizeReport, ReadsRowsAndSkipsTitleHeadingAndTotal) {
  const std::vector<SizeRow> rows = parse_size_report(
      "/build/app/melody.elf  :\n"
      "section             size         addr\n"
      ".intvecs           0x26c          0x0\n"
      ".stack             0x200   0x20000000\n"
      "Total             0x46e1\n"
      "\n\n");
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].section, ".intvecs");
  EXPECT_EQ(rows[0].size_bytes, 0x26CU);
  EXPECT_EQ(rows[0].address, 0U);
  EXPECT_EQ(rows[1].section, ".stack");
  EXPECT_EQ(rows[1].size_bytes, 0x200U);
  EXPECT_EQ(rows[1].address, 0x20000000U);
}

TEST(SizeReport, RejectsRowsThatAreNotHex) {
  EXPECT_THROW(parse_size_report(".text 620 0x26c\n"), std::runtime_error);
  EXPECT_THROW(parse_size_report(".text 0x26g 0x26c\n"), std::runtime_error);
  EXPECT_THROW(parse_size_report(".text 0x26c\n"), std::runtime_error);
}

}  // namespace
}  // namespace bench::image
