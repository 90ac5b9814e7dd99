#include "periph/sysctl_model.hpp"

#include <algorithm>
#include <stdexcept>

namespace bench {

bool SysCtlModel::clock_set(std::uint32_t config) {
  if (config != SYSCTL_CLOCK_40MHZ_CONFIG) {
    return false;
  }
  clock_config_ = config;
  configured_rate_hz_ = kPll40MhzRateHz;
  return true;
}

bool SysCtlModel::pwm_clock_set(std::uint32_t config) {
  if (config != SYSCTL_PWMDIV_4) {
    return false;
  }
  pwm_divider_ = 4;
  return true;
}

void SysCtlModel::force_rate(std::uint32_t hz) {
  if (hz == 0) {
    throw std::invalid_argument("system control: cannot force a clock rate of 0 Hz");
  }
  forced_rate_hz_ = hz;
}

void SysCtlModel::peripheral_enable(std::uint32_t id) {
  if (!peripheral_enabled(id)) {
    enabled_peripherals_.push_back(id);
  }
}

bool SysCtlModel::peripheral_enabled(std::uint32_t id) const {
  return std::find(enabled_peripherals_.begin(), enabled_peripherals_.end(), id) != enabled_peripherals_.end();
}

}  // namespace bench
