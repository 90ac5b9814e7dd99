// The firmware profile as the command applies it: an image without the
// melody player's Melody routine runs for the default length and says so,
// refuses --passes with a line that names --seconds, and is not taken for
// stalled unless --stall-cycles asks; --sound picks the signal the WAV
// renders, and refuses one that was not declared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/command_run.hpp"

namespace bench::test {
namespace {

const std::string kNoTune = FIXTURE_DIR "/fixture_no_tune.elf";
const std::string kMelody = FIRMWARE_ELF;

struct ProfileCase {
  const char* name;
  std::string arguments;
  int exit_code;
  const char* printed;  // in stdout (exit 0) or stderr; empty: the exit code says it all
};
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class ProfileCommand : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileCommand, ExitsAndSays) {
  const ProfileCase& c = GetParam();
  const auto folder = scratch(std::string("profile_") + c.name);
  const Outcome outcome = run_command(c.arguments + " --out " + folder.string(), folder);
  EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.err;
  const std::string& said = c.exit_code == 0 ? outcome.out : outcome.err;
  if (*c.printed != '\0') {
    EXPECT_NE(said.find(c.printed), std::string::npos) << said;
  }
  if (c.exit_code != 0) {
    EXPECT_EQ(count_lines(outcome.err), 1U) << outcome.err;
    EXPECT_EQ(output_files(folder), 0U) << "a refused run leaves no output";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProfileCommand,
    ::testing::Values(
        ProfileCase{"runs_ten_seconds_by_default", kNoTune + " --outputs json", 0,
                    "Ran 10 s of device time, the length for an image without a Melody routine"},
        ProfileCase{"passes_name_seconds", kNoTune + " --passes 2", 1, "give the run's length with --seconds"},
        // 20 s at the reset clock is 320 million cycles without a ROM call:
        // past the melody player's stall default, which this image does not get.
        ProfileCase{"no_stall_by_default", kNoTune + " --seconds 20 --outputs none", 0, ""},
        ProfileCase{"stall_when_asked", kNoTune + " --seconds 20 --stall-cycles 1000000 --outputs none", 1,
                    "runaway: 1000000 cycles without a call into the ROM"},
        ProfileCase{"unknown_sound", kMelody + " --sound pf1", 1,
                    "--sound: no signal named 'pf1' (the run has pa6, pwm1_gen1_running)"}),
    [](const auto& test) { return std::string(test.param.name); });

// The default length is the run's: its JSON trace ends at 10 s.
TEST(ProfileCommand, TheDefaultLengthIsTheRunsEnd) {
  const auto folder = scratch("profile_default_end");
  ASSERT_EQ(run_command(kNoTune + " --outputs json --out " + folder.string(), folder).exit_code, 0);
  const std::string json = slurp(folder / "fixture_no_tune.json");
  EXPECT_NE(json.find("\"limit_ps\":10000000000000"), std::string::npos) << json.substr(0, 300);
  EXPECT_NE(json.find("\"time_ps\":10000000000000,\"reason\":\"time-limit\""), std::string::npos);
  const Outcome melody = run_command(kMelody + " --quiet --outputs none", folder);
  EXPECT_EQ(melody.out.find("Ran 10 s"), std::string::npos) << "the melody player runs a pass, not a fixed time";
}

// The WAV sounds the chosen signal: the generator's running line gives a
// different sound from the pin, and the default is the pin's.
TEST(ProfileCommand, SoundChoosesTheSignalTheWavRenders) {
  const auto by_default = scratch("profile_sound_default");
  const auto pin = scratch("profile_sound_pin");
  const auto line = scratch("profile_sound_line");
  const std::string common = kMelody + " --quiet --outputs wav --out ";
  ASSERT_EQ(run_command(common + by_default.string(), by_default).exit_code, 0);
  ASSERT_EQ(run_command(common + pin.string() + " --sound pa6", pin).exit_code, 0);
  ASSERT_EQ(run_command(common + line.string() + " --sound pwm1_gen1_running", line).exit_code, 0);
  const std::string wav = slurp(by_default / "melody.wav");
  EXPECT_GT(wav.size(), 1000U);
  // Compared as booleans: a failure must not print the sound.
  EXPECT_TRUE(wav == slurp(pin / "melody.wav")) << "--sound pa6 is the default";
  EXPECT_EQ(wav.size(), slurp(line / "melody.wav").size()) << "the same length of sound";
  EXPECT_FALSE(wav == slurp(line / "melody.wav")) << "another signal, another sound";
}

// The run's id follows what decides the outputs: naming the default sound
// changes nothing, another sound gives another id.
TEST(ProfileCommand, TheRunIdTakesASoundOtherThanTheFirmwares) {
  const auto id_of = [](const std::string& name, const std::string& sound) {
    const auto folder = scratch("profile_id_" + name);
    const Outcome outcome = run_command(kMelody + " --seconds 1 --quiet --outputs json" + sound + " --out " + folder.string(), folder);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    const std::string json = slurp(folder / "melody.json");
    const std::size_t at = json.find("\"run_id\":\"");
    return at == std::string::npos ? std::string() : json.substr(at + 10, 16);
  };
  const std::string by_default = id_of("default", "");
  ASSERT_EQ(by_default.size(), 16U);
  EXPECT_EQ(id_of("pa6", " --sound pa6"), by_default);
  EXPECT_NE(id_of("line", " --sound pwm1_gen1_running"), by_default);
}

// A coverage run: the command itself adds the ranges it executed to the
// folder the environment names, once the run is done; without the variable
// it writes none.
TEST(ProfileCommand, TheCommandWritesCoverageWhenAsked) {
  const auto folder = scratch("profile_coverage");
  const auto ranges = folder / "ranges";
  std::filesystem::create_directories(ranges);
  ASSERT_EQ(::setenv("TM4C_COVERAGE_DIR", ranges.c_str(), 1), 0);
  const Outcome covered = run_command(kNoTune + " --seconds 1 --outputs none", folder);
  ::unsetenv("TM4C_COVERAGE_DIR");
  ASSERT_EQ(covered.exit_code, 0) << covered.err;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(ranges)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1U);
  EXPECT_EQ(files[0].filename().string().rfind("fixture_no_tune-", 0), 0U) << files[0];
  EXPECT_FALSE(slurp(files[0]).empty()) << "main's loop ran";

  const Outcome plain = run_command(kNoTune + " --seconds 1 --outputs none", folder);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ranges), std::filesystem::directory_iterator()), 1)
      << "no ranges without the variable";
}

}  // namespace
}  // namespace bench::test
