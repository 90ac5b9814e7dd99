// The emulator core is the device's: an Armv7E-M Cortex-M4 with
// single-precision FP, not the Armv8-M core that Unicorn's M-class mode builds.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstdint>
#include <vector>

#include "engine/unicorn_engine.hpp"

namespace bench {
namespace {

// Runs `code` (little-endian halfwords, then a branch to itself) at 0x1000 and
// returns what the engine said.
uc_err run_code(uc_engine* uc, const std::vector<std::uint16_t>& code) {
  std::vector<std::uint8_t> bytes;
  for (std::uint16_t halfword : code) {
    bytes.push_back(static_cast<std::uint8_t>(halfword));
    bytes.push_back(static_cast<std::uint8_t>(halfword >> 8));
  }
  const std::uint32_t end = 0x1000 + static_cast<std::uint32_t>(bytes.size());
  bytes.push_back(0xFE);
  bytes.push_back(0xE7);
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
  UnicornEngine engine;
  engine.map(0, 0x10000, UC_PROT_ALL);
  engine.map(0x20000000, 0x8000, UC_PROT_ALL);
  EXPECT_EQ(run_code(engine.get(), kLoadAcquire), UC_ERR_INSN_INVALID) << "an Armv8-M instruction executed";
  EXPECT_EQ(run_code(engine.get(), kVaddF32), UC_ERR_OK);
  EXPECT_EQ(run_code(engine.get(), kSmlabb), UC_ERR_OK);
}

// The contrast that shows the check above can fail: the M-class mode of this
// Unicorn builds an Armv8-M core, which accepts the load-acquire.
TEST(EngineCore, MClassModeWouldGiveAnArmv8mCore) {
  uc_engine* uc = nullptr;
  ASSERT_EQ(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc), UC_ERR_OK);
  uc_mem_map(uc, 0, 0x10000, UC_PROT_ALL);
  uc_mem_map(uc, 0x20000000, 0x8000, UC_PROT_ALL);
  EXPECT_EQ(run_code(uc, kLoadAcquire), UC_ERR_OK);
  uc_close(uc);
}

}  // namespace
}  // namespace bench
