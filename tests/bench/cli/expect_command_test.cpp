// --expect as CI uses it: the product held to its own tune, doctored copies of
// that tune each failing with the finding that names what was changed, and
// bad files refused before anything runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "command_run.hpp"

namespace bench::test {
namespace {

namespace fs = std::filesystem;

const std::string kImage = FIRMWARE_ELF;
constexpr int kExitNotMet = 4;

std::string product_tune() { return slurp(MELODY_EXPECTATION); }

// The shipped tune with `from` (which must be there) replaced by `to`.
std::string doctored(const std::string& from, const std::string& to) {
  std::string text = product_tune();
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("the shipped tune has no '" + from + "'");
  return text.replace(at, from.size(), to);
}

fs::path write_file(const fs::path& folder, const std::string& text) {
  const fs::path path = folder / "tune.toml";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(ExpectCommand, TheProductMeetsItsOwnTune) {
  const fs::path folder = scratch("expect_product");
  const Outcome outcome =
      run_sim(kImage + " --expect " + std::string(MELODY_EXPECTATION) + " --out " + folder.string(), folder);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.out;
  EXPECT_EQ(outcome.err, "");
  EXPECT_NE(outcome.out.find("-- expectation met: 14 tones in 2 passes as expected --\n"), std::string::npos)
      << outcome.out;
  // The file's two passes are the run's length when no --passes or --seconds is given.
  // (Two passes: the delays, 3 cycles a count, and the code's cycles by the core's timing model.)
  EXPECT_NE(outcome.out.find("run ended at 10.800186 s (passes)"), std::string::npos) << outcome.out;
}

TEST(ExpectCommand, OutputsAreThoseOfThePlainRun) {
  const fs::path plain = scratch("expect_plain");
  const fs::path expected = scratch("expect_with_file");
  const std::string options = " --seconds 8 --outputs json,vcd --out ";
  const Outcome without = run_sim(kImage + options + plain.string(), plain);
  const Outcome with =
      run_sim(kImage + options + expected.string() + " --expect " + std::string(MELODY_EXPECTATION), expected);
  ASSERT_EQ(without.exit_code, 0);
  EXPECT_EQ(with.exit_code, kExitNotMet) << "the run stops in the middle of pass 2";
  for (const char* name : {"melody.json", "melody.vcd"}) {
    EXPECT_EQ(slurp(plain / name), slurp(expected / name)) << name;
  }
  EXPECT_FALSE(fs::exists(expected / "melody.wav"));
  // The note table is the same; the comparison follows it.
  const std::string table = without.out.substr(0, without.out.find("JSON trace written"));
  EXPECT_EQ(with.out.rfind(table, 0), 0U);
  EXPECT_NE(with.out.find("mistimed: lasts 199.854 ms, expected 300 ± 1 ms"), std::string::npos) << with.out;
  EXPECT_NE(with.out.find("-- expectation not met: 1 mistimed, 3 missing --"), std::string::npos) << with.out;
}

struct DoctoredTune {
  const char* name;
  std::string from;  // text of the shipped tune
  std::string to;    // what it becomes
  std::string extra_options;
  std::string finding;  // in the row of the changed tone
  std::string summary;  // in the closing line
};
void PrintTo(const DoctoredTune& c, std::ostream* os) { *os << c.name; }

class ExpectCommandFinds : public ::testing::TestWithParam<DoctoredTune> {};

TEST_P(ExpectCommandFinds, WhatWasChangedAndExitsWithItsOwnCode) {
  const DoctoredTune& c = GetParam();
  const fs::path folder = scratch(std::string("expect_") + c.name);
  const fs::path tune = write_file(folder, doctored(c.from, c.to));
  const Outcome outcome =
      run_sim(kImage + " --outputs none --quiet --expect " + tune.string() + c.extra_options, folder);
  EXPECT_EQ(outcome.exit_code, kExitNotMet) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_NE(outcome.out.find(c.finding), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("-- expectation not met: " + c.summary), std::string::npos) << outcome.out;
}

// A tone but the last of a pass lasts from its start to the next one's: 11
// cycles from PWMGenEnable to SysCtlDelay, 3 cycles a count (300 ms at 40 MHz),
// 18 to PWMGenDisable and the set-up gap of 485 to 490 cycles, so 300.013 ms on
// the PWM clock's 100 ns grid.
INSTANTIATE_TEST_SUITE_P(
    Tunes, ExpectCommandFinds,
    ::testing::Values(
        // E5 raised by 50 cents: 659.255 Hz * 2^(50/1200)
        DoctoredTune{
            "note_50_cents_sharp", "note = \"E5\"", "frequency_hz = 678.573", "",
            "   1     3  678.573 Hz      300.000         0.000      3      659.065     E5      300.013         "
            "0.000  off pitch: -50.50 cents from 678.573 Hz (allowed 5)",
            "2 off pitch --"},
        DoctoredTune{"length_20_ms_long", "note = \"D5\"\nlength_ms = 300", "note = \"D5\"\nlength_ms = 320", "",
                     "  D5      320.000         0.000      2      587.061     D5      300.013         0.000  mistimed: "
                     "lasts 300.013 ms, expected 320 ± 1 ms",
                     "2 mistimed --"},
        DoctoredTune{
            "tone_left_out", "[[tone]]\nnote = \"F5\"\nlength_ms = 300\n\n", "", "",
            "   1     -           -            -             -      4      698.080     F5      300.013         "
            "0.000  extra: F5 (698.080 Hz) is not in the expectation",
            "2 extra --"},
        DoctoredTune{"tone_added", "[[tone]]\nnote = \"B5\"",
                     "[[tone]]\nnote = \"A#5\"\nlength_ms = 300\n\n[[tone]]\nnote = \"B5\"", "",
                     "   1     7         A#5      300.000         0.000      -            -      -            -        "
                     "     -  missing: A#5 never came",
                     "2 missing --"},
        DoctoredTune{
            "two_tones_swapped", "note = \"F5\"\nlength_ms = 300\n\n[[tone]]\nnote = \"G5\"",
            "note = \"G5\"\nlength_ms = 300\n\n[[tone]]\nnote = \"F5\"", "",
            "   1     -           -            -             -      4      698.080     F5      300.013         "
            "0.000  out of order: F5 (698.080 Hz) is tone 5 of the pass",
            "4 out of order --"},
        DoctoredTune{"three_passes", "passes = 2", "passes = 3", " --passes 2",
                     "   3     1          C5      300.000      1500.000      -            -      -            -        "
                     "     -  missing: pass 3 never began",
                     "7 missing; wrong number of passes: expected 3, the run has 2 --"},
        DoctoredTune{"one_pass", "passes = 2", "passes = 1", " --passes 2",
                     "   2     -           -            -             -      8      523.040     C5      300.013      "
                     "1499.898  extra: the run has more passes than expected",
                     "7 extra; wrong number of passes: expected 1, the run has 2 --"},
        DoctoredTune{"pause_too_long", "gap_ms = 1500", "gap_ms = 1600", "",
                     "mistimed: pass 2 begins after 1499.898 ms of silence, expected 1600 ± 1 ms", "1 mistimed --"}),
    [](const auto& test) { return std::string(test.param.name); });

struct BadTune {
  const char* name;
  std::string from;     // text of the shipped tune
  std::string to;       // what it becomes; its first line is where the error is
  std::string message;  // the one line on stderr after "FILE:LINE:"
};
void PrintTo(const BadTune& c, std::ostream* os) { *os << c.name; }

class ExpectCommandRefuses : public ::testing::TestWithParam<BadTune> {};

TEST_P(ExpectCommandRefuses, WithOneLineBeforeRunning) {
  const BadTune& c = GetParam();
  const fs::path folder = scratch(std::string("expect_bad_") + c.name);
  const std::string text = doctored(c.from, c.to);
  const fs::path tune = write_file(folder, text);
  const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(text.find(c.to)), '\n') + 1;
  const Outcome outcome = run_sim(kImage + " --expect " + tune.string() + " --out " + folder.string(), folder);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(count_lines(outcome.err), 1U) << outcome.err;
  const std::string where = "tm4c-sim: error: " + tune.string() + ":" + std::to_string(line) + ":";
  EXPECT_EQ(outcome.err.rfind(where + c.message, 0), 0U) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(output_files(folder), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ExpectCommandRefuses,
    ::testing::Values(BadTune{"malformed", "length_ms = 600", "length_ms = = 600", "13: not valid TOML: "},
                      BadTune{"unclosed_table", "[pass]", "[pass", "6: not valid TOML: "},
                      BadTune{"unknown_key", "note = \"B5\"", "volume = 11\nnote = \"B5\"",
                              "1: unknown key 'volume' in [[tone]] 7 (known: note, frequency_hz, length_ms, "
                              "silence_ms, cents_tolerance, length_tolerance_ms, silence_tolerance_ms)\n"},
                      BadTune{"misspelt_tolerance", "cents = 5", "cent = 5",
                              "1: unknown key 'cent' in [tolerance] (known: cents, length_ms, silence_ms)\n"},
                      BadTune{"note_unknown", "note = \"A5\"", "note = \"A5 \"",
                              "8: 'note' in [[tone]] 6 must name a note such as \"C5\", \"F#4\" or \"Bb3\"\n"}),
    [](const auto& test) { return std::string(test.param.name); });

// What is not a tune file is refused at once, named, before the run: an
// endless device is never read, and the system's words never stand alone.
struct NotATuneFile {
  const char* name;
  std::function<std::string(const fs::path& folder)> path;
  const char* message;
};
void PrintTo(const NotATuneFile& c, std::ostream* os) { *os << c.name; }

class ExpectCommandWithWhatIsNotATuneFile : public ::testing::TestWithParam<NotATuneFile> {};

TEST_P(ExpectCommandWithWhatIsNotATuneFile, RefusesItAtOnceByName) {
  const NotATuneFile& c = GetParam();
  const fs::path folder = scratch(std::string("expect_not_a_file_") + c.name);
  const std::string path = c.path(folder);
  const Outcome outcome = run_sim(kImage + " --expect '" + path + "' --out " + folder.string(), folder);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(count_lines(outcome.err), 1U) << outcome.err;
  EXPECT_EQ(outcome.err.rfind("tm4c-sim: error: " + path + ": " + c.message, 0), 0U) << outcome.err;
  EXPECT_EQ(output_files(folder), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ExpectCommandWithWhatIsNotATuneFile,
    ::testing::Values(NotATuneFile{"dev_zero", [](const fs::path&) { return std::string("/dev/zero"); },
                                   "is not a regular file or a FIFO"},
                      NotATuneFile{"dev_urandom", [](const fs::path&) { return std::string("/dev/urandom"); },
                                   "is not a regular file or a FIFO"},
                      NotATuneFile{"folder", [](const fs::path& folder) { return folder.string(); }, "is a folder"},
                      NotATuneFile{"proc_self_mem", [](const fs::path&) { return std::string("/proc/self/mem"); },
                                   "cannot read the expectation file"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ExpectCommand, AMissingFileIsNamed) {
  const fs::path folder = scratch("expect_missing");
  const Outcome outcome = run_sim(kImage + " --expect " + (folder / "none.toml").string(), folder);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err,
            "tm4c-sim: error: " + (folder / "none.toml").string() + ": cannot open the expectation file\n");
}

}  // namespace
}  // namespace bench::test
