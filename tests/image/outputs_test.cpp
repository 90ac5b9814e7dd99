// The files the build writes beside the ELF: raw binary, Intel HEX, map and
// size report, each checked against the ELF itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "elf_reader.hpp"
#include "image_facts.hpp"
#include "image_paths.hpp"

namespace bench::image {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> read_binary(const std::filesystem::path& path) {
  const std::string text = read_text(path);
  return {text.begin(), text.end()};
}

class Outputs : public ::testing::Test {
 protected:
  ElfReader elf{firmware_elf_path()};

  // The allocated sections with bytes in the file: what goes into flash.
  std::vector<SectionInfo> flash_contents() const {
    std::vector<SectionInfo> result;
    for (const SectionInfo& section : elf.sections()) {
      if ((section.flags & SHF_ALLOC) != 0 && section.type != SHT_NOBITS && section.size_bytes > 0) {
        result.push_back(section);
      }
    }
    return result;
  }

  std::uint64_t flash_end() const {
    std::uint64_t end = 0;
    for (const SectionInfo& section : flash_contents()) {
      end = std::max(end, section.address + section.size_bytes);
    }
    return end;
  }
};

TEST_F(Outputs, AllFourExistAndAreNotEmpty) {
  for (const char* extension : {".bin", ".hex", ".map", ".size.txt"}) {
    const std::filesystem::path path = firmware_output_path(extension);
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_GT(std::filesystem::file_size(path), 0U) << path;
  }
}

TEST_F(Outputs, BinaryIsTheFlashImageFromAddressZero) {
  const std::vector<std::uint8_t> binary = read_binary(firmware_output_path(".bin"));
  const std::vector<SectionInfo> sections = flash_contents();
  ASSERT_FALSE(sections.empty());
  EXPECT_EQ(binary.size(), flash_end());
  for (const SectionInfo& section : sections) {
    ASSERT_TRUE(kFlash.holds(section.address, section.size_bytes)) << section.name;
    ASSERT_LE(section.address + section.size_bytes, binary.size()) << section.name;
    const std::vector<std::uint8_t> expected = elf.section_bytes(section);
    const auto offset = static_cast<std::ptrdiff_t>(section.address);
    const std::vector<std::uint8_t> actual(binary.begin() + offset,
                                           binary.begin() + offset + static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(actual, expected) << section.name;
  }
}

TEST_F(Outputs, HexStartsWithARecordAndEndsWithTheEndOfFileRecord) {
  std::string text = read_text(firmware_output_path(".hex"));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), ':');
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  EXPECT_TRUE(text.ends_with("\n:00000001FF")) << text.substr(text.size() - std::min<std::size_t>(text.size(), 40));
}

TEST_F(Outputs, HexHoldsTheSameBytesAsTheBinaryAndStartsAtTheEntry) {
  const HexImage hex = parse_intel_hex(read_text(firmware_output_path(".hex")));
  const std::vector<std::uint8_t> binary = read_binary(firmware_output_path(".bin"));
  ASSERT_EQ(hex.bytes.size(), binary.size());
  std::uint32_t address = 0;
  for (const auto& [hex_address, value] : hex.bytes) {
    ASSERT_EQ(hex_address, address) << "gap in the HEX image";
    EXPECT_EQ(value, binary[address]) << "at " << address;
    ++address;
  }
  ASSERT_TRUE(hex.start_address);
  EXPECT_EQ(*hex.start_address, elf.header().entry);
}

TEST_F(Outputs, MapNamesTheTableAndTheEntry) {
  const std::string map = read_text(firmware_output_path(".map"));
  for (const char* name : {".intvecs", "g_pfnVectors", ".text", "_c_int00_noinit_noargs", ".stack"}) {
    EXPECT_NE(map.find(name), std::string::npos) << name;
  }
}

TEST_F(Outputs, SizeReportAgreesWithTheSectionHeaders) {
  const std::vector<SizeRow> rows = parse_size_report(read_text(firmware_output_path(".size.txt")));
  std::size_t matched = 0;
  for (const SectionInfo& section : elf.sections()) {
    if ((section.flags & SHF_ALLOC) == 0) {
      continue;
    }
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const SizeRow& r) { return r.section == section.name; });
    ASSERT_NE(row, rows.end()) << section.name << " missing from the size report";
    EXPECT_EQ(row->size_bytes, section.size_bytes) << section.name;
    EXPECT_EQ(row->address, section.address) << section.name;
    ++matched;
  }
  EXPECT_GE(matched, 3U);  // at least .intvecs, .text and .stack
}

}  // namespace
}  // namespace bench::image
