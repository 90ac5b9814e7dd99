// The fake target's own behaviour, on which the recorded exchanges rely.
#include "fake_target.hpp"

#include <gtest/gtest.h>

#include <array>

namespace bench::debug::testing {
namespace {

TEST(FakeTarget, MemoryRegionsAndWhatMayBeWritten) {
  FakeTarget target;
  std::array<std::uint8_t, 4> bytes{};
  ASSERT_TRUE(target.read_memory(0x7FC, bytes));
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 4>{0xFC, 0xFD, 0xFE, 0xFF}));
  EXPECT_FALSE(target.read_memory(0x7FE, bytes)) << "crosses the end of flash";
  EXPECT_FALSE(target.read_memory(0x10000000, bytes));
  EXPECT_FALSE(target.write_memory(0x0, bytes)) << "flash is written only through the flash calls";
  EXPECT_TRUE(target.write_memory(0x20000000, bytes));
  EXPECT_TRUE(target.flash_erase(0x400, 0x400));
  ASSERT_TRUE(target.read_memory(0x400, bytes));
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(FakeTarget, ContinueStopsAtBreakpointThenWatchpointElseRunsUntilHalted) {
  FakeTarget target;
  target.resume(ResumeMode::go);
  EXPECT_FALSE(target.run_slice());
  EXPECT_EQ(target.halt().signal, Signal::sigint);

  ASSERT_EQ(target.insert_breakpoint(BreakpointType::write_watch, 0x20000100, 4), Insertion::inserted);
  target.resume(ResumeMode::go);
  auto stop = target.run_slice();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->cause, StopCause::watchpoint);
  EXPECT_EQ(stop->data_address, 0x20000100U);

  ASSERT_EQ(target.insert_breakpoint(BreakpointType::hardware, 0x300, 2), Insertion::inserted);
  EXPECT_EQ(target.insert_breakpoint(BreakpointType::software, 0x01000000, 2), Insertion::refused) << "no breakpoints in ROM";
  EXPECT_EQ(target.insert_breakpoint(BreakpointType::read_watch, 0x0, 4), Insertion::refused) << "watchpoints only on RAM";
  target.resume(ResumeMode::go);
  stop = target.run_slice();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->cause, StopCause::breakpoint);
  EXPECT_EQ(target.registers[gdb_register::kPc], 0x300U);
  EXPECT_TRUE(target.remove_breakpoint(BreakpointType::hardware, 0x300, 2));
  EXPECT_FALSE(target.remove_breakpoint(BreakpointType::hardware, 0x300, 2));
}

}  // namespace
}  // namespace bench::debug::testing
