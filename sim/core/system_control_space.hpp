// The part of the Cortex-M4 system control space that the bench models.
//
// Modelled: CPACR (coprocessor access, reset 0), ICSR's pend-set bits for NMI,
// PendSV and SysTick, VTOR, SHPR1-3 (priorities of the configurable system
// exceptions; the device implements the top three bits of each byte), SHCSR's
// fault enables, and the fault status registers CFSR and HFSR, which the
// exception model sets when it takes a fault. Every other word of the space
// reads as zero and ignores writes: no SysTick timer, no NVIC interrupts.
//
// Accesses of a byte or halfword are decoded here, register by register, as
// the device does: the write-one-to-clear status registers clear only the bits
// of the lanes written; every other register merges the lanes into its word.
#pragma once

#include <array>
#include <cstdint>

namespace bench::core {

class SystemControlSpace {
 public:
  static constexpr std::uint32_t kIcsr = 0xD04;
  static constexpr std::uint32_t kVtor = 0xD08;
  static constexpr std::uint32_t kShpr1 = 0xD18;
  static constexpr std::uint32_t kShpr2 = 0xD1C;
  static constexpr std::uint32_t kShpr3 = 0xD20;
  static constexpr std::uint32_t kShcsr = 0xD24;
  static constexpr std::uint32_t kCfsr = 0xD28;
  static constexpr std::uint32_t kHfsr = 0xD2C;
  static constexpr std::uint32_t kCpacr = 0xD88;

  static constexpr std::uint32_t kCpacrFpuFullAccess = 0x00F00000;  // CP10 and CP11, bits 20..23
  static constexpr std::uint32_t kShcsrMemFaultEna = 1U << 16;
  static constexpr std::uint32_t kShcsrBusFaultEna = 1U << 17;
  static constexpr std::uint32_t kShcsrUsgFaultEna = 1U << 18;
  static constexpr std::uint32_t kIcsrNmiPendSet = 1U << 31;
  static constexpr std::uint32_t kIcsrPendSvSet = 1U << 28;
  static constexpr std::uint32_t kIcsrPendStSet = 1U << 26;

  // CFSR and HFSR bits the exception model sets.
  static constexpr std::uint32_t kCfsrIaccViol = 1U << 0;
  static constexpr std::uint32_t kCfsrIbusErr = 1U << 8;
  static constexpr std::uint32_t kCfsrPreciseErr = 1U << 9;
  static constexpr std::uint32_t kCfsrUndefInstr = 1U << 16;
  static constexpr std::uint32_t kCfsrInvState = 1U << 17;
  static constexpr std::uint32_t kCfsrNoCp = 1U << 19;
  static constexpr std::uint32_t kHfsrVectTbl = 1U << 1;
  static constexpr std::uint32_t kHfsrForced = 1U << 30;

  // Word access at a word offset from 0xE000E000.
  std::uint32_t read(std::uint32_t offset) const;
  // Returns the ICSR pend-set bits written, for the exception model to act on.
  std::uint32_t write(std::uint32_t offset, std::uint32_t value);
  // An access of 1, 2 or 4 bytes at any offset, as the core makes it.
  std::uint32_t read(std::uint32_t offset, unsigned size) const;
  std::uint32_t write(std::uint32_t offset, unsigned size, std::uint32_t value);

  std::uint32_t cpacr() const { return cpacr_; }
  void set_cpacr(std::uint32_t value) { cpacr_ = value; }
  bool fpu_accessible() const { return (cpacr_ & kCpacrFpuFullAccess) == kCpacrFpuFullAccess; }
  std::uint32_t vtor() const { return vtor_; }
  std::uint32_t shcsr() const { return shcsr_; }
  // Priority byte of a system exception 4..15 (as stored, top three bits).
  std::uint8_t system_priority(unsigned exception) const;
  void record_fault_status(std::uint32_t cfsr_bits, std::uint32_t hfsr_bits) {
    cfsr_ |= cfsr_bits;
    hfsr_ |= hfsr_bits;
  }

 private:
  std::uint32_t cpacr_ = 0;
  std::uint32_t vtor_ = 0;
  std::array<std::uint32_t, 3> shpr_ = {0, 0, 0};
  std::uint32_t shcsr_ = 0;
  std::uint32_t cfsr_ = 0;
  std::uint32_t hfsr_ = 0;
};

}  // namespace bench::core
