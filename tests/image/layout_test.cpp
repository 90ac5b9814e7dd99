// Where the image puts things: header, sections, load segments, the stack.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "elf_reader.hpp"
#include "image_facts.hpp"
#include "image_paths.hpp"

namespace bench::image {
namespace {

class Layout : public ::testing::Test {
 protected:
  ElfReader elf{firmware_elf_path()};
};

TEST_F(Layout, HeaderIsA32BitLittleEndianArmExecutable) {
  const HeaderInfo header = elf.header();
  EXPECT_EQ(header.elf_class, unsigned{ELFCLASS32});
  EXPECT_EQ(header.data_encoding, unsigned{ELFDATA2LSB});
  EXPECT_EQ(header.type, unsigned{ET_EXEC});
  EXPECT_EQ(header.machine, unsigned{EM_ARM});
}

TEST_F(Layout, EntryIsTheThumbRunTimeEntry) {
  const auto entry = elf.find_symbol("_c_int00_noinit_noargs");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->type, unsigned{STT_FUNC});
  EXPECT_EQ(elf.header().entry, entry->value);
  EXPECT_EQ(entry->value & 1U, 1U);
}

TEST_F(Layout, CodeStartsRightAfterTheVectorTable) {
  const auto vectors = elf.find_section(".intvecs");
  const auto text = elf.find_section(".text");
  ASSERT_TRUE(vectors);
  ASSERT_TRUE(text);
  EXPECT_EQ(vectors->address, 0U);
  EXPECT_EQ(vectors->size_bytes, 620U);
  EXPECT_EQ(vectors->type, std::uint32_t{SHT_PROGBITS});
  EXPECT_EQ(text->address, 0x26CU);
  EXPECT_EQ(text->address, vectors->address + vectors->size_bytes);
  EXPECT_NE(text->flags & SHF_EXECINSTR, 0U);
}

TEST_F(Layout, StackIsA512ByteNoLoadSectionAtTheStartOfSram) {
  const auto stack = elf.find_section(".stack");
  ASSERT_TRUE(stack);
  EXPECT_EQ(stack->type, std::uint32_t{SHT_NOBITS});
  EXPECT_NE(stack->flags & SHF_ALLOC, 0U);
  EXPECT_EQ(stack->address, 0x20000000U);
  EXPECT_EQ(stack->size_bytes, 512U);
}

struct StackSymbol {
  const char* name;
  std::uint64_t value;
};

TEST_F(Layout, StackSymbolsMarkTheTopAndTheSize) {
  constexpr std::array kStackSymbols{
      StackSymbol{"__STACK_TOP", 0x20000200},
      StackSymbol{"__STACK_END", 0x20000200},
      StackSymbol{"__STACK_SIZE", 0x200},
  };
  for (const StackSymbol& expected : kStackSymbols) {
    const auto symbol = elf.find_symbol(expected.name);
    ASSERT_TRUE(symbol) << expected.name;
    EXPECT_EQ(symbol->value, expected.value) << expected.name;
  }
  // The size is a plain number, not an address in some section.
  EXPECT_EQ(elf.find_symbol("__STACK_SIZE")->section_index, std::size_t{SHN_ABS});
}

// The run-time entry neither copies nor zeroes RAM and runs no constructors,
// so none of these may hold anything.
TEST_F(Layout, SectionsTheRunTimeEntryWouldHaveToServiceAreAbsentOrEmpty) {
  constexpr std::array kMustBeEmpty{".data",  ".bss",   ".init_array", ".preinit_array", ".fini_array",
                                    ".ctors", ".dtors", ".ARM.exidx",  ".ARM.extab",     ".eh_frame"};
  for (const char* name : kMustBeEmpty) {
    const auto section = elf.find_section(name);
    if (section) {
      EXPECT_EQ(section->size_bytes, 0U) << name;
    }
  }
}

TEST_F(Layout, OnlyTheStackIsInSramAndEverythingElseAllocatedIsInFlash) {
  std::size_t in_sram = 0;
  for (const SectionInfo& section : elf.sections()) {
    if ((section.flags & SHF_ALLOC) == 0) {
      continue;
    }
    if (kSram.holds(section.address, section.size_bytes)) {
      ++in_sram;
      EXPECT_EQ(section.name, ".stack");
    } else {
      EXPECT_TRUE(kFlash.holds(section.address, section.size_bytes))
          << section.name << " at " << section.address << ", " << section.size_bytes << " bytes";
    }
  }
  EXPECT_EQ(in_sram, 1U);
}

TEST_F(Layout, LoadedSegmentsWithFileContentAreInFlash) {
  std::size_t with_content = 0;
  for (const SegmentInfo& segment : elf.segments()) {
    if (segment.type != PT_LOAD || segment.file_size_bytes == 0) {
      continue;
    }
    ++with_content;
    EXPECT_TRUE(kFlash.holds(segment.virtual_address, segment.file_size_bytes)) << segment.virtual_address;
    EXPECT_TRUE(kFlash.holds(segment.physical_address, segment.file_size_bytes)) << segment.physical_address;
  }
  EXPECT_GE(with_content, 1U);
}

// The segment holding the stack is loaded but has no file content: the
// flash check above must reject it if it ever had any.
TEST_F(Layout, StackSegmentIsNotInFlash) {
  bool found = false;
  for (const SegmentInfo& segment : elf.segments()) {
    if (segment.type == PT_LOAD && segment.virtual_address == 0x20000000) {
      found = true;
      EXPECT_EQ(segment.file_size_bytes, 0U);
      EXPECT_FALSE(kFlash.holds(segment.virtual_address, segment.memory_size_bytes));
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace bench::image
