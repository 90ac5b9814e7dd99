// The vector table as the core reads it: 155 little-endian words at address 0.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "elf_reader.hpp"
#include "image_facts.hpp"
#include "image_paths.hpp"

namespace bench::image {
namespace {

constexpr std::size_t kVectorCount = 155;
constexpr std::uint32_t kStackTop = 0x20000200;

// What each entry must hold: the initial stack pointer, a named handler, or a
// zero in a reserved position.
enum class Entry { StackTop, Reset, Nmi, Fault, Default, Reserved };

const char* handler_name(Entry entry) {
  switch (entry) {
    case Entry::Reset:
      return "ResetISR";
    case Entry::Nmi:
      return "NmiSR";
    case Entry::Fault:
      return "FaultISR";
    case Entry::Default:
      return "IntDefaultHandler";
    case Entry::StackTop:
    case Entry::Reserved:
      break;
  }
  return "";
}

struct VectorRange {
  std::size_t first;
  std::size_t last;  // inclusive
  Entry entry;
};

std::ostream& operator<<(std::ostream& out, const VectorRange& range) {
  return out << "entries " << range.first << ".." << range.last;
}

// The device's table, by index: core exceptions 0..15, then interrupts 0..138
// at indices 16..154.
constexpr std::array kVectorRanges{
    VectorRange{0, 0, Entry::StackTop},     VectorRange{1, 1, Entry::Reset},
    VectorRange{2, 2, Entry::Nmi},          VectorRange{3, 3, Entry::Fault},
    VectorRange{4, 6, Entry::Default},      VectorRange{7, 10, Entry::Reserved},
    VectorRange{11, 12, Entry::Default},    VectorRange{13, 13, Entry::Reserved},
    VectorRange{14, 15, Entry::Default},    VectorRange{16, 56, Entry::Default},
    VectorRange{57, 58, Entry::Reserved},   VectorRange{59, 67, Entry::Default},
    VectorRange{68, 69, Entry::Reserved},   VectorRange{70, 79, Entry::Default},
    VectorRange{80, 83, Entry::Reserved},   VectorRange{84, 87, Entry::Default},
    VectorRange{88, 107, Entry::Reserved},  VectorRange{108, 122, Entry::Default},
    VectorRange{123, 124, Entry::Reserved}, VectorRange{125, 129, Entry::Default},
    VectorRange{130, 131, Entry::Reserved}, VectorRange{132, 154, Entry::Default},
};

std::size_t count_entries(Entry entry) {
  std::size_t count = 0;
  for (const VectorRange& range : kVectorRanges) {
    if (range.entry == entry) {
      count += range.last - range.first + 1;
    }
  }
  return count;
}

// The table of ranges itself: in order, no gaps or overlaps, all 155 entries,
// split 1 + 3 + 114 + 37.
TEST(VectorRanges, CoverEveryEntryOnceWithTheExpectedCounts) {
  std::size_t next = 0;
  for (const VectorRange& range : kVectorRanges) {
    EXPECT_EQ(range.first, next) << range;
    EXPECT_LE(range.first, range.last) << range;
    next = range.last + 1;
  }
  EXPECT_EQ(next, kVectorCount);
  EXPECT_EQ(count_entries(Entry::StackTop), 1U);
  EXPECT_EQ(count_entries(Entry::Reset) + count_entries(Entry::Nmi) + count_entries(Entry::Fault), 3U);
  EXPECT_EQ(count_entries(Entry::Default), 114U);
  EXPECT_EQ(count_entries(Entry::Reserved), 37U);
}

class VectorTable : public ::testing::Test {
 protected:
  ElfReader elf{firmware_elf_path()};

  std::vector<std::uint8_t> table_bytes() const {
    const auto section = elf.find_section(".intvecs");
    if (!section) {
      ADD_FAILURE() << "no .intvecs section";
      return {};
    }
    return elf.section_bytes(*section);
  }
};

TEST_F(VectorTable, IsTheObjectGPfnVectorsInIntvecsAtAddressZero) {
  const auto section = elf.find_section(".intvecs");
  ASSERT_TRUE(section);
  EXPECT_EQ(section->address, 0U);
  EXPECT_EQ(section->size_bytes, kVectorCount * 4);

  const auto table = elf.find_symbol("g_pfnVectors");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->type, unsigned{STT_OBJECT});
  EXPECT_EQ(table->value, 0U);
  EXPECT_EQ(table->size_bytes, kVectorCount * 4);
  EXPECT_EQ(table->section_index, section->index);
}

TEST_F(VectorTable, EveryNonzeroEntryAfterTheStackPointerIsAThumbAddress) {
  const std::vector<std::uint8_t> bytes = table_bytes();
  ASSERT_EQ(bytes.size(), kVectorCount * 4);
  std::size_t nonzero = 0;
  for (std::size_t i = 1; i < kVectorCount; ++i) {
    const std::uint32_t word = load_le32(bytes, i * 4);
    if (word != 0) {
      ++nonzero;
      EXPECT_EQ(word & 1U, 1U) << "entry " << i << " = " << word;
    }
  }
  EXPECT_EQ(nonzero, kVectorCount - 1 - count_entries(Entry::Reserved));
}

class VectorTableRange : public VectorTable, public ::testing::WithParamInterface<VectorRange> {};

TEST_P(VectorTableRange, HoldsItsExpectedWords) {
  const VectorRange range = GetParam();
  const std::vector<std::uint8_t> bytes = table_bytes();
  ASSERT_EQ(bytes.size(), kVectorCount * 4);

  std::uint32_t expected = 0;
  switch (range.entry) {
    case Entry::StackTop: {
      const auto top = elf.find_symbol("__STACK_TOP");
      ASSERT_TRUE(top);
      ASSERT_EQ(top->value, kStackTop);
      expected = kStackTop;
      break;
    }
    case Entry::Reserved:
      expected = 0;
      break;
    case Entry::Reset:
    case Entry::Nmi:
    case Entry::Fault:
    case Entry::Default: {
      const auto handler = elf.find_symbol(handler_name(range.entry));
      ASSERT_TRUE(handler) << handler_name(range.entry);
      ASSERT_EQ(handler->type, unsigned{STT_FUNC}) << handler->name;
      // A Thumb function's st_value already has bit 0 set.
      ASSERT_EQ(handler->value & 1U, 1U) << handler->name;
      expected = static_cast<std::uint32_t>(handler->value);
      break;
    }
  }
  for (std::size_t i = range.first; i <= range.last; ++i) {
    EXPECT_EQ(load_le32(bytes, i * 4), expected) << "entry " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, VectorTableRange, ::testing::ValuesIn(kVectorRanges),
                         [](const ::testing::TestParamInfo<VectorRange>& case_info) {
                           return "Entries" + std::to_string(case_info.param.first) + "To" +
                                  std::to_string(case_info.param.last);
                         });

// The handlers are distinct, so the range checks above can tell a table that
// swapped two of them from the right one.
TEST_F(VectorTable, HandlersHaveDistinctAddresses) {
  const std::array names{"ResetISR", "NmiSR", "FaultISR", "IntDefaultHandler"};
  std::vector<std::uint64_t> seen;
  for (const char* name : names) {
    const auto symbol = elf.find_symbol(name);
    ASSERT_TRUE(symbol) << name;
    for (std::uint64_t other : seen) {
      EXPECT_NE(symbol->value, other) << name;
    }
    seen.push_back(symbol->value);
  }
}

}  // namespace
}  // namespace bench::image
