// What the dynamic loader must load before tm4c-sim's main runs: the
// DT_NEEDED entries of its dynamic section, read through the image tests'
// ELF reader. libpulse (and the dozen libraries it pulls in) is loaded only
// when --play asks for it, so it must not be among them; a program that does
// link it shows that the check finds it when it is there. The CPU emulator is
// built from third_party/unicorn and linked in: no libunicorn either.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "elf_reader.hpp"

namespace {

bool is_libpulse(const std::string& library) { return library.rfind("libpulse", 0) == 0; }

struct Program {
  const char* name;
  std::string path;
  bool links_libpulse;
};
void PrintTo(const Program& program, std::ostream* os) { *os << program.name; }

class LinkedLibraries : public ::testing::TestWithParam<Program> {};

TEST_P(LinkedLibraries, LibpulseIsNeededOnlyByWhatLinksIt) {
  const Program& program = GetParam();
  const std::vector<std::string> needed = bench::image::ElfReader(program.path).needed_libraries();
  std::string listed;
  for (const std::string& library : needed) listed += library + " ";
  // Both are C++ programs: an empty list would mean the section was not read.
  EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end()) << listed;
  EXPECT_EQ(std::any_of(needed.begin(), needed.end(), is_libpulse), program.links_libpulse) << listed;
}

TEST(LinkedLibraries, TheEmulatorIsLinkedIntoTheCommand) {
  const std::vector<std::string> needed = bench::image::ElfReader(SIM_COMMAND).needed_libraries();
  std::string listed;
  for (const std::string& library : needed) listed += library + " ";
  EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end()) << listed;
  EXPECT_TRUE(std::none_of(needed.begin(), needed.end(),
                           [](const std::string& library) { return library.rfind("libunicorn", 0) == 0; }))
      << listed;
}

INSTANTIATE_TEST_SUITE_P(Programs, LinkedLibraries,
                         ::testing::Values(Program{"tm4c_sim", SIM_COMMAND, false},
                                           Program{"linked_to_libpulse", PULSE_LINKED_PROGRAM, true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
