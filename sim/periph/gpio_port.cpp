#include "periph/gpio_port.hpp"

namespace bench {

namespace {

constexpr std::uint32_t kPortPinsMask = 0xFF;  // a port has eight pins

}  // namespace

bool GpioPort::pin_configure(std::uint32_t config) {
  if (config != GPIO_PA6_M1PWM2) {
    return false;
  }
  pa6_routed_ = true;
  return true;
}

void GpioPort::pin_type_pwm(std::uint32_t pin_mask) { peripheral_pins_ |= pin_mask & kPortPinsMask; }

}  // namespace bench
