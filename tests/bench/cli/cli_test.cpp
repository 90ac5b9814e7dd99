// The command as a user meets it: bad images and options get one line and a
// non-zero exit with no output left behind; good runs are byte-identical.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

fs::path scratch(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / "bench_cli_test" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

Outcome run(const std::string& arguments, const fs::path& folder) {
  const std::string command = std::string(SIM_COMMAND) + " " + arguments + " >" + (folder / "stdout").string() + " 2>" +
                              (folder / "stderr").string();
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(folder / "stdout"), slurp(folder / "stderr")};
}

std::size_t count_lines(const std::string& text) {
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

bool has_outputs(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "stdout" && name != "stderr") return true;
  }
  return false;
}

struct BadRun {
  const char* name;
  std::string arguments;  // {out} stands for the scratch folder
  const char* message;
};
// Names the case in test output instead of dumping its bytes.
void PrintTo(const BadRun& c, std::ostream* os) { *os << c.name; }

class CommandRefuses : public ::testing::TestWithParam<BadRun> {};

TEST_P(CommandRefuses, WithOneLineAndNoOutputFiles) {
  const BadRun& c = GetParam();
  const fs::path folder = scratch(c.name);
  std::string arguments = c.arguments;
  for (std::size_t at; (at = arguments.find("{out}")) != std::string::npos;) arguments.replace(at, 5, folder.string());
  if (std::string(c.name) == "not_elf") std::ofstream(folder / "notes.txt") << "not firmware\n";
  const Outcome outcome = run(arguments, folder);
  EXPECT_NE(outcome.exit_code, 0);
  EXPECT_EQ(count_lines(outcome.err), 1U) << outcome.err;
  EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  fs::remove(folder / "notes.txt");
  EXPECT_FALSE(has_outputs(folder)) << "a failed run left files behind";
}

const std::string kImage = FIRMWARE_ELF;

INSTANTIATE_TEST_SUITE_P(
    BadInputs, CommandRefuses,
    ::testing::Values(BadRun{"missing_image", "{out}/nothing.elf --out {out}", "no such file"},
                      BadRun{"not_elf", "{out}/notes.txt --out {out}", "not an ELF file"},
                      BadRun{"negative_time", kImage + " --seconds -1 --out {out}", "0 or more"},
                      BadRun{"zero_time", kImage + " --seconds 0 --out {out}", "more than 0 s"},
                      BadRun{"time_unit", kImage + " --seconds 3parsecs --out {out}", "unknown time unit"},
                      BadRun{"zero_passes", kImage + " --passes 0 --out {out}", "--passes"},
                      BadRun{"passes_and_seconds", kImage + " --passes 1 --seconds 2 --out {out}", "excludes"},
                      BadRun{"unknown_output", kImage + " --outputs wav,mp3 --out {out}", "mp3"},
                      BadRun{"missing_folder", kImage + " --out {out}/no/such/folder", "is not a folder"},
                      BadRun{"unwritable_folder", kImage + " --seconds 1 --out /proc", "/proc/melody"},
                      BadRun{"bad_pend", kImage + " --pend reset@1s --out {out}", "can pend"},
                      BadRun{"unknown_option", kImage + " --volume 11 --out {out}", "volume"},
                      BadRun{"zero_clock", kImage + " --clock-hz 0 --out {out}", "--clock-hz"},
                      BadRun{"gdb_not_an_address", kImage + " --gdb nowhere --out {out}", "--gdb: 'nowhere'"},
                      BadRun{"gdb_port_too_big", kImage + " --gdb 127.0.0.1:70000 --out {out}", "--gdb"},
                      BadRun{"gdb_unknown_host", kImage + " --gdb no-such-host.invalid:0 --out {out}",
                             "cannot listen on no-such-host.invalid:0"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Command, SameImageAndOptionsGiveByteIdenticalFiles) {
  const fs::path first = scratch("identical_1");
  const fs::path second = scratch("identical_2");
  const std::string options = " --seconds 4 --quiet --out ";
  ASSERT_EQ(run(kImage + options + first.string(), first).exit_code, 0);
  ASSERT_EQ(run(kImage + options + second.string(), second).exit_code, 0);
  for (const char* name : {"melody.wav", "melody.vcd", "melody.json", "melody.html"}) {
    const std::string a = slurp(first / name);
    EXPECT_GT(a.size(), 100U) << name;
    EXPECT_EQ(a, slurp(second / name)) << name;
    EXPECT_FALSE(fs::exists(first / (std::string(name) + ".partial")));
  }
}

TEST(Command, AnEndStateIsReportedWithItsOwnExitCode) {
  const fs::path folder = scratch("end_state");
  const Outcome outcome = run(kImage + " --pend nmi@3.5s --outputs vcd --out " + folder.string(), folder);
  EXPECT_EQ(outcome.exit_code, 3);
  EXPECT_NE(outcome.err.find("halted in NmiSR"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.out.find("C5"), std::string::npos) << "the tones before the NMI are still in the table";
  EXPECT_TRUE(fs::exists(folder / "melody.vcd"));
}

TEST(Command, ARunStoppedByAnUnmodelledSlotStillWritesThePinsHistory) {
  const fs::path folder = scratch("unmodelled_slot");
  const Outcome outcome =
      run(std::string(FIXTURE_DIR) + "/fixture_unmodelled_after_tone.elf --seconds 5 --out " + folder.string(), folder);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(count_lines(outcome.err), 1U) << outcome.err;
  EXPECT_NE(outcome.err.find("ROM call through the system control table (entry 0x01000044), slot 3, is not modelled"), std::string::npos) << outcome.err;
  const std::string vcd = slurp(folder / "fixture_unmodelled_after_tone.vcd");
  // 30 ms of a 1 ms period: about thirty rising edges of PA6, and a complete file.
  std::size_t rises = 0;
  for (std::size_t at = vcd.find("\n1!"); at != std::string::npos; at = vcd.find("\n1!", at + 1)) ++rises;
  EXPECT_GE(rises, 29U);
  EXPECT_LE(rises, 31U);
  EXPECT_EQ(vcd.back(), '\n');
  const std::string json = slurp(folder / "fixture_unmodelled_after_tone.json");
  EXPECT_NE(json.find("\"reason\":\"error\""), std::string::npos);
  EXPECT_TRUE(fs::exists(folder / "fixture_unmodelled_after_tone.wav"));
}

TEST(Command, AnUnmodelledPeripheralIsTheBenchsErrorNamingItNotTheFirmwaresFault) {
  const fs::path folder = scratch("unmodelled_peripheral");
  const Outcome outcome =
      run(std::string(FIXTURE_DIR) + "/fixture_unmodelled_peripheral.elf --seconds 1 --out " + folder.string(), folder);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(count_lines(outcome.err), 1U) << outcome.err;
  EXPECT_EQ(outcome.err.rfind("tm4c-sim: error: UART1 at 0x4000D000 is not modelled (read of offset 0x018, by main", 0),
            0U)
      << outcome.err;
  EXPECT_EQ(outcome.err.find("BusFault"), std::string::npos) << outcome.err;
}

// The version is project(VERSION)'s, given to this test by CMake apart from the command's generated header.
TEST(Command, TheVersionIsPrintedAndInTheHeaderOfEachTrace) {
  const fs::path folder = scratch("version");
  const std::string version = BENCH_VERSION;
  const Outcome asked = run("--version", folder);
  EXPECT_EQ(asked.exit_code, 0);
  EXPECT_EQ(asked.out.substr(0, asked.out.find('\n')), "tm4c-sim " + version);
  EXPECT_NE(asked.out.find("GPL-2.0"), std::string::npos) << asked.out;
  ASSERT_EQ(run(kImage + " --seconds 1 --quiet --outputs json,vcd --out " + folder.string(), folder).exit_code, 0);
  const std::string json = slurp(folder / "melody.json");
  const std::string run_record = json.substr(0, json.find('\n'));
  EXPECT_NE(run_record.find("\"run\":{\"bench_version\":\"" + version + "\""), std::string::npos) << run_record;
  const std::string vcd = slurp(folder / "melody.vcd");
  EXPECT_EQ(vcd.substr(0, vcd.find('\n')), "$version tm4c-sim " + version + " $end");
}

TEST(Command, OnlyTheOutputsAskedForAreWritten) {
  const fs::path folder = scratch("only_json");
  ASSERT_EQ(run(kImage + " --seconds 3.2 --outputs json --out " + folder.string(), folder).exit_code, 0);
  EXPECT_TRUE(fs::exists(folder / "melody.json"));
  EXPECT_FALSE(fs::exists(folder / "melody.wav"));
  EXPECT_FALSE(fs::exists(folder / "melody.vcd"));
}

}  // namespace
