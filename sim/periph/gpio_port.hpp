// GPIO port A, as far as pin PA6 carrying a PWM output.
//
// Modelled: the pin-function word that routes PA6's alternate function to
// output 2 of PWM module 1, and the hand-over of pins to their peripheral.
// PA6 carries the PWM signal only when both have been done.
// Not modelled: any other pin function (refused, for the caller to report),
// plain GPIO input and output, drive strength, pull-ups, pad settings beyond
// the hand-over, and the other ports (the caller checks the port base).
// Reading chosen: routing and hand-over are independent and may come in any
// order; neither is ever undone, since nothing in the firmware undoes them.
#pragma once

#include <cstdint>

namespace bench {

inline constexpr std::uint32_t GPIO_PORTA_BASE = 0x40004000;
inline constexpr std::uint32_t GPIO_PIN_6 = 0x00000040;
inline constexpr std::uint32_t GPIO_PA6_M1PWM2 = 0x00001805;

class GpioPort {
 public:
  // True, and PA6 routed to PWM module 1 output 2, for GPIO_PA6_M1PWM2; any
  // other word returns false and changes nothing.
  bool pin_configure(std::uint32_t config);
  // Hands the port's pins in the mask (bits 0..7) to their peripheral.
  void pin_type_pwm(std::uint32_t pin_mask);

  bool pa6_routed_to_pwm() const { return pa6_routed_; }
  // Pins handed to their peripheral so far, bits 0..7.
  std::uint32_t peripheral_pins() const { return peripheral_pins_; }
  bool pa6_carries_pwm() const { return pa6_routed_ && (peripheral_pins_ & GPIO_PIN_6) != 0; }

 private:
  bool pa6_routed_ = false;
  std::uint32_t peripheral_pins_ = 0;
};

}  // namespace bench
