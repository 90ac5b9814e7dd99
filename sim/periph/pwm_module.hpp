// PWM module 1: its generator 1 and the enables of its outputs.
//
// Modelled: generator 1 (see pwm_generator.hpp) and the output-enable bit of
// each of the module's eight outputs; output 2 is generator 1's output A.
// Not modelled: generators 0, 2 and 3 and the outputs they drive (their
// enable bits are recorded, nothing more), output inversion, fault handling,
// synchronisation across generators, interrupts.
// Reading chosen: an enable bit only gates the signal on its way to the pin;
// the generator runs and its wave keeps its phase whether or not the output
// is enabled.
#pragma once

#include <cstdint>

#include "periph/pwm_generator.hpp"

namespace bench {

inline constexpr std::uint32_t PWM1_BASE = 0x40029000;
inline constexpr std::uint32_t PWM_GEN_1 = 0x00000080;
inline constexpr std::uint32_t PWM_OUT_2 = 0x00000082;
inline constexpr std::uint32_t PWM_OUT_2_BIT = 0x00000004;
inline constexpr std::uint32_t PWM_GEN_MODE_DOWN = 0x00000000;
inline constexpr std::uint32_t PWM_GEN_MODE_NO_SYNC = 0x00000000;

class PwmModule {
 public:
  PwmGenerator& generator1() { return generator1_; }
  const PwmGenerator& generator1() const { return generator1_; }

  // Sets (enable) or clears the enable of every output in the mask, bits 0..7.
  void output_state(std::uint32_t bits, bool enable);
  std::uint32_t enabled_outputs() const { return enabled_outputs_; }
  bool output2_enabled() const { return (enabled_outputs_ & PWM_OUT_2_BIT) != 0; }

 private:
  PwmGenerator generator1_;
  std::uint32_t enabled_outputs_ = 0;
};

}  // namespace bench
