#include "periph/pwm_module.hpp"

namespace bench {

namespace {

constexpr std::uint32_t kModuleOutputsMask = 0xFF;  // eight outputs, two per generator

}  // namespace

void PwmModule::output_state(std::uint32_t bits, bool enable) {
  const std::uint32_t selected = bits & kModuleOutputsMask;
  if (enable) {
    enabled_outputs_ |= selected;
  } else {
    enabled_outputs_ &= ~selected;
  }
}

}  // namespace bench
