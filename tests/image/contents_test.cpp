// Nothing is linked beyond the vector table, our code and libgcc's
// double-precision routines: no C library, no C++ run time, no unwinder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "elf_reader.hpp"
#include "image_facts.hpp"
#include "image_paths.hpp"

namespace bench::image {
namespace {

constexpr std::array<std::string_view, 17> kOurFunctions{
    "ResetISR",
    "NmiSR",
    "FaultISR",
    "IntDefaultHandler",
    "_c_int00_noinit_noargs",
    "_system_pre_init",
    "abort",
    "main",
    "playSound",
    "noteC",
    "noteD",
    "noteE",
    "noteF",
    "noteG",
    "noteA",
    "noteB",
    "Melody",
};

// The five routines the compiler calls for the tone player's double
// arithmetic.
constexpr std::array<std::string_view, 5> kAbiRoutines{
    "__aeabi_ui2d", "__aeabi_ddiv", "__aeabi_d2f", "__aeabi_dmul", "__aeabi_d2uiz",
};

// Entry points that come along because they share a libgcc object with one of
// the five (the anchor).
struct AbiSibling {
  std::string_view name;
  std::string_view anchor;
};

std::ostream& operator<<(std::ostream& out, const AbiSibling& sibling) {
  return out << sibling.name << " (with " << sibling.anchor << ")";
}

constexpr std::array kAbiSiblings{
    AbiSibling{"__aeabi_drsub", "__aeabi_ui2d"}, AbiSibling{"__aeabi_dsub", "__aeabi_ui2d"},
    AbiSibling{"__subdf3", "__aeabi_ui2d"},      AbiSibling{"__adddf3", "__aeabi_ui2d"},
    AbiSibling{"__aeabi_dadd", "__aeabi_ui2d"},  AbiSibling{"__floatunsidf", "__aeabi_ui2d"},
    AbiSibling{"__aeabi_i2d", "__aeabi_ui2d"},   AbiSibling{"__floatsidf", "__aeabi_ui2d"},
    AbiSibling{"__aeabi_f2d", "__aeabi_ui2d"},   AbiSibling{"__extendsfdf2", "__aeabi_ui2d"},
    AbiSibling{"__aeabi_ul2d", "__aeabi_ui2d"},  AbiSibling{"__floatundidf", "__aeabi_ui2d"},
    AbiSibling{"__aeabi_l2d", "__aeabi_ui2d"},   AbiSibling{"__floatdidf", "__aeabi_ui2d"},
    AbiSibling{"__muldf3", "__aeabi_dmul"},      AbiSibling{"__divdf3", "__aeabi_ddiv"},
    AbiSibling{"__fixunsdfsi", "__aeabi_d2uiz"}, AbiSibling{"__truncdfsf2", "__aeabi_d2f"},
};

enum class Origin { Ours, AbiRoutine, AbiSibling, Foreign };

Origin classify(std::string_view name) {
  const auto is = [name](std::string_view candidate) { return candidate == name; };
  // The ROM wrappers are inline C++ functions: weak, mangled, named after the
  // ROM operation they call.
  if (std::ranges::any_of(kOurFunctions, is) || name.find("ROM_") != std::string_view::npos) {
    return Origin::Ours;
  }
  if (std::ranges::any_of(kAbiRoutines, is)) {
    return Origin::AbiRoutine;
  }
  if (std::ranges::any_of(kAbiSiblings, [name](const AbiSibling& sibling) { return sibling.name == name; })) {
    return Origin::AbiSibling;
  }
  return Origin::Foreign;
}

// The classifier on names it must reject, so that the image check below is
// known to be able to fail.
TEST(FunctionOrigin, RejectsLibraryAndRunTimeNames) {
  for (const char* name : {"memcpy", "memset", "_start", "__libc_init_array", "malloc", "_exit", "__cxa_pure_virtual",
                           "__gxx_personality_v0", "__aeabi_unwind_cpp_pr0", "__aeabi_fdiv", "_Z4mainv", "Main"}) {
    EXPECT_EQ(classify(name), Origin::Foreign) << name;
  }
  EXPECT_EQ(classify("_Z18ROM_SysCtlClockGetv"), Origin::Ours);
  EXPECT_EQ(classify("__aeabi_ddiv"), Origin::AbiRoutine);
  EXPECT_EQ(classify("__divdf3"), Origin::AbiSibling);
}

class Contents : public ::testing::Test {
 protected:
  ElfReader elf{firmware_elf_path()};
};

TEST_F(Contents, EveryFunctionInTheCodeIsOursOrALibgccDoubleRoutine) {
  const auto text = elf.find_section(".text");
  ASSERT_TRUE(text);
  std::size_t functions = 0;
  for (const SymbolInfo& symbol : elf.symbols()) {
    if (symbol.type != STT_FUNC || symbol.section_index != text->index) {
      continue;
    }
    ++functions;
    EXPECT_NE(classify(symbol.name), Origin::Foreign) << symbol.name << " should not be in the image";
  }
  EXPECT_GE(functions, kOurFunctions.size() + kAbiRoutines.size() + kAbiSiblings.size());
}

TEST_F(Contents, NoFunctionOutsideTheCodeSection) {
  const auto text = elf.find_section(".text");
  ASSERT_TRUE(text);
  for (const SymbolInfo& symbol : elf.symbols()) {
    if (symbol.type == STT_FUNC) {
      EXPECT_EQ(symbol.section_index, text->index) << symbol.name;
    }
  }
}

TEST_F(Contents, NoCLibraryOrCxxRunTimeNames) {
  constexpr std::array<std::string_view, 7> kForbiddenNames{
      "memcpy", "memset", "memmove", "_start", "__libc_init_array", "malloc", "_exit",
  };
  constexpr std::array<std::string_view, 3> kForbiddenPrefixes{"__cxa_", "__gxx_personality", "__aeabi_unwind"};
  for (const SymbolInfo& symbol : elf.symbols()) {
    const std::string_view name = symbol.name;
    EXPECT_FALSE(std::ranges::find(kForbiddenNames, name) != kForbiddenNames.end()) << name;
    for (std::string_view prefix : kForbiddenPrefixes) {
      EXPECT_FALSE(name.starts_with(prefix)) << name;
    }
  }
}

TEST_F(Contents, TheFiveDoubleRoutinesArePresent) {
  for (std::string_view name : kAbiRoutines) {
    const auto symbol = elf.find_symbol(name);
    ASSERT_TRUE(symbol) << name;
    EXPECT_EQ(symbol->type, unsigned{STT_FUNC}) << name;
    EXPECT_GT(symbol->size_bytes, 0U) << name;
  }
}

class AbiObjects : public Contents {
 protected:
  ObjectMap objects() const {
    const auto text = elf.find_section(".text");
    if (!text) {
      throw std::runtime_error("no .text section");
    }
    return ObjectMap(elf.symbols(), *text);
  }

  std::optional<std::string> object_of(const ObjectMap& map, std::string_view name) const {
    const auto symbol = elf.find_symbol(name);
    if (!symbol) {
      ADD_FAILURE() << name << " is missing";
      return std::nullopt;
    }
    return map.object_at(symbol->value);
  }
};

// The five routines come from libgcc, not from any of our objects.
TEST_F(AbiObjects, TheFiveComeFromObjectsThatAreNotOurs) {
  const ObjectMap map = objects();
  std::set<std::string> ours;
  for (const char* name : {"main", "ResetISR", "_c_int00_noinit_noargs"}) {
    const auto object = object_of(map, name);
    ASSERT_TRUE(object) << name;
    ours.insert(*object);
  }
  for (std::string_view name : kAbiRoutines) {
    const auto object = object_of(map, name);
    ASSERT_TRUE(object) << name;
    EXPECT_EQ(ours.count(*object), 0U) << name << " comes from " << *object;
  }
}

// Routines from different libgcc objects map to different objects, so the
// sibling check below can tell a stray routine from a sibling.
TEST_F(AbiObjects, MapTellsLibgccObjectsApart) {
  const ObjectMap map = objects();
  const auto conversion = object_of(map, "__aeabi_ui2d");
  const auto division = object_of(map, "__aeabi_ddiv");
  ASSERT_TRUE(conversion);
  ASSERT_TRUE(division);
  EXPECT_NE(*conversion, *division);
}

class AbiSiblingObject : public AbiObjects, public ::testing::WithParamInterface<AbiSibling> {};

TEST_P(AbiSiblingObject, SharesTheObjectOfItsAnchor) {
  const AbiSibling sibling = GetParam();
  const ObjectMap map = objects();
  const auto object = object_of(map, sibling.name);
  const auto anchor_object = object_of(map, sibling.anchor);
  ASSERT_TRUE(object);
  ASSERT_TRUE(anchor_object);
  EXPECT_EQ(*object, *anchor_object);
}

INSTANTIATE_TEST_SUITE_P(LinkedWithTheFive, AbiSiblingObject, ::testing::ValuesIn(kAbiSiblings),
                         [](const ::testing::TestParamInfo<AbiSibling>& case_info) {
                           return std::string(case_info.param.name);
                         });

}  // namespace
}  // namespace bench::image
