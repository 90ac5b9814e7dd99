// The reader itself: what it refuses, and that its two ways of reading
// contents agree.
#include "elf_reader.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "image_facts.hpp"
#include "image_paths.hpp"

namespace bench::image {
namespace {

TEST(ElfReader, RefusesAMissingFileAndAFileThatIsNotElf) {
  EXPECT_THROW(ElfReader{firmware_output_path(".no_such_output")}, std::runtime_error);
  // The raw binary starts with the stack pointer, not the ELF magic.
  EXPECT_THROW(ElfReader{firmware_output_path(".bin")}, std::runtime_error);
}

TEST(ElfReader, ReadsAnObjectFileAsRelocatable) {
  const ElfReader object{startup_object_path()};
  EXPECT_EQ(object.header().type, unsigned{ET_REL});
  EXPECT_EQ(object.header().machine, unsigned{EM_ARM});
  EXPECT_TRUE(object.segments().empty());
  EXPECT_TRUE(object.find_section(".intvecs"));
}

TEST(ElfReader, ReadsBytesByAddressAsTheSectionHoldsThem) {
  const ElfReader elf{firmware_elf_path()};
  const auto text = elf.find_section(".text");
  ASSERT_TRUE(text);
  const std::vector<std::uint8_t> whole = elf.section_bytes(*text);
  ASSERT_EQ(whole.size(), text->size_bytes);
  ASSERT_GE(whole.size(), 8U);
  const std::vector<std::uint8_t> part = elf.read_bytes(text->address + 4, 4);
  EXPECT_EQ(part, std::vector<std::uint8_t>(whole.begin() + 4, whole.begin() + 8));
  // The last byte of the code is readable, one more is not.
  EXPECT_EQ(elf.read_bytes(text->address + text->size_bytes - 1, 1).back(), whole.back());
}

TEST(ElfReader, RefusesAddressesNoSectionHolds) {
  const ElfReader elf{firmware_elf_path()};
  const auto text = elf.find_section(".text");
  const auto stack = elf.find_section(".stack");
  ASSERT_TRUE(text);
  ASSERT_TRUE(stack);
  EXPECT_THROW(elf.read_bytes(0x10000000, 2), std::runtime_error);
  EXPECT_THROW(elf.read_bytes(text->address + text->size_bytes - 1, 2), std::runtime_error);
  // The stack takes no room in the file, so it has no bytes to read.
  EXPECT_THROW(elf.read_bytes(stack->address, 2), std::runtime_error);
  EXPECT_THROW(elf.section_bytes(*stack), std::runtime_error);
}

TEST(ElfReader, RefusesANameDefinedMoreThanOnce) {
  const ElfReader elf{firmware_elf_path()};
  // Every object's code carries a Thumb mapping symbol of this name.
  EXPECT_THROW(elf.find_symbol("$t"), std::runtime_error);
  EXPECT_FALSE(elf.find_symbol("no_such_symbol"));
}

}  // namespace
}  // namespace bench::image
