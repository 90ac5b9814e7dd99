// Every writer on a full disk: the first failed write is one error line naming
// the output, every later call fails the same way (never writing past a
// buffer), and nothing is left behind. The disk is made full with
// RLIMIT_FSIZE in a child process (SIGXFSZ ignored, so a write past the limit
// fails with EFBIG as one past the end of a disk fails with ENOSPC), which
// needs neither root nor a file system of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>

#include "trace/json_trace_writer.hpp"
#include "trace/vcd_writer.hpp"
#include "trace/wav_writer.hpp"
#include "trace_test_support.hpp"

namespace bench::test {
namespace {

namespace fs = std::filesystem;

constexpr Picoseconds run_ps = 2 * ps_per_s;

// Drives one writer through a run of `run_ps`: creation, events, finish.
using Drive = std::function<void(const fs::path& target)>;

void drive_vcd(const fs::path& target) {
  VcdWriter writer(target, test::melody_signals());
  play(writer, note_burst(0, 523, run_ps));  // about 2000 lines
  writer.finish(RunEnd{0, run_ps, "time-limit", "test"});
}

void drive_json(const fs::path& target) {
  JsonTraceWriter writer(target, {{"image", "test.elf"}});
  for (Picoseconds at = 0; at < run_ps; at += ps_per_ms) writer.on_warning(at, "a warning of some length, again");
  writer.finish(RunEnd{0, run_ps, "time-limit", "test"});
}

void drive_wav(const fs::path& target) {
  WavWriter writer(target, test::kPa6);
  play(writer, note_burst(0, 523, run_ps));  // 88 200 frames: 22 blocks
  writer.finish(RunEnd{0, run_ps, "time-limit", "test"});
}

// As drive_*, but once a call has failed the same writer is called again:
// edges a few microseconds apart (several inside one audio sample, so that a
// sample holding a change is rendered after the failed block), then finish.
// Each must fail with the first error's message.
template <typename Writer>
void expect_failure_kept(Writer& writer, const std::function<void(Writer&)>& events) {
  std::string first;
  try {
    events(writer);
    writer.finish(RunEnd{0, run_ps, "time-limit", "test"});
  } catch (const std::runtime_error& error) {
    first = error.what();
  }
  if (first.empty()) throw std::logic_error("no write failed");
  for (int call = 0; call <= 64; ++call) {
    const Picoseconds at = run_ps + 7 * ps_per_us * static_cast<Picoseconds>(call);
    try {
      if (call < 64) {
        writer.on_signal(test::kPa6, at, call % 2 == 0);
      } else {
        writer.finish(RunEnd{0, at, "time-limit", "test"});
      }
    } catch (const std::runtime_error& error) {
      if (first != error.what()) throw std::logic_error(std::string("a later call failed otherwise: ") + error.what());
      continue;
    }
    throw std::logic_error("a call after the failure succeeded");
  }
  throw std::runtime_error(first);
}

void drive_wav_again(const fs::path& target) {
  WavWriter writer(target, test::kPa6);
  expect_failure_kept<WavWriter>(writer, [](WavWriter& w) { play(w, note_burst(0, 523, run_ps)); });
}

void drive_vcd_again(const fs::path& target) {
  VcdWriter writer(target, test::melody_signals());
  expect_failure_kept<VcdWriter>(writer, [](VcdWriter& w) { play(w, note_burst(0, 523, run_ps)); });
}

struct FullDisk {
  const char* name;
  Drive drive;
  rlim_t limit_bytes;
};
void PrintTo(const FullDisk& c, std::ostream* os) { *os << c.name; }

// What the child found, as its exit status.
enum ChildResult : int { kAsExpected = 0, kNoFailure = 2, kBadMessage = 3, kLeftFiles = 4, kOtherError = 5 };

int run_child(const FullDisk& c, const fs::path& folder) {
  const rlimit limit{c.limit_bytes, c.limit_bytes};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || ::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) return kOtherError;
  const fs::path target = folder / "out.file";
  std::string message;
  try {
    c.drive(target);
    std::fprintf(stderr, "%s: the run was written whole under a limit of %llu bytes\n", c.name,
                 static_cast<unsigned long long>(c.limit_bytes));
    return kNoFailure;
  } catch (const std::runtime_error& error) {
    message = error.what();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", c.name, error.what());
    return kOtherError;
  }
  const bool names_target = message.find(target.string()) != std::string::npos;
  const bool says_why = message.find("File too large") != std::string::npos;
  if (!names_target || !says_why || message.find('\n') != std::string::npos) {
    std::fprintf(stderr, "%s: message '%s'\n", c.name, message.c_str());
    return kBadMessage;
  }
  if (fs::directory_iterator(folder) != fs::directory_iterator()) {
    std::fprintf(stderr, "%s: left %s\n", c.name, fs::directory_iterator(folder)->path().c_str());
    return kLeftFiles;
  }
  return kAsExpected;
}

class WriterOnAFullDisk : public ::testing::TestWithParam<FullDisk> {};

TEST_P(WriterOnAFullDisk, FailsWithOneLineKeepsTheFailureAndLeavesNothing) {
  ScratchDir dir;
  std::fflush(nullptr);  // nothing buffered is written twice by the child
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(run_child(GetParam(), dir.path()));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), kAsExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, WriterOnAFullDisk,
    // Unlimited, the run gives a VCD of 26 222 bytes, a JSON trace of 175 028
    // and a WAV of 176 444 (21 blocks of 8 KiB, then 4352 bytes at finish).
    ::testing::Values(FullDisk{"vcd_header", drive_vcd, 0}, FullDisk{"vcd_early", drive_vcd, 100},
                      FullDisk{"vcd_mid_run", drive_vcd, 8'000}, FullDisk{"vcd_last_flush", drive_vcd, 24'000},
                      FullDisk{"vcd_kept", drive_vcd_again, 8'000}, FullDisk{"json_header", drive_json, 0},
                      FullDisk{"json_mid_run", drive_json, 20'000}, FullDisk{"json_last_flush", drive_json, 174'000},
                      FullDisk{"wav_header", drive_wav, 0}, FullDisk{"wav_first_block", drive_wav, 100},
                      FullDisk{"wav_mid_run", drive_wav, 40'000}, FullDisk{"wav_last_full_block", drive_wav, 170'000},
                      FullDisk{"wav_block_at_finish", drive_wav, 173'000},
                      // After a failed block the buffer is full; more samples must not go past it.
                      FullDisk{"wav_kept", drive_wav_again, 40'000}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace bench::test
