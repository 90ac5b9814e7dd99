// The exception fixtures (tests/fixtures/exception_oracle) on QEMU's
// mps2-an386, a Cortex-M4F model with a real NVIC and SysTick written by
// others: each fixture logs the order of its events into a block in SRAM,
// and the log must be what the Armv7-M exception model gives, worked out by
// hand in the table below. The fixtures keep to what QEMU 7.2's board shares
// with the device: interrupts below 48, priorities in the top three bits,
// SysTick on the processor clock. The bench runs the same images, stopping at
// `oracle_done` and reading the same block, once its exception model is
// wired into the run loop.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace bench::core {
namespace {

struct OracleCase {
  const char* scenario;
  std::vector<std::uint32_t> log;  // the entries, in order
  const char* reading;             // how the log follows from the architecture
};
void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.scenario; }

// Runs a fixture on QEMU and gives the log it printed (count first), or what
// QEMU said instead.
std::vector<std::uint32_t> run_on_qemu(const std::string& elf, std::string& output) {
  const std::string command = std::string("timeout 60 ") + QEMU +
                              " -M mps2-an386 -nographic -monitor none -serial none"
                              " -semihosting-config enable=on,target=native -kernel " +
                              elf + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::uint32_t> words;
  if (!pipe) return words;
  std::array<char, 4096> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) output += buffer.data();
  const auto at = output.find("oracle:");
  if (at == std::string::npos) return words;
  std::istringstream line(output.substr(at + 7, output.find('\n', at) - at - 7));
  std::string word;
  while (line >> word) words.push_back(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
  return words;
}

class ExceptionOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(ExceptionOracle, QemuLogsWhatTheArchitectureGives) {
  const OracleCase& c = GetParam();
  std::string output;
  const std::vector<std::uint32_t> words =
      run_on_qemu(std::string(FIXTURE_DIR) + "/oracle_" + c.scenario + ".elf", output);
  ASSERT_FALSE(words.empty()) << "no log from QEMU:\n" << output;
  ASSERT_EQ(words.front(), words.size() - 1) << "the count heads the log";
  const std::vector<std::uint32_t> log(words.begin() + 1, words.end());
  EXPECT_EQ(log, c.log) << c.reading << "\n" << output;
}

constexpr std::uint32_t kT = 0x54;  // Thread mode goes on

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ExceptionOracle,
    ::testing::Values(
        OracleCase{"nested",
                   {0xA0, 0xB0, 17, 3, 0xA1, kT},
                   "interrupt 1 (0x40) preempts interrupt 0 (0x80) as soon as it is pended: IPSR 17, both active"},
        OracleCase{"tail_chain",
                   {0x50, 0x11, 0x12, 0x10, kT},
                   "PRIMASK holds all three; then the most urgent group first, the lower number on a tie"},
        OracleCase{"svc_pendsv",
                   {0x50, 5, 0x51, 0x70, kT},
                   "PendSV at 0xE0 does not preempt SVCall at 0: it runs after SVCall returns"},
        OracleCase{"process_stack",
                   {0x20001800, 0xFFFFFFFD, 0x200017E0, 0x1234ABCD, 0x20001800, 2},
                   "the frame goes on PSP (32 bytes), EXC_RETURN names Thread and PSP, the return restores both"},
        OracleCase{"fp_context",
                   {4, 0xFFFFFFE9, 0xC0000009, 0x20, 0, 0x3F800000, 0x3F800000, 0xC0000000},
                   "ASPEN sets FPCA; LSPEN reserves the space (LSPACT, FPCAR = frame + 0x20, THREAD); the "
                   "handler's first FP instruction saves S0; the return restores it and LSPACT stays clear"},
        OracleCase{"basepri",
                   {0x11, 0x41, 0x10, 0x42, 0x60, 0x20},
                   "BASEPRI 0x40 passes 0x20 and holds 0x60; BASEPRI_MAX ignores 0x80 and takes 0x20"},
        OracleCase{"systick", {1, 2, 3, kT}, "SysTick pends at each zero and wakes the wfi"},
        OracleCase{"invalid_return",
                   {0x00040000, 0x40000000, 3},
                   "EXC_RETURN 0xFFFFFFF5 is a UsageFault INVPC, disabled, so escalated: HFSR.FORCED, in HardFault"}),
    [](const auto& test) { return std::string(test.param.scenario); });

}  // namespace
}  // namespace bench::core
