// Pin PA6: the one output of the melody player, and the source of the bench's
// record of it.
//
// Modelled: PA6 carries the wave of generator 1 of PWM module 1 (output 2)
// while the pin is routed to that output, handed to the peripheral, output 2
// is enabled and the generator runs; otherwise it is low. The pin starts low at
// cycle 0 and that initial state is not reported. Edges are computed one at a
// time from the generator and passed straight to the driver, so a tone of
// any length costs no memory.
// Not modelled: pad delays, rise times, the pin as a GPIO output.
// Reading chosen: the pin keeps to the models as they were at the latest
// refresh. A refresh at cycle n lets the new state decide the level at n
// itself: an edge of the old wave falling exactly on n is not reported when
// the change at n overrides it, so a stop that lands on a rising edge gives no
// zero-width pulse. On a change at one cycle the generator event comes first,
// then the pin event.
#pragma once

#include "periph/device_time.hpp"
#include "periph/gpio_port.hpp"
#include "periph/pwm_generator.hpp"
#include "periph/pwm_module.hpp"
#include "periph/signal_driver.hpp"

namespace bench {

// The two signals the pin drives: its level, and whether generator 1 runs.
struct Pa6Signals {
  SignalId pin;
  SignalId generator_running;
};

class Pa6Pin {
 public:
  // The models and the driver must outlive the pin. The pin follows the
  // models from the first refresh on, and drives `signals` through `driver`.
  Pa6Pin(const GpioPort& gpio, const PwmModule& pwm, SignalDriver& driver, Pa6Signals signals);
  Pa6Pin(const Pa6Pin&) = delete;
  Pa6Pin& operator=(const Pa6Pin&) = delete;
  Pa6Pin(Pa6Pin&&) = delete;
  Pa6Pin& operator=(Pa6Pin&&) = delete;
  ~Pa6Pin() = default;

  // Emits every PA6 edge in (last, now], in order. std::logic_error if `now`
  // lies before the last cycle reached.
  void advance_to(Cycles now);
  // Call after any model change at `now`: emits the edges before `now`, then
  // takes up the models' new state and emits what changed at `now`.
  // std::logic_error if `now` lies before the last cycle reached, or before
  // the start of the generator's wave.
  void refresh(Cycles now);

  bool level() const { return level_; }
  // The last cycle the pin has been advanced or refreshed to.
  Cycles last_cycle() const { return reached_cycles_; }

 private:
  void check_not_backwards(Cycles now) const;
  // Edges of the followed wave after reached_cycles_, up to `limit` (itself
  // included or not).
  void emit_wave_edges(Cycles limit, bool include_limit);

  const GpioPort& gpio_;
  const PwmModule& pwm_;
  SignalDriver& driver_;
  Pa6Signals signals_;

  // The generator and the gating as of the latest refresh: edges up to the
  // next refresh come from this copy, not from the live model, which may
  // already have changed when refresh is called.
  PwmGenerator wave_;
  bool wave_reaches_pin_ = false;

  bool generator_running_ = false;
  bool level_ = false;
  Cycles reached_cycles_ = 0;
};

}  // namespace bench
