// The command against a hostile world: links and files placed where its
// outputs go, a second run into the same folder, a closed or failing stdout, a
// full disk and numbers at their limits. Whatever happens, nothing outside
// --out is touched, and a run either leaves complete files of its own or
// fails with one line and leaves nothing (no temporary, no lock file).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "shell_run.hpp"

namespace bench::cli_test {
namespace {

const std::string kImage = FIRMWARE_ELF;
const std::string kHaltingImage = std::string(FIXTURE_DIR) + "/fixture_main_returns.elf";
constexpr const char* kOutputs[] = {"melody.json", "melody.vcd", "melody.wav"};
constexpr const char* kVictimText = "a file outside --out that no run may change\n";

bool is_regular(const fs::path& path) { return fs::is_regular_file(fs::symlink_status(path)); }

// Temporaries and lock files that were not there before: what no run may
// leave behind, whatever its end.
std::vector<std::string> leftovers(const fs::path& folder, const std::vector<std::string>& before = {}) {
  std::vector<std::string> found;
  for (const std::string& name : names_in(folder)) {
    const bool ours = name.ends_with(".partial") || name.ends_with(".tm4c-sim.lock");
    if (ours && std::find(before.begin(), before.end(), name) == before.end()) found.push_back(name);
  }
  return found;
}

// The outputs of `--seconds 3.2 --quiet` of the product image, written into a
// clean folder: what a run in any folder state must give if it succeeds.
const std::vector<std::string>& reference_outputs() {
  static const std::vector<std::string> files = [] {
    const ScratchFolder scratch("reference");
    const fs::path& folder = scratch.path();
    const Outcome outcome =
        run_command(kImage + " --seconds 3.2 --quiet --out " + (folder / "out").string() + " --outputs json,vcd,wav",
                    folder, "mkdir -p " + (folder / "out").string() + ";");
    std::vector<std::string> bytes;
    if (outcome.exit_code == 0) {
      for (const char* name : kOutputs) bytes.push_back(slurp(folder / "out" / name));
    }
    return bytes;
  }();
  return files;
}

struct FolderState {
  const char* name;
  // Prepares the output folder `out` (and `outside`, which holds victim.txt);
  // returns the image to run, or "" for the product image.
  std::function<std::string(const fs::path& out, const fs::path& outside)> prepare;
  int exit_code;
  const char* message;  // part of the one line on stderr when the run fails
  // Further checks of the folder afterwards.
  std::function<void(const fs::path& out, const fs::path& outside)> check = nullptr;
};
void PrintTo(const FolderState& c, std::ostream* os) { *os << c.name; }

class CommandInAHostileFolder : public ::testing::TestWithParam<FolderState> {};

TEST_P(CommandInAHostileFolder, TouchesNothingOutsideAndLeavesNoHalfRun) {
  const FolderState& c = GetParam();
  const ScratchFolder scratch(c.name);
  const fs::path& root = scratch.path();
  const fs::path out = root / "out";
  const fs::path outside = root / "outside";
  fs::create_directories(out);
  fs::create_directories(outside);
  std::ofstream(outside / "victim.txt") << kVictimText;
  std::string image = c.prepare(out, outside);
  const bool product_image = image.empty();
  if (product_image) image = kImage;
  const std::string image_bytes = slurp(image);
  const std::vector<std::string> placed = names_in(out);

  const Outcome outcome = run_command(image + " --seconds 3.2 --quiet --out " + out.string(), root / "log");

  EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.err;
  EXPECT_EQ(slurp(outside / "victim.txt"), kVictimText) << "a file outside --out was written";
  EXPECT_EQ(slurp(image), image_bytes) << "the image was changed";
  EXPECT_TRUE(leftovers(out, placed).empty()) << leftovers(out, placed).front();
  if (c.exit_code == 0) {
    EXPECT_TRUE(outcome.err.empty()) << outcome.err;
    const std::string stem = fs::path(image).stem().string();
    for (const char* extension : {".json", ".vcd", ".wav"}) {
      EXPECT_TRUE(is_regular(out / (stem + extension))) << stem << extension;
    }
    if (product_image) {
      ASSERT_EQ(reference_outputs().size(), 3u);
      for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(slurp(out / kOutputs[i]), reference_outputs()[i]) << kOutputs[i];
    }
  } else {
    EXPECT_EQ(count_lines(outcome.err), 1u) << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  }
  if (c.check) c.check(out, outside);
}

void link_each_partial_name(const fs::path& out, const fs::path& outside) {
  for (const char* name : kOutputs) fs::create_symlink(outside / "victim.txt", out / (std::string(name) + ".partial"));
}

std::string copy_image_to(const fs::path& path) {
  fs::copy_file(kImage, path);
  return path.string();
}

INSTANTIATE_TEST_SUITE_P(
    States, CommandInAHostileFolder,
    ::testing::Values(
        // A link placed under each name an earlier bench used for its temporaries.
        FolderState{"links_under_partial_names",
                    [](const fs::path& out, const fs::path& outside) {
                      link_each_partial_name(out, outside);
                      return std::string();
                    },
                    0, "",
                    [](const fs::path& out, const fs::path&) {
                      for (const char* name : kOutputs) {
                        EXPECT_TRUE(fs::is_symlink(out / (std::string(name) + ".partial"))) << "left as it was";
                      }
                    }},
        // The rename replaces the link itself, never the file it points to.
        FolderState{"output_names_are_links",
                    [](const fs::path& out, const fs::path& outside) {
                      for (const char* name : kOutputs) fs::create_symlink(outside / "victim.txt", out / name);
                      return std::string();
                    },
                    0, ""},
        FolderState{"stale_lock_of_a_killed_run",
                    [](const fs::path& out, const fs::path&) {
                      std::ofstream(out / "melody.tm4c-sim.lock");
                      return std::string();
                    },
                    0, "",
                    [](const fs::path& out, const fs::path&) {
                      EXPECT_FALSE(fs::exists(out / "melody.tm4c-sim.lock")) << "taken over and removed";
                    }},
        FolderState{"lock_name_is_a_link",
                    [](const fs::path& out, const fs::path& outside) {
                      fs::create_symlink(outside / "victim.txt", out / "melody.tm4c-sim.lock");
                      return std::string();
                    },
                    1, "symbolic link"},
        FolderState{"lock_name_holds_a_file_with_contents",
                    [](const fs::path& out, const fs::path&) {
                      std::ofstream(out / "melody.tm4c-sim.lock") << "someone's notes";
                      return std::string();
                    },
                    1, "not the bench's lock file",
                    [](const fs::path& out, const fs::path&) {
                      EXPECT_EQ(slurp(out / "melody.tm4c-sim.lock"), "someone's notes");
                      fs::remove(out / "melody.tm4c-sim.lock");
                    }},
        FolderState{"lock_name_is_a_fifo",
                    [](const fs::path& out, const fs::path&) {
                      ::mkfifo((out / "melody.tm4c-sim.lock").c_str(), 0600);
                      return std::string();
                    },
                    1, "not the bench's lock file",
                    [](const fs::path& out, const fs::path&) { fs::remove(out / "melody.tm4c-sim.lock"); }},
        // Refused before the run rather than failing after it.
        FolderState{"an_output_name_is_a_folder",
                    [](const fs::path& out, const fs::path&) {
                      fs::create_directories(out / "melody.vcd" / "inside");
                      return std::string();
                    },
                    1, "melody.vcd: is a folder",
                    [](const fs::path& out, const fs::path&) {
                      EXPECT_FALSE(fs::exists(out / "melody.json"));
                      EXPECT_FALSE(fs::exists(out / "melody.wav"));
                    }},
        FolderState{"image_named_like_an_output",
                    [](const fs::path& out, const fs::path&) { return copy_image_to(out / "melody.json"); }, 1,
                    "is the image"},
        FolderState{"image_spelt_another_way",
                    [](const fs::path& out, const fs::path&) {
                      copy_image_to(out / "melody.wav");
                      return (out / ".." / "out" / "." / "melody.wav").string();
                    },
                    1, "is the image"},
        FolderState{"output_name_is_a_hard_link_to_the_image",
                    [](const fs::path& out, const fs::path& outside) {
                      const std::string image = copy_image_to(outside / "fw.elf");
                      fs::create_hard_link(image, out / "fw.vcd");
                      return image;
                    },
                    1, "fw.vcd: is the image"},
        // Identity, not name: a link to the image is only a name, replaced by the output.
        FolderState{"output_name_is_a_link_to_the_image",
                    [](const fs::path& out, const fs::path& outside) {
                      const std::string image = copy_image_to(outside / "fw.elf");
                      fs::create_symlink(image, out / "fw.wav");
                      return image;
                    },
                    0, ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(CommandAndAnotherRun, AHeldLockMakesTheSecondRunFailAtOnce) {
  const ScratchFolder scratch("held_lock");
  const fs::path& root = scratch.path();
  const fs::path lock_path = root / "melody.tm4c-sim.lock";
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const Outcome outcome = run_command(kImage + " --seconds 3.2 --quiet --out " + root.string(), root / "log");
  ::close(fd);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(count_lines(outcome.err), 1u) << outcome.err;
  EXPECT_NE(outcome.err.find("another run is writing"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find(lock_path.string()), std::string::npos) << outcome.err;
  for (const char* name : kOutputs) EXPECT_FALSE(fs::exists(root / name)) << name;
  EXPECT_TRUE(fs::exists(lock_path)) << "the lock of the run that holds it stays";
}

// Two runs of different lengths started together into one folder: each ends
// with its own complete files or fails with one line, and the folder ends up
// holding the files of one run only.
TEST(CommandAndAnotherRun, TwoRunsAtOnceNeverMixTheirFiles) {
  struct Length {
    const char* seconds;
    const char* limit_ps;
    const char* last_vcd_tick;
    std::uintmax_t wav_bytes;
  };
  const Length lengths[] = {{"3.2", "\"limit_ps\":3200000000000", "\n#32000000\n", 44 + 2 * 141'120},
                            {"3.4", "\"limit_ps\":3400000000000", "\n#34000000\n", 44 + 2 * 149'940}};
  for (int round = 0; round < 3; ++round) {
    const ScratchFolder scratch("two_runs_" + std::to_string(round));
    const fs::path& root = scratch.path();
    const fs::path out = root / "out";
    fs::create_directories(out);
    std::string script;
    for (int i = 0; i < 2; ++i) {
      const std::string log = (root / ("run" + std::to_string(i))).string();
      script += "( " + std::string(SIM_COMMAND) + " " + kImage + " --seconds " + lengths[i].seconds +
                " --quiet --out " + out.string() + " >/dev/null 2>" + log + ".err; echo $? >" + log + ".rc ) & ";
    }
    script += "wait";
    ASSERT_EQ(std::system(("/bin/sh -c '" + script + "'").c_str()), 0);
    int succeeded = -1;
    for (int i = 0; i < 2; ++i) {
      const std::string base = (root / ("run" + std::to_string(i))).string();
      const std::string rc = slurp(base + ".rc");
      const std::string err = slurp(base + ".err");
      ASSERT_TRUE(rc == "0\n" || rc == "1\n") << rc << err;
      if (rc == "1\n") {
        EXPECT_EQ(count_lines(err), 1u) << err;
        EXPECT_NE(err.find("another run"), std::string::npos) << err;
      } else {
        succeeded = i;
      }
    }
    ASSERT_GE(succeeded, 0) << "neither run succeeded";
    // Whichever run's files are there, all three are of that one run.
    const std::string json = slurp(out / "melody.json");
    const int owner = json.find(lengths[0].limit_ps) != std::string::npos ? 0 : 1;
    EXPECT_NE(json.find(lengths[owner].limit_ps), std::string::npos) << json.substr(0, 200);
    EXPECT_NE(slurp(out / "melody.vcd").find(lengths[owner].last_vcd_tick), std::string::npos) << "VCD of another run";
    EXPECT_EQ(fs::file_size(out / "melody.wav"), lengths[owner].wav_bytes) << "WAV of another run";
    EXPECT_TRUE(leftovers(out).empty()) << leftovers(out).front();
  }
}

struct StreamState {
  const char* name;
  const char* redirections;
  const char* options;
  int exit_code;
};
void PrintTo(const StreamState& c, std::ostream* os) { *os << c.name; }

class CommandWithOddStandardStreams : public ::testing::TestWithParam<StreamState> {};

TEST_P(CommandWithOddStandardStreams, NeverWritesAnOutputThroughThemNorCallsAFailureSuccess) {
  const StreamState& c = GetParam();
  const ScratchFolder scratch(c.name);
  const fs::path& root = scratch.path();
  const fs::path out = root / "out";
  fs::create_directories(out);
  const Outcome outcome =
      run_command(kImage + " --seconds 3.2 " + c.options + " --out " + out.string(), root / "log", "", c.redirections);
  EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.err;
  EXPECT_TRUE(leftovers(out).empty()) << leftovers(out).front();
  if (c.exit_code == 0) {
    ASSERT_EQ(reference_outputs().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(slurp(out / kOutputs[i]), reference_outputs()[i]) << kOutputs[i];
  } else {
    EXPECT_EQ(count_lines(outcome.err), 1u) << outcome.err;
    EXPECT_NE(outcome.err.find("stdout"), std::string::npos) << outcome.err;
    EXPECT_TRUE(names_in(out).empty()) << names_in(out).front();
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, CommandWithOddStandardStreams,
                         ::testing::Values(StreamState{"stdout_closed", ">&-", "", 1},
                                           StreamState{"stdout_closed_quiet", ">&-", "--quiet", 1},
                                           StreamState{"stdout_full", ">/dev/full", "", 1},
                                           StreamState{"stdout_full_quiet", ">/dev/full", "--quiet", 1},
                                           StreamState{"stdin_closed", "<&-", "--quiet", 0},
                                           StreamState{"stderr_closed", "2>&-", "--quiet", 0},
                                           StreamState{"stdin_and_stderr_closed", "<&- 2>&-", "--quiet", 0}),
                         [](const auto& test) { return std::string(test.param.name); });

struct DiskFull {
  const char* name;
  const char* outputs;    // --outputs
  unsigned limit_blocks;  // the shell's file-size limit, in 512-byte blocks (stderr needs one)
  const char* failing;    // the output named in the error line
};
void PrintTo(const DiskFull& c, std::ostream* os) { *os << c.name; }

class CommandOnAFullDisk : public ::testing::TestWithParam<DiskFull> {};

// RLIMIT_FSIZE (with SIGXFSZ ignored) makes every write past the limit fail as
// a full disk would, without root or a file system of the test's own.
TEST_P(CommandOnAFullDisk, FailsWithOneLineAndKeepsNoOutput) {
  const DiskFull& c = GetParam();
  const ScratchFolder scratch(c.name);
  const fs::path& root = scratch.path();
  const fs::path out = root / "out";
  fs::create_directories(out);
  const Outcome outcome =
      run_command(kImage + " --seconds 4 --quiet --outputs " + c.outputs + " --out " + out.string(), root / "log",
                  "ulimit -f " + std::to_string(c.limit_blocks) + "; trap \"\" XFSZ;");
  EXPECT_EQ(outcome.exit_code, 1) << outcome.err;
  EXPECT_EQ(count_lines(outcome.err), 1u) << outcome.err;
  EXPECT_NE(outcome.err.find((out / c.failing).string()), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("File too large"), std::string::npos) << outcome.err;
  EXPECT_TRUE(names_in(out).empty()) << names_in(out).front();
}

INSTANTIATE_TEST_SUITE_P(
    Writers, CommandOnAFullDisk,
    // 4 s of the product image make a JSON trace of about 7.5 KB, a VCD of
    // 16 KB and a WAV of 345 KB, written in stdio buffers and 8 KB blocks.
    ::testing::Values(
        DiskFull{"json_first_flush", "json", 1, "melody.json"}, DiskFull{"json_last_flush", "json", 14, "melody.json"},
        DiskFull{"vcd_first_flush", "vcd", 1, "melody.vcd"}, DiskFull{"vcd_last_flush", "vcd", 30, "melody.vcd"},
        DiskFull{"wav_first_block", "wav", 1, "melody.wav"},
        // The block that fails is not the last: the next ones must not be written past it.
        DiskFull{"wav_fourth_block", "wav", 64, "melody.wav"}, DiskFull{"wav_near_the_end", "wav", 600, "melody.wav"},
        // The small files fit; the WAV does not, so none is kept.
        DiskFull{"only_the_wav_fails", "json,vcd,wav", 64, "melody.wav"}),
    [](const auto& test) { return std::string(test.param.name); });

struct NumberOption {
  const char* name;
  std::string arguments;
  int exit_code;
  const char* expected;  // on stderr for a refusal, in the JSON trace for a run
};
void PrintTo(const NumberOption& c, std::ostream* os) { *os << c.name; }

class CommandNumbers : public ::testing::TestWithParam<NumberOption> {};

TEST_P(CommandNumbers, AreHonouredExactlyOrRefusedWithTheirRange) {
  const NumberOption& c = GetParam();
  const ScratchFolder scratch(c.name);
  const fs::path& root = scratch.path();
  const Outcome outcome = run_command(c.arguments + " --quiet --outputs json --out " + root.string(), root / "log");
  EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.err;
  if (c.exit_code == 1) {
    EXPECT_EQ(count_lines(outcome.err), 1u) << outcome.err;
    EXPECT_NE(outcome.err.find(c.expected), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(root / "melody.json"));
  } else {
    std::string json;
    for (const std::string& name : names_in(root)) {
      if (name.ends_with(".json")) json = slurp(root / name);
    }
    EXPECT_NE(json.find(c.expected), std::string::npos) << json.substr(0, 300);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CommandNumbers,
    ::testing::Values(
        NumberOption{"passes_zero", kImage + " --passes 0", 1, "--passes: '0' is not in the range 1 to 4294967295"},
        NumberOption{"passes_past_32_bits", kImage + " --passes 4294967296", 1, "1 to 4294967295"},
        NumberOption{"clock_hexadecimal", kImage + " --clock-hz 0x10", 1, "--clock-hz: '0x10' is not a whole number"},
        NumberOption{"clock_past_32_bits", kImage + " --clock-hz 4294967296", 1, "1 to 4294967295"},
        NumberOption{"stall_zero", kImage + " --stall-cycles 0", 1, "1 to 9223372036854775807"},
        NumberOption{"stall_near_2_to_64", kImage + " --stall-cycles 18446744073709551615", 1,
                     "1 to 9223372036854775807"},
        NumberOption{"stall_past_64_bits", kImage + " --stall-cycles 18446744073709551616", 1,
                     "1 to 9223372036854775807"},
        NumberOption{"seconds_past_64_bit_ps", kImage + " --seconds 18446744.073709551616", 1,
                     "--seconds: '18446744.073709551616': device time beyond"},
        NumberOption{"pend_past_64_bit_ps", kImage + " --pend nmi@2e7", 1, "--pend: '2e7': device time beyond"},
        // Honoured: the halting fixture skips its idle time to the limit at once.
        NumberOption{"ten_million_seconds", kHaltingImage + " --seconds 1e7", 3, "\"limit_ps\":10000000000000000000"},
        NumberOption{"largest_stall", kImage + " --seconds 3.2 --stall-cycles 9223372036854775807", 0,
                     "\"reason\":\"time-limit\""}),
    [](const auto& test) { return std::string(test.param.name); });

struct Interruption {
  const char* name;
  int signal_number;
};
void PrintTo(const Interruption& c, std::ostream* os) { *os << c.name; }

class CommandInterrupted : public ::testing::TestWithParam<Interruption> {};

// A run of many passes, interrupted once its temporaries exist: it ends by the
// signal sent, says so in one line, and leaves the folder as it found it.
// Starts a run of many passes into `out` and waits (a bounded number of
// times) until its temporaries exist; returns its process id.
pid_t start_long_run(const fs::path& out, const std::string& err_path) {
  const std::string out_dir = out.string();
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execl(SIM_COMMAND, SIM_COMMAND, kImage.c_str(), "--passes", "100000", "--quiet", "--out", out_dir.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // All four outputs' temporaries, so that none is still being created when
  // the test goes on.
  bool writing = false;
  for (int look = 0; look < 3000 && !writing && child > 0; ++look) {
    const std::vector<std::string> names = names_in(out);
    writing = std::count_if(names.begin(), names.end(),
                            [](const std::string& name) { return name.ends_with(".partial"); }) == 4;
    if (!writing) ::usleep(10'000);
  }
  EXPECT_TRUE(writing) << "the run never created its temporaries";
  return child;
}

TEST_P(CommandInterrupted, EndsByTheSignalAndLeavesNothing) {
  const Interruption& c = GetParam();
  const ScratchFolder scratch(c.name);
  const fs::path out = scratch / "out";
  fs::create_directories(out);
  const std::string err_path = (scratch / "stderr").string();
  const pid_t child = start_long_run(out, err_path);
  ASSERT_GT(child, 0);
  ::kill(child, c.signal_number);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_EQ(WTERMSIG(status), c.signal_number);
  const std::string err = slurp(err_path);
  EXPECT_EQ(count_lines(err), 1u) << err;
  EXPECT_NE(err.find("interrupted by"), std::string::npos) << err;
  EXPECT_TRUE(names_in(out).empty()) << names_in(out).front();
}

INSTANTIATE_TEST_SUITE_P(Signals, CommandInterrupted,
                         ::testing::Values(Interruption{"interrupt", SIGINT}, Interruption{"terminate", SIGTERM},
                                           Interruption{"hang_up", SIGHUP}),
                         [](const auto& test) { return std::string(test.param.name); });

// SIGKILL cannot be caught: the killed run leaves its temporaries and its
// lock file. The next run into the folder takes the lock over and removes
// them, rather than letting them pile up.
TEST(CommandKilled, TheNextRunRemovesWhatTheKilledOneLeft) {
  const ScratchFolder scratch("killed");
  const fs::path out = scratch / "out";
  fs::create_directories(out);
  const pid_t child = start_long_run(out, (scratch / "stderr").string());
  ASSERT_GT(child, 0);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_FALSE(leftovers(out).empty()) << "the killed run left nothing to clean up";
  std::ofstream(out / "melody.json.partial") << "not a temporary of the bench's";

  const Outcome outcome = run_command(kImage + " --seconds 3.2 --quiet --out " + out.string(), scratch / "log");
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(leftovers(out), std::vector<std::string>{"melody.json.partial"});
}

// The rename onto an output that cannot be replaced (here an immutable file;
// another user's file in a sticky folder is the same) fails after the run:
// nothing is said to be written, and the earlier file stays.
TEST(CommandCommit, AnOutputThatCannotBeReplacedIsNotSaidToBeWritten) {
  const ScratchFolder scratch("commit_refused");
  const fs::path out = scratch / "out";
  fs::create_directories(out);
  std::ofstream(out / "melody.wav") << "an earlier run's sound";
  if (std::system(("chattr +i " + (out / "melody.wav").string() + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "this file system or user cannot make a file immutable";
  }
  const Outcome outcome = run_command(kImage + " --seconds 3.2 --quiet --out " + out.string(), scratch / "log");
  static_cast<void>(std::system(("chattr -i " + (out / "melody.wav").string()).c_str()));
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.out.find("written to"), std::string::npos) << outcome.out;
  EXPECT_EQ(count_lines(outcome.err), 1u) << outcome.err;
  EXPECT_NE(outcome.err.find("none of the run's outputs was kept"), std::string::npos) << outcome.err;
  EXPECT_EQ(slurp(out / "melody.wav"), "an earlier run's sound");
  EXPECT_EQ(names_in(out), std::vector<std::string>{"melody.wav"});
}

// The run's id as each output carries it: the JSON's run record, the VCD's
// header comment, the page's summary (the WAV carries none: see run_outputs).
std::vector<std::string> run_ids_in(const fs::path& folder, const std::string& stem) {
  const auto after = [](const std::string& text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    return at == std::string::npos ? std::string("none") : text.substr(at + marker.size(), 16);
  };
  return {after(slurp(folder / (stem + ".json")), "\"run_id\":\""),
          after(slurp(folder / (stem + ".vcd")), "$comment run "),
          after(slurp(folder / (stem + ".html")), "\"run_id\":\"")};
}

// After a SIGKILL in the middle of a commit the folder can hold this run's
// files beside an earlier run's, each complete: the ids tell them apart.
TEST(CommandRunId, EveryOutputOfARunCarriesOneIdThatOnlyItsInputsChange) {
  const ScratchFolder scratch("run_id");
  struct Run {
    const char* name;
    std::string options;
    bool same_id_as_first;
    int exit_code = 0;
  };
  const std::vector<Run> runs = {
      {"first", "--seconds 3.2", true},
      {"again", "--seconds 3.2", true},
      {"quiet_and_stepped", "--seconds 3.2 --quiet --step-loops", true},
      {"longer", "--seconds 3.3", false},
      {"clock_forced", "--seconds 3.2 --clock-hz 16000000", false},
      {"pended", "--seconds 3.2 --pend systick@1s", false, 3},  // the firmware's SysTick handler is an end state
      {"from_entry", "--seconds 3.2 --from-entry", false},
  };
  std::string first_id;
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    const fs::path out = scratch / run.name;
    fs::create_directories(out);
    const Outcome outcome = run_command(kImage + " " + run.options + " --out " + out.string(), scratch / "log");
    ASSERT_EQ(outcome.exit_code, run.exit_code) << outcome.err;
    const std::vector<std::string> ids = run_ids_in(out, "melody");
    ASSERT_EQ(ids[0].find_first_not_of("0123456789abcdef"), std::string::npos) << ids[0];
    for (const std::string& id : ids) EXPECT_EQ(id, ids[0]) << "one run, one id in every output";
    // The WAV, which carries no id, holds the run's length: the JSON's end time in samples.
    const std::string json = slurp(out / "melody.json");
    const std::size_t end_at = json.find("\"time_ps\":", json.rfind("\"end\":{"));
    ASSERT_NE(end_at, std::string::npos);
    const std::uint64_t end_ps = std::stoull(json.substr(end_at + 10));
    const std::string wav = slurp(out / "melody.wav");
    ASSERT_GE(wav.size(), 44U);
    std::uint32_t data_bytes = 0;
    std::memcpy(&data_bytes, wav.data() + 40, sizeof data_bytes);
    EXPECT_EQ(data_bytes / 2, static_cast<std::uint64_t>(static_cast<unsigned __int128>(end_ps) * 44'100 / 1'000'000'000'000));
    if (first_id.empty()) first_id = ids[0];
    EXPECT_EQ(ids[0] == first_id, run.same_id_as_first) << ids[0] << " against " << first_id;
  }
  // Another image, and the same options: another id.
  const fs::path other = scratch / "other_image";
  fs::create_directories(other);
  const std::string halting = copy_image_to(scratch / "melody.elf");
  std::ofstream(halting, std::ios::binary | std::ios::app) << "one more byte";
  ASSERT_EQ(run_command(halting + " --seconds 3.2 --out " + other.string(), scratch / "log").exit_code, 0);
  EXPECT_NE(run_ids_in(other, "melody")[0], first_id);
}

// Runs the command with `argv` (no shell between), its stdout and stderr
// caught in `log`.
Outcome run_argv(const std::vector<std::string>& argv, const fs::path& log) {
  fs::create_directories(log);
  std::vector<char*> args;
  std::vector<std::string> copies = argv;
  args.push_back(const_cast<char*>(SIM_COMMAND));
  for (std::string& arg : copies) args.push_back(arg.data());
  args.push_back(nullptr);
  const std::string out_path = (log / "stdout").string();
  const std::string err_path = (log / "stderr").string();
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    ::dup2(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    ::execv(SIM_COMMAND, args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out_path), slurp(err_path)};
}

// Control characters in a file's name (an escape sequence that would clear
// the screen or retitle the window, a newline that would forge a line) are
// printed escaped, in errors and in the "written to" lines alike.
TEST(CommandFileNames, ReachTheTerminalWithTheirControlCharactersEscaped) {
  const ScratchFolder scratch("escaped_names");
  const std::string evil = "tune\x1b]0;owned\x07\x1b[2J\nforged line";
  const std::string shown = "tune\\x1b]0;owned\\x07\\x1b[2J\\x0aforged line";
  const auto raw_control = [](const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c != '\n' && static_cast<unsigned char>(c) < 0x20; });
  };

  const Outcome missing = run_argv({(scratch / (evil + ".elf")).string()}, scratch / "log_missing");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(count_lines(missing.err), 1u) << missing.err;
  EXPECT_FALSE(raw_control(missing.err)) << missing.err;
  EXPECT_NE(missing.err.find(shown + ".elf"), std::string::npos) << missing.err;

  const fs::path out = scratch / "out";
  fs::create_directories(out);
  const std::string image = copy_image_to(scratch / (evil + ".elf"));
  const Outcome run = run_argv({image, "--seconds", "0.1", "--quiet", "--outputs", "json", "--out", out.string()},
                               scratch / "log_run");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(raw_control(run.out)) << run.out;
  EXPECT_EQ(count_lines(run.out), 1u) << run.out;
  EXPECT_NE(run.out.find("JSON trace written to " + (out / shown).string() + ".json"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(out / (evil + ".json"))) << "the file itself keeps its name";
}

TEST(CommandImage, ASymbolicLinkLoopIsReportedAsOne) {
  const ScratchFolder scratch("image_link_loop");
  const fs::path& root = scratch.path();
  fs::create_symlink(root / "b.elf", root / "a.elf");
  fs::create_symlink(root / "a.elf", root / "b.elf");
  const Outcome outcome = run_command((root / "a.elf").string() + " --out " + root.string(), root / "log");
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(count_lines(outcome.err), 1u) << outcome.err;
  EXPECT_NE(outcome.err.find("loop of symbolic links"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.err.find("no such file"), std::string::npos) << outcome.err;
}

}  // namespace
}  // namespace bench::cli_test
