#include "periph/pa6_pin.hpp"

#include <stdexcept>
#include <string>

namespace bench {

Pa6Pin::Pa6Pin(const GpioPort& gpio, const PwmModule& pwm, SignalDriver& driver, Pa6Signals signals)
    : gpio_(gpio), pwm_(pwm), driver_(driver), signals_(signals) {}

void Pa6Pin::advance_to(Cycles now) {
  check_not_backwards(now);
  emit_wave_edges(now, true);
  reached_cycles_ = now;
}

void Pa6Pin::refresh(Cycles now) {
  check_not_backwards(now);
  const PwmGenerator& generator = pwm_.generator1();
  if (generator.running() && generator.wave_start_cycle() > now) {
    throw std::logic_error("PA6: refresh at cycle " + std::to_string(now) + " for a wave that starts later, at cycle " +
                           std::to_string(generator.wave_start_cycle()));
  }

  emit_wave_edges(now, false);
  reached_cycles_ = now;

  wave_ = generator;
  wave_reaches_pin_ = gpio_.pa6_carries_pwm() && pwm_.output2_enabled();

  if (wave_.running() != generator_running_) {
    generator_running_ = wave_.running();
    driver_.drive(signals_.generator_running, now, generator_running_ ? 1 : 0);
  }
  const bool level_now = wave_reaches_pin_ && wave_.output_at(now);
  if (level_now != level_) {
    level_ = level_now;
    driver_.drive(signals_.pin, now, level_ ? 1 : 0);
  }
}

void Pa6Pin::check_not_backwards(Cycles now) const {
  if (now < reached_cycles_) {
    throw std::logic_error("PA6: cycle " + std::to_string(now) + " lies before cycle " +
                           std::to_string(reached_cycles_) + ", already reached");
  }
}

void Pa6Pin::emit_wave_edges(Cycles limit, bool include_limit) {
  if (!wave_reaches_pin_) {
    return;
  }
  Cycles after = reached_cycles_;
  while (const std::optional<Cycles> edge = wave_.next_output_change_after(after)) {
    if (*edge > limit || (*edge == limit && !include_limit)) {
      break;
    }
    const bool edge_level = wave_.output_at(*edge);
    if (edge_level != level_) {
      level_ = edge_level;
      driver_.drive(signals_.pin, *edge, level_ ? 1 : 0);
    }
    after = *edge;
  }
}

}  // namespace bench
