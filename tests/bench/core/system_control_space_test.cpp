// The system control space decodes its own access sizes: a byte or halfword
// store to a write-one-to-clear status register clears only the bits of the
// lanes written, and every other register merges the lanes into its word.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "support/bench_names.hpp"

namespace bench {
namespace {

constexpr std::uint32_t kUndefInstr = 1U << 16;  // UFSR, byte 2 of CFSR
constexpr std::uint32_t kPreciseErr = 1U << 9;   // BFSR, byte 1 of CFSR
constexpr std::uint32_t kIbusErr = 1U << 8;
constexpr std::uint32_t kForced = 1U << 30;  // HFSR byte 3
constexpr std::uint32_t kVectTbl = 1U << 1;  // HFSR byte 0

struct LaneCase {
  const char* name;
  std::uint32_t offset;  // from 0xE000E000
  unsigned size;
  std::uint32_t value;
  std::uint32_t register_offset;  // the word to look at afterwards
  std::uint32_t expected;
};
void PrintTo(const LaneCase& c, std::ostream* os) { *os << c.name; }

class AccessSizes : public ::testing::TestWithParam<LaneCase> {};

TEST_P(AccessSizes, TouchOnlyTheLanesWritten) {
  const LaneCase& c = GetParam();
  SystemControlSpace scs;
  scs.record_fault_status(kUndefInstr | kPreciseErr | kIbusErr, kForced | kVectTbl);
  scs.write(SystemControlSpace::kShpr3, 0x00A00000);
  scs.write(SystemControlSpace::kVtor, 0x00001000);
  scs.write(c.offset, c.size, c.value);
  EXPECT_EQ(scs.read(c.register_offset), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AccessSizes,
    ::testing::Values(
        // strb of 0x02 to BFSR clears PRECISERR alone; UFSR keeps UNDEFINSTR.
        LaneCase{"cfsr_byte_1", 0xD29, 1, 0x02, 0xD28, kUndefInstr | kIbusErr},
        LaneCase{"cfsr_byte_1_ibuserr", 0xD29, 1, 0x01, 0xD28, kUndefInstr | kPreciseErr},
        LaneCase{"cfsr_halfword_ufsr", 0xD2A, 2, 0x0001, 0xD28, kPreciseErr | kIbusErr},
        LaneCase{"cfsr_byte_0_mmfsr_clears_nothing_set", 0xD28, 1, 0xFF, 0xD28, kUndefInstr | kPreciseErr | kIbusErr},
        LaneCase{"cfsr_word", 0xD28, 4, 0xFFFFFFFF, 0xD28, 0},
        LaneCase{"hfsr_byte_3", 0xD2F, 1, 0x40, 0xD2C, kVectTbl},
        LaneCase{"hfsr_byte_0", 0xD2C, 1, 0x02, 0xD2C, kForced},
        // Plain registers: the lane replaces its byte, the others stay.
        LaneCase{"shpr3_byte_3", 0xD23, 1, 0xE0, 0xD20, 0xE0A00000},
        LaneCase{"shpr3_halfword_high", 0xD22, 2, 0x4000, 0xD20, 0x40000000},
        LaneCase{"vtor_byte_1", 0xD09, 1, 0x22, 0xD08, 0x00002200},
        LaneCase{"cpacr_byte_2", 0xD8A, 1, 0xF0, 0xD88, 0x00F00000}));

TEST(AccessSizes, ByteReadsGiveTheirLane) {
  SystemControlSpace scs;
  scs.record_fault_status(kUndefInstr | kPreciseErr, 0);
  EXPECT_EQ(scs.read(0xD29, 1), kPreciseErr >> 8);
  EXPECT_EQ(scs.read(0xD2A, 2), kUndefInstr >> 16);
  EXPECT_EQ(scs.read(0xD28, 1), 0U);
}

TEST(AccessSizes, IcsrPendsFromTheLaneWritten) {
  SystemControlSpace scs;
  EXPECT_EQ(scs.write(0xD07, 1, 0x80), SystemControlSpace::kIcsrNmiPendSet);
  EXPECT_EQ(scs.write(0xD07, 1, 0x14), SystemControlSpace::kIcsrPendSvSet | SystemControlSpace::kIcsrPendStSet);
  EXPECT_EQ(scs.write(0xD04, 1, 0xFF), 0U) << "byte 0 holds no pend-set bit";
}

}  // namespace
}  // namespace bench
