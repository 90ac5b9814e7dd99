// The Armv7-M exception frame and the words the architecture gives meaning to
// on exception entry: EXC_RETURN and the xPSR fields the entry touches.
#pragma once

#include <array>
#include <cstdint>

namespace bench::core {

// What exception entry pushes, lowest address first (PushStack).
struct BasicFrame {
  std::uint32_t r0, r1, r2, r3, r12, lr, return_address, xpsr;
};
static_assert(sizeof(BasicFrame) == 32);

// With CONTROL.FPCA set the FP caller-saved registers follow, then a reserved word.
struct ExtendedFrame {
  BasicFrame basic;
  std::array<std::uint32_t, 16> s;
  std::uint32_t fpscr;
  std::uint32_t reserved;
};
static_assert(sizeof(ExtendedFrame) == 104);

namespace exc_return {
inline constexpr std::uint32_t kHandlerBasic = 0xFFFFFFF1;  // back to Handler mode, main stack
inline constexpr std::uint32_t kThreadMainBasic = 0xFFFFFFF9;
inline constexpr std::uint32_t kHandlerExtended = 0xFFFFFFE1;
inline constexpr std::uint32_t kThreadMainExtended = 0xFFFFFFE9;
// Any value in this range loaded into the PC in Handler mode is an exception return.
inline constexpr std::uint32_t kFirst = 0xFFFFFFE0;
}  // namespace exc_return

namespace xpsr {
inline constexpr std::uint32_t kThumb = 1U << 24;           // EPSR.T
inline constexpr std::uint32_t kStackRealigned = 1U << 9;   // stacked xPSR only: SP was realigned
inline constexpr std::uint32_t kIpsrMask = 0x1FF;
}  // namespace xpsr

namespace control {
inline constexpr std::uint32_t kNpriv = 1U << 0;  // Thread mode unprivileged
inline constexpr std::uint32_t kFpca = 1U << 2;   // FP context active
}

}  // namespace bench::core
