// The emulator core is the device's: an Armv7E-M Cortex-M4 with
// single-precision FP, not the Armv8-M core that Unicorn's M-class mode builds.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstdint>
#include <vector>

#include "support/bench_names.hpp"

namespace bench {
namespace {

std::vector<std::uint8_t> code_bytes(const std::vector<std::uint16_t>& code) {
  std::vector<std::uint8_t> bytes;
  for (std::uint16_t halfword : code) {
    bytes.push_back(static_cast<std::uint8_t>(halfword));
    bytes.push_back(static_cast<std::uint8_t>(halfword >> 8));
  }
  bytes.push_back(0xFE);  // then a branch to itself
  bytes.push_back(0xE7);
  return bytes;
}

// Runs `code` at 0x1000 on the bench's core until it reaches the branch to
// itself after it, and says how the core stopped.
CoreStop::Kind run_on_core(const std::vector<std::uint16_t>& code) {
  Emulator core;
  core.map(0, 0x10000, Emulator::kRead | Emulator::kWrite | Emulator::kExecute);
  core.map(0x20000000, 0x8000, Emulator::kRead | Emulator::kWrite);
  const std::vector<std::uint8_t> bytes = code_bytes(code);
  core.write(0x1000, bytes);
  const auto end = static_cast<std::uint32_t>(0x1000 + bytes.size() - 2);
  core.add_code_hook([](void* user, std::uint32_t, std::uint32_t) { static_cast<Emulator*>(user)->request_stop(); },
                     &core, end, end);
  core.set_reg(Reg::r1, 0x20000000);
  return core.run(0x1000).kind;
}

// Runs `code` on an engine opened another way, for the contrast.
uc_err run_raw(uc_engine* uc, const std::vector<std::uint16_t>& code) {
  const std::vector<std::uint8_t> bytes = code_bytes(code);
  const std::uint32_t end = 0x1000 + static_cast<std::uint32_t>(bytes.size()) - 2;
  uc_mem_write(uc, 0x1000, bytes.data(), bytes.size());
  const std::uint32_t r1 = 0x20000000;
  uc_reg_write(uc, UC_ARM_REG_R1, &r1);
  return uc_emu_start(uc, 0x1001, end, 0, 0);
}

// lda r0, [r1]: a load-acquire, which exists from Armv8-M on.
const std::vector<std::uint16_t> kLoadAcquire = {0xE8D1, 0x0FAF};
// vadd.f32 s0, s0, s1
const std::vector<std::uint16_t> kVaddF32 = {0xEE30, 0x0A20};
// smlabb r0, r1, r2, r3: a DSP multiply of Armv7E-M.
const std::vector<std::uint16_t> kSmlabb = {0xFB11, 0x3002};

TEST(EngineCore, IsArmv7EmWithSinglePrecisionFp) {
  EXPECT_EQ(run_on_core(kLoadAcquire), CoreStop::Kind::undefined_instruction) << "an Armv8-M instruction executed";
  EXPECT_EQ(run_on_core(kVaddF32), CoreStop::Kind::requested);
  EXPECT_EQ(run_on_core(kSmlabb), CoreStop::Kind::requested);
}

// The contrast that shows the check above can fail: the M-class mode of this
// Unicorn builds an Armv8-M core, which accepts the load-acquire.
TEST(EngineCore, MClassModeWouldGiveAnArmv8mCore) {
  uc_engine* uc = nullptr;
  ASSERT_EQ(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc), UC_ERR_OK);
  uc_mem_map(uc, 0, 0x10000, UC_PROT_ALL);
  uc_mem_map(uc, 0x20000000, 0x8000, UC_PROT_ALL);
  EXPECT_EQ(run_raw(uc, kLoadAcquire), UC_ERR_OK);
  uc_close(uc);
}

}  // namespace
}  // namespace bench
