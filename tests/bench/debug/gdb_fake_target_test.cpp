// A real GDB (gdb-multiarch) against the protocol module alone, serving the
// fake target: it must accept the target description and memory map, load an
// image into flash through the flash packets, choose hardware breakpoints in
// flash by itself, and see a watchpoint and a monitor command.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/child_process.hpp"
#include "gdb_batch.hpp"

namespace bench::debug::testing {
namespace {

TEST(GdbAgainstFakeTarget, LoadsBreaksWatchesAndDetaches) {
  ChildProcess server({FAKE_SERVER, "0"});
  const std::uint16_t port = read_port_line(server);
  ASSERT_NE(port, 0) << server.read_rest(std::chrono::seconds(1));

  const std::string image = std::string(FIXTURE_DIR) + "/fixture_main_returns.elf";
  const GdbRun gdb = run_gdb(image, port,
                             "info mem\nload\nx/2wx 0\ncompare-sections\nmonitor help\nbreak *0x300\ncontinue\n"
                             "delete 1\nawatch *(int*)0x20000100\ncontinue\ninfo registers pc\ndetach");
  ASSERT_EQ(gdb.exit_status, 0) << gdb.output;

  // The first two words of the image: its stack pointer and reset vector.
  std::ifstream raw(std::string(FIXTURE_DIR) + "/fixture_main_returns.bin", std::ios::binary);
  std::uint32_t words[2] = {};
  raw.read(reinterpret_cast<char*>(words), sizeof words);
  char expected_words[64];
  std::snprintf(expected_words, sizeof expected_words, "0x%08x\t0x%08x", words[0], words[1]);

  for (const std::string& expected : {
           std::string("0x00000000 0x00000800 flash blocksize 0x400 nocache"),
           std::string("0x20000000 0x20000200 rw nocache"),
           std::string("Start address 0x"),
           std::string(expected_words),
           std::string("Section .text, range 0x26c -- 0x2b8: matched."),
           std::string("exit, fault, help"),
           std::string("automatically using hardware breakpoints"),
           std::string("Breakpoint 1, 0x00000300"),
           std::string("Hardware access (read/write) watchpoint 2: *(int*)0x20000100"),
           std::string("[Inferior 1 (Remote target) detached]"),
       }) {
    EXPECT_NE(gdb.output.find(expected), std::string::npos) << "missing: " << expected << "\n" << gdb.output;
  }

  ASSERT_EQ(server.wait_or_kill(), 0);
  const std::string summary = server.read_rest();
  EXPECT_NE(summary.find("end 1 detaches 1 kills 0"), std::string::npos) << summary;
  EXPECT_NE(summary.find("flash erase 0,1024\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("flash done\n"), std::string::npos) << summary;
}

}  // namespace
}  // namespace bench::debug::testing
