#include "expect/tune_expectation.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

namespace bench::expect {
namespace {

constexpr const char* kSmallTune = R"(passes = 3
[pass]
first_at_ms = 3000
gap_ms = 1500.5
[tolerance]
cents = 7
length_ms = 2
[[tone]]
note = "C5"
length_ms = 300
[[tone]]
frequency_hz = 587.06
length_ms = 300.5
silence_ms = 10
cents_tolerance = 20
length_tolerance_ms = 0.5
silence_tolerance_ms = 3
)";

TEST(TuneExpectationTest, ReadsEveryKeyWithItsDefaults) {
  const TuneExpectation tune = parse_tune_expectation(kSmallTune, "small.toml");
  EXPECT_EQ(tune.source, "small.toml");
  EXPECT_EQ(tune.passes, 3U);
  EXPECT_EQ(tune.first_pass_at_ms, 3000.0);
  EXPECT_EQ(tune.pass_gap_ms, 1500.5);
  EXPECT_EQ(tune.pass_tolerance_ms, 1.0) << "defaults to the silence tolerance";
  ASSERT_EQ(tune.tones.size(), 2U);
  const ExpectedTone& c5 = tune.tones[0];
  EXPECT_EQ(c5.pitch_label, "C5");
  EXPECT_NEAR(c5.frequency_hz, 523.2511, 1e-4);
  EXPECT_EQ(c5.cents_tolerance, 7.0);
  EXPECT_EQ(c5.length_ms, 300.0);
  EXPECT_EQ(c5.length_tolerance_ms, 2.0);
  EXPECT_EQ(c5.silence_ms, 0.0);
  EXPECT_EQ(c5.silence_tolerance_ms, 1.0);
  const ExpectedTone& second = tune.tones[1];
  EXPECT_EQ(second.pitch_label, "587.06 Hz");
  EXPECT_EQ(second.frequency_hz, 587.06);
  EXPECT_EQ(second.cents_tolerance, 20.0);
  EXPECT_EQ(second.length_ms, 300.5);
  EXPECT_EQ(second.length_tolerance_ms, 0.5);
  EXPECT_EQ(second.silence_ms, 10.0);
  EXPECT_EQ(second.silence_tolerance_ms, 3.0);
}

TEST(TuneExpectationTest, TheSmallestFileIsOneTone) {
  const TuneExpectation tune = parse_tune_expectation("[[tone]]\nnote = \"A4\"\nlength_ms = 5\n", "one.toml");
  EXPECT_FALSE(tune.passes);
  EXPECT_FALSE(tune.first_pass_at_ms);
  EXPECT_FALSE(tune.pass_gap_ms);
  ASSERT_EQ(tune.tones.size(), 1U);
  EXPECT_EQ(tune.tones[0].cents_tolerance, 5.0);
  EXPECT_EQ(tune.tones[0].length_tolerance_ms, 1.0);
}

struct BadFile {
  const char* name;
  std::string text;
  std::string message;  // the whole line begins "bad.toml:LINE:COLUMN: "
};
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class RefusedExpectation : public ::testing::TestWithParam<BadFile> {};

TEST_P(RefusedExpectation, WithOneLineNamingWhereAndWhat) {
  const BadFile& c = GetParam();
  try {
    parse_tune_expectation(c.text, "bad.toml");
    FAIL() << "accepted";
  } catch (const ExpectationError& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_EQ(message.rfind(c.message, 0), 0U) << message;
  }
}

const std::string kTone = "[[tone]]\nnote = \"C5\"\nlength_ms = 300\n";

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedExpectation,
    ::testing::Values(
        BadFile{"not_toml", "passes = \n" + kTone, "bad.toml:1:10: not valid TOML: "},
        BadFile{"unclosed_string", "[[tone]]\nnote = \"C5\nlength_ms = 300\n", "bad.toml:2:"},
        BadFile{"unknown_top_key", "passses = 2\n" + kTone, "bad.toml:1:1: unknown key 'passses' in the file (known: "},
        BadFile{"unknown_tone_key", kTone + "lenght_ms = 300\n",
                "bad.toml:4:1: unknown key 'lenght_ms' in [[tone]] 1 (known: note, frequency_hz, length_ms"},
        BadFile{"unknown_tolerance_key", "[tolerance]\ncent = 5\n" + kTone,
                "bad.toml:2:1: unknown key 'cent' in [tolerance]"},
        BadFile{"unknown_pass_key", "[pass]\nfirst_ms = 5\n" + kTone, "bad.toml:2:1: unknown key 'first_ms' in [pass]"},
        BadFile{"unknown_table", "[sound]\nvolume = 11\n" + kTone, "bad.toml:1:2: unknown key 'sound' in the file"},
        BadFile{"no_tones", "passes = 2\n", "bad.toml:1:1: no [[tone]] entries"},
        BadFile{"tone_not_a_list", "[tone]\nnote = \"C5\"\nlength_ms = 3\n",
                "bad.toml:1:1: 'tone' must be a list of tables"},
        BadFile{"bad_note", "[[tone]]\nnote = \"H5\"\nlength_ms = 300\n",
                "bad.toml:2:8: 'note' in [[tone]] 1 must name a note"},
        BadFile{"note_not_text", "[[tone]]\nnote = 5\nlength_ms = 300\n",
                "bad.toml:2:8: 'note' in [[tone]] 1 must name"},
        BadFile{"both_pitches", kTone + "frequency_hz = 523\n", "bad.toml:1:1: [[tone]] 1 needs exactly one of 'note'"},
        BadFile{"no_pitch", "[[tone]]\nlength_ms = 300\n", "bad.toml:1:1: [[tone]] 1 needs exactly one of 'note'"},
        BadFile{"zero_hz", "[[tone]]\nfrequency_hz = 0\nlength_ms = 3\n",
                "bad.toml:2:16: 'frequency_hz' in [[tone]] 1 must be above 0"},
        BadFile{"no_length", "[[tone]]\nnote = \"C5\"\n", "bad.toml:1:1: [[tone]] 1 needs 'length_ms'"},
        BadFile{"length_text", "[[tone]]\nnote = \"C5\"\nlength_ms = \"300\"\n",
                "bad.toml:3:13: 'length_ms' in [[tone]] 1 must be a number"},
        BadFile{"negative_length", "[[tone]]\nnote = \"C5\"\nlength_ms = -3\n",
                "bad.toml:3:13: 'length_ms' in [[tone]] 1 must be at least 0"},
        BadFile{"infinite_length", "[[tone]]\nnote = \"C5\"\nlength_ms = inf\n",
                "bad.toml:3:13: 'length_ms' in [[tone]] 1 must be a number"},
        BadFile{"silence_on_first", kTone + "silence_ms = 4\n", "bad.toml:4:14: the first tone follows the [pass]"},
        BadFile{"second_tone_bad", kTone + kTone + "cents_tolerance = -1\n",
                "bad.toml:7:19: 'cents_tolerance' in [[tone]] 2 must be at least 0"},
        BadFile{"passes_zero", "passes = 0\n" + kTone, "bad.toml:1:10: 'passes' must be a whole number of at least 1"},
        BadFile{"passes_fraction", "passes = 1.5\n" + kTone, "bad.toml:1:10: 'passes' must be a whole number"},
        BadFile{"tolerance_not_table", "tolerance = 5\n" + kTone, "bad.toml:1:13: 'tolerance' must be a table"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(TuneExpectationTest, AFileThatCannotBeOpenedIsNamed) {
  try {
    load_tune_expectation("/nonexistent/tune.toml");
    FAIL() << "opened";
  } catch (const ExpectationError& error) {
    EXPECT_STREQ(error.what(), "/nonexistent/tune.toml: cannot open the expectation file");
  }
}

// Whatever the file is, the message names it and nothing is read past the cap.
struct HostileFile {
  const char* name;
  std::function<std::filesystem::path(const std::filesystem::path& folder)> make;
  const char* message;  // after "<path>: "
};
void PrintTo(const HostileFile& c, std::ostream* os) { *os << c.name; }

class TuneFileFromAHostileWorld : public ::testing::TestWithParam<HostileFile> {};

TEST_P(TuneFileFromAHostileWorld, IsRefusedWithItsNameAndNeverReadWhole) {
  const HostileFile& c = GetParam();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tune_hostile_" + std::to_string(::getpid()) + "_" + c.name);
  std::filesystem::create_directories(folder);
  const std::filesystem::path path = c.make(folder);
  try {
    load_tune_expectation(path);
    ADD_FAILURE() << "loaded " << path;
  } catch (const ExpectationError& error) {
    EXPECT_EQ(std::string(error.what()).rfind(path.string() + ": " + c.message, 0), 0U) << error.what();
  }
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TuneFileFromAHostileWorld,
    ::testing::Values(
        HostileFile{"endless_device", [](const auto&) { return std::filesystem::path("/dev/zero"); },
                    "is not a regular file or a FIFO"},
        HostileFile{"folder", [](const auto& folder) { return folder; }, "is a folder"},
        HostileFile{"unreadable_proc_file", [](const auto&) { return std::filesystem::path("/proc/self/mem"); },
                    "cannot read the expectation file: Input/output error"},
        HostileFile{"past_the_cap",
                    [](const auto& folder) {
                      const std::filesystem::path big = folder / "big.toml";
                      std::ofstream(big) << "# a comment, then 64 MiB of nothing\n";
                      std::filesystem::resize_file(big, 64ULL * 1024 * 1024 + 1);
                      return big;
                    },
                    "larger than 64 MiB"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(TuneExpectationTest, AFifoIsReadAsItComes) {
  const std::filesystem::path fifo =
      std::filesystem::temp_directory_path() / ("tune_fifo_" + std::to_string(::getpid()));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(fifo) << "[[tone]]\nnote = \"C5\"\nlength_ms = 300\n"; });
  const TuneExpectation tune = load_tune_expectation(fifo);
  writer.join();
  std::filesystem::remove(fifo);
  ASSERT_EQ(tune.tones.size(), 1U);
  EXPECT_EQ(tune.tones[0].length_ms, 300.0);
}

TEST(TuneExpectationTest, AnIntegerPast2To53IsANumberStill) {
  const TuneExpectation tune =
      parse_tune_expectation("[[tone]]\nnote = \"C5\"\nlength_ms = 9007199254740993\n", "big.toml");
  EXPECT_EQ(tune.tones.at(0).length_ms, 9007199254740992.0) << "rounded to the nearest double";
}

}  // namespace
}  // namespace bench::expect
