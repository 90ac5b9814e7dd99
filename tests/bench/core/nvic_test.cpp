// The NVIC's registers: which interrupts exist on the device, set and clear
// pairs, priority bytes with three bits, STIR, ICTR, narrow accesses.
#include "core/nvic.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace bench::core {
namespace {

// All ones written to each bank's set register reads back as the device's
// implemented interrupts of that bank (reserved: 41-42, 52-53, 64-67, 72-91,
// 107-108, 114-115; none past 138).
TEST(Nvic, EachBankHoldsOnlyTheDevicesInterrupts) {
  struct Case {
    unsigned bank;
    std::uint32_t implemented;
    const char* why;
  };
  const Case cases[] = {
      {0, 0xFFFFFFFF, "0..31 all exist"},
      {1, 0xFFCFF9FF, "41, 42 (bits 9, 10) and 52, 53 (bits 20, 21) reserved"},
      {2, 0xF00000F0, "64..67 and 72..91 reserved: 68..71 and 92..95 exist"},
      {3, 0xFFF3E7FF, "107, 108 (bits 11, 12) and 114, 115 (bits 18, 19) reserved"},
      {4, 0x000007FF, "128..138 exist, 139..159 do not"},
  };
  for (const Case& c : cases) {
    for (const std::uint32_t set : {Nvic::kIser, Nvic::kIspr}) {
      Nvic nvic;
      nvic.write(set + 4 * c.bank, 4, 0xFFFFFFFF);
      EXPECT_EQ(nvic.read(set + 4 * c.bank, 4), c.implemented) << c.why;
      // The clear register of the pair reads the same state.
      EXPECT_EQ(nvic.read(set + 0x80 + 4 * c.bank, 4), c.implemented) << c.why;
      for (unsigned bit = 0; bit < 32; ++bit) {
        EXPECT_EQ(Nvic::implemented(32 * c.bank + bit), ((c.implemented >> bit) & 1U) != 0) << 32 * c.bank + bit;
      }
    }
  }
}

TEST(Nvic, ClearRegistersClearOnlyTheBitsWrittenAsOne) {
  Nvic nvic;
  nvic.write(Nvic::kIser, 4, 0x000000F0);
  nvic.write(Nvic::kIcer, 4, 0x00000030);
  EXPECT_EQ(nvic.read(Nvic::kIser, 4), 0x000000C0U);
  EXPECT_TRUE(nvic.enabled(7));
  EXPECT_FALSE(nvic.enabled(5));
  nvic.write(Nvic::kIspr + 4, 4, 0x3);  // 32, 33
  nvic.write(Nvic::kIcpr + 4, 4, 0x1);
  EXPECT_FALSE(nvic.pending(32));
  EXPECT_TRUE(nvic.pending(33));
  nvic.write(Nvic::kIser, 4, 0);  // zeros change nothing
  EXPECT_EQ(nvic.read(Nvic::kIser, 4), 0x000000C0U);
}

TEST(Nvic, NarrowAccessesActOnTheirLanesOnly) {
  Nvic nvic;
  nvic.write(Nvic::kIser + 1, 1, 0xFF);  // interrupts 8..15
  EXPECT_EQ(nvic.read(Nvic::kIser, 4), 0x0000FF00U);
  EXPECT_EQ(nvic.read(Nvic::kIser + 1, 1), 0xFFU);
  EXPECT_EQ(nvic.read(Nvic::kIser + 2, 2), 0U);
  nvic.write(Nvic::kIcer, 2, 0xFFFF);  // 0..15: clears 8..15 only
  EXPECT_EQ(nvic.read(Nvic::kIser, 4), 0U);
}

TEST(Nvic, ActiveBitsAreTheExceptionModelsNotTheFirmwares) {
  Nvic nvic;
  nvic.write(Nvic::kIabr, 4, 0xFFFFFFFF);
  EXPECT_EQ(nvic.read(Nvic::kIabr, 4), 0U) << "IABR is read only";
  nvic.set_pending(5);
  nvic.activate(5);
  EXPECT_TRUE(nvic.active(5));
  EXPECT_FALSE(nvic.pending(5)) << "taking an interrupt clears its pending bit";
  EXPECT_EQ(nvic.read(Nvic::kIabr, 4), 1U << 5);
  nvic.set_pending(5);  // pended again while it runs
  EXPECT_TRUE(nvic.pending(5));
  nvic.deactivate(5);
  EXPECT_FALSE(nvic.active(5));
  EXPECT_EQ(nvic.active_interrupts(), std::vector<unsigned>{});
}

TEST(Nvic, PriorityBytesKeepThreeBitsForInterruptsThatExist) {
  struct Case {
    std::uint32_t offset;
    unsigned size;
    std::uint32_t value;
    std::uint32_t word_offset;
    std::uint32_t reads;
    const char* why;
  };
  const Case cases[] = {
      {Nvic::kIpr, 4, 0xFFFFFFFF, Nvic::kIpr, 0xE0E0E0E0, "bits 7:5 of each byte"},
      {Nvic::kIpr + 4, 4, 0x1F3F5F7F, Nvic::kIpr + 4, 0x00204060, "the low five bits read as zero"},
      {Nvic::kIpr + 41, 1, 0xFF, Nvic::kIpr + 40, 0x000000E0,
       "a write to reserved 41 changes nothing; 40 keeps its bits"},
      {Nvic::kIpr + 40, 4, 0xFFFFFFFF, Nvic::kIpr + 40, 0xE00000E0, "40 and 43 exist, 41 and 42 do not"},
      {Nvic::kIpr + 136, 4, 0xFFFFFFFF, Nvic::kIpr + 136, 0x00E0E0E0, "136..138 exist, 139 does not"},
      {Nvic::kIpr + 6, 1, 0xA0, Nvic::kIpr + 4, 0x00A00000, "a byte write to interrupt 6"},
      {Nvic::kIpr + 0xEC, 4, 0xFFFFFFFF, Nvic::kIpr + 0xEC, 0, "IPR59, past the device's interrupts"},
  };
  for (const Case& c : cases) {
    Nvic nvic;
    if (c.offset == Nvic::kIpr + 41) nvic.write(Nvic::kIpr + 40, 1, 0xFF);
    nvic.write(c.offset, c.size, c.value);
    EXPECT_EQ(nvic.read(c.word_offset, 4), c.reads) << c.why;
  }
  Nvic nvic;
  nvic.write(Nvic::kIpr + 16, 1, 0x60);
  EXPECT_EQ(nvic.priority(16), 0x60);
  EXPECT_EQ(nvic.read(Nvic::kIpr + 16, 1), 0x60U);
}

TEST(Nvic, SoftwareTriggerPendsAnInterruptThatExists) {
  struct Case {
    std::uint32_t written;
    int pends;  // -1: nothing
  };
  const Case cases[] = {{21, 21}, {0, 0}, {138, 138}, {41, -1}, {139, -1}, {0x1FF, -1}, {0x200 | 7, 7}};
  for (const Case& c : cases) {
    Nvic nvic;
    nvic.write(Nvic::kStir, 4, c.written);
    std::vector<unsigned> expected;
    if (c.pends >= 0) expected.push_back(static_cast<unsigned>(c.pends));
    std::vector<unsigned> pending;
    for (unsigned n = 0; n < Nvic::kInterrupts; ++n) {
      if (nvic.pending(n)) pending.push_back(n);
    }
    EXPECT_EQ(pending, expected) << "STIR " << c.written;
    EXPECT_EQ(nvic.read(Nvic::kStir, 4), 0U);
  }
}

TEST(Nvic, ControllerTypeAndTheRegistersItDecodes) {
  const Nvic nvic;
  EXPECT_EQ(nvic.read(Nvic::kIctr, 4), 4U) << "INTLINESNUM 4: 160 lines cover 0..138";
  struct Case {
    std::uint32_t offset;
    bool decodes;
  };
  const Case cases[] = {{0x000, false}, {0x004, true},  {0x008, false}, {0x0FC, false}, {0x100, true},
                        {0x11C, true},  {0x2FC, true},  {0x300, true},  {0x4EF, true},  {0x4F0, false},
                        {0xD00, false}, {0xEFC, false}, {0xF00, true},  {0xF04, false}};
  for (const Case& c : cases) EXPECT_EQ(Nvic::decodes(c.offset), c.decodes) << std::hex << c.offset;
}

TEST(Nvic, BanksPastTheDevicesReadZeroAndIgnoreWrites) {
  Nvic nvic;
  for (const std::uint32_t offset : {Nvic::kIser + 0x14, Nvic::kIcer + 0x1C, Nvic::kIspr + 0x3C, 0x380U}) {
    nvic.write(offset, 4, 0xFFFFFFFF);
    EXPECT_EQ(nvic.read(offset, 4), 0U) << std::hex << offset;
  }
  for (std::uint32_t offset = Nvic::kIser; offset < Nvic::kIabr; offset += 4) EXPECT_EQ(nvic.read(offset, 4), 0U);
}

TEST(Nvic, PendingInterruptsSplitByTheirEnable) {
  Nvic nvic;
  for (const unsigned n : {3U, 17U, 100U, 138U}) nvic.set_pending(n);
  nvic.set_pending(41);  // reserved: not recorded
  nvic.write(Nvic::kIser, 4, 1U << 17);
  nvic.write(Nvic::kIser + 16, 4, 1U << 10);  // 138
  EXPECT_EQ(nvic.pending_enabled(), (std::vector<unsigned>{17, 138}));
  EXPECT_EQ(nvic.pending_disabled(), (std::vector<unsigned>{3, 100}));
  nvic.reset();
  EXPECT_TRUE(nvic.pending_enabled().empty());
  EXPECT_TRUE(nvic.pending_disabled().empty());
}

}  // namespace
}  // namespace bench::core
