// The names the image exports and keeps local, and the few instructions
// whose exact encoding the bench and a debugger rely on.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>

#include "elf_reader.hpp"
#include "image_facts.hpp"
#include "image_paths.hpp"

namespace bench::image {
namespace {

constexpr std::uint16_t kThumbBranchToSelf = 0xE7FE;  // b.n .
constexpr std::uint16_t kThumbNop = 0xBF00;

struct ExpectedSymbol {
  const char* name;
  unsigned binding;  // STB_*
  unsigned type;     // STT_*
};

std::ostream& operator<<(std::ostream& out, const ExpectedSymbol& symbol) { return out << symbol.name; }

constexpr std::array kExpectedSymbols{
    ExpectedSymbol{"ResetISR", STB_GLOBAL, STT_FUNC},
    ExpectedSymbol{"g_pfnVectors", STB_GLOBAL, STT_OBJECT},
    ExpectedSymbol{"_c_int00_noinit_noargs", STB_GLOBAL, STT_FUNC},
    ExpectedSymbol{"_system_pre_init", STB_GLOBAL, STT_FUNC},
    ExpectedSymbol{"abort", STB_GLOBAL, STT_FUNC},
    ExpectedSymbol{"C$$EXIT", STB_GLOBAL, STT_NOTYPE},
    ExpectedSymbol{"main", STB_GLOBAL, STT_FUNC},
    ExpectedSymbol{"playSound", STB_GLOBAL, STT_FUNC},
    ExpectedSymbol{"noteC", STB_GLOBAL, STT_FUNC},
    ExpectedSymbol{"noteD", STB_GLOBAL, STT_FUNC},
    ExpectedSymbol{"noteE", STB_GLOBAL, STT_FUNC},
    ExpectedSymbol{"noteF", STB_GLOBAL, STT_FUNC},
    ExpectedSymbol{"noteG", STB_GLOBAL, STT_FUNC},
    ExpectedSymbol{"noteA", STB_GLOBAL, STT_FUNC},
    ExpectedSymbol{"noteB", STB_GLOBAL, STT_FUNC},
    ExpectedSymbol{"Melody", STB_GLOBAL, STT_FUNC},
    ExpectedSymbol{"__STACK_TOP", STB_GLOBAL, STT_NOTYPE},
    ExpectedSymbol{"__STACK_END", STB_GLOBAL, STT_NOTYPE},
    ExpectedSymbol{"__STACK_SIZE", STB_GLOBAL, STT_NOTYPE},
    ExpectedSymbol{"NmiSR", STB_LOCAL, STT_FUNC},
    ExpectedSymbol{"FaultISR", STB_LOCAL, STT_FUNC},
    ExpectedSymbol{"IntDefaultHandler", STB_LOCAL, STT_FUNC},
};

class ImageSymbol : public ::testing::TestWithParam<ExpectedSymbol> {
 protected:
  ElfReader elf{firmware_elf_path()};
};

// Looked up by the plain name: a mangled C++ name would not be found.
TEST_P(ImageSymbol, IsDefinedOnceWithItsBindingAndType) {
  const ExpectedSymbol expected = GetParam();
  const auto symbol = elf.find_symbol(expected.name);
  ASSERT_TRUE(symbol) << expected.name << " is missing (or mangled)";
  EXPECT_NE(symbol->section_index, std::size_t{SHN_UNDEF});
  EXPECT_EQ(symbol->binding, expected.binding);
  EXPECT_EQ(symbol->type, expected.type);
  EXPECT_EQ(symbol->visibility, unsigned{STV_DEFAULT});
}

INSTANTIATE_TEST_SUITE_P(Table, ImageSymbol, ::testing::ValuesIn(kExpectedSymbols),
                         [](const ::testing::TestParamInfo<ExpectedSymbol>& case_info) {
                           std::string name;
                           for (const char c : std::string(case_info.param.name)) {
                             // gtest names allow only letters, digits and '_'.
                             name += (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_') ? c : 'S';
                           }
                           return name;
                         });

// Checked on the object itself, so that a symbol the link happens to drop or
// rename cannot hide an export of the start-up file.
TEST(StartupObject, ExportsOnlyTheResetHandlerAndTheVectorTable) {
  const ElfReader object{startup_object_path()};
  ASSERT_EQ(object.header().type, unsigned{ET_REL});
  std::set<std::string> exported;
  std::set<std::string> local_functions;
  for (const SymbolInfo& symbol : object.symbols()) {
    if (symbol.section_index == SHN_UNDEF) {
      continue;
    }
    if (symbol.binding == STB_GLOBAL || symbol.binding == STB_WEAK) {
      exported.insert(symbol.name);
    } else if (symbol.type == STT_FUNC) {
      local_functions.insert(symbol.name);
    }
  }
  EXPECT_EQ(exported, (std::set<std::string>{"ResetISR", "g_pfnVectors"}));
  // The handlers are there, only local: a reader that missed them would make
  // the check above prove little.
  for (const char* name : {"NmiSR", "FaultISR", "IntDefaultHandler"}) {
    EXPECT_EQ(local_functions.count(name), 1U) << name;
  }
}

class Instructions : public ::testing::Test {
 protected:
  ElfReader elf{firmware_elf_path()};

  // The halfword at a Thumb function's first instruction plus `offset` bytes.
  std::uint16_t halfword_at(const SymbolInfo& function, std::uint64_t offset) const {
    return load_le16(elf.read_bytes((function.value & ~std::uint64_t{1}) + offset, 2), 0);
  }
};

TEST_F(Instructions, ExitLabelMarksAbortsNopThenABranchToItself) {
  const auto abort_function = elf.find_symbol("abort");
  const auto exit_label = elf.find_symbol("C$$EXIT");
  ASSERT_TRUE(abort_function);
  ASSERT_TRUE(exit_label);
  EXPECT_EQ(abort_function->value & 1U, 1U);
  EXPECT_EQ(exit_label->value, abort_function->value & ~std::uint64_t{1});
  EXPECT_EQ(halfword_at(*abort_function, 0), kThumbNop);
  EXPECT_EQ(halfword_at(*abort_function, 2), kThumbBranchToSelf);
}

TEST_F(Instructions, TrapHandlersAreOneBranchToItself) {
  for (const char* name : {"NmiSR", "FaultISR", "IntDefaultHandler"}) {
    const auto handler = elf.find_symbol(name);
    ASSERT_TRUE(handler) << name;
    EXPECT_EQ(handler->size_bytes, 2U) << name;
    EXPECT_EQ(halfword_at(*handler, 0), kThumbBranchToSelf) << name;
  }
}

// The reset handler goes on to the run-time entry, so it must not read as a
// trap: the encoding check above can tell the two apart.
TEST_F(Instructions, ResetHandlerIsNotABranchToItself) {
  const auto reset = elf.find_symbol("ResetISR");
  ASSERT_TRUE(reset);
  EXPECT_NE(halfword_at(*reset, 0), kThumbBranchToSelf);
}

}  // namespace
}  // namespace bench::image
