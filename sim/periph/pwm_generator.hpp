// One generator of a PWM module with its output A. On this board it is
// generator 1 of PWM module 1, whose output A is the module's output 2.
//
// Modelled: the count-down wave. The counter is 16 bits wide and is loaded
// with (period - 1) mod 2^16, so the wave repeats every
// ((period - 1) mod 65536) + 1 ticks: periods 1..65536 are exact, 0 acts as
// 65536 and 65537 as 1, as a 16-bit register would hold them. Each period
// starts high and stays high for min(pulse width, period) ticks, then is low
// for the rest; a width of 0 is constantly low and a width of a whole period
// or more constantly high. A tick is `cycles_per_tick` processor cycles, fixed
// when the generator starts, so every edge falls on start + k * cycles_per_tick.
// The output is low while the generator is stopped.
// Not modelled: count-up/down mode, synchronised updates, dead band, fault
// inputs, interrupts and triggers, output B. The mode word is recorded only;
// mode_modelled() tells the caller whether the wave shown is the real one.
// Reading chosen: a period or pulse width set while the generator runs takes
// effect at once and restarts the wave at that cycle, with a fresh period
// starting high (the firmware only programs a stopped generator, so the
// hardware's reload timing never matters to it). Such a change must name its
// cycle; the untimed setters refuse to change a running generator.
#pragma once

#include <cstdint>
#include <optional>

#include "periph/device_time.hpp"

namespace bench {

class PwmGenerator {
 public:
  // True for the periods the 16-bit counter holds exactly: 1..65536.
  static bool period_fits(std::uint32_t period);

  void configure(std::uint32_t mode) { mode_ = mode; }
  // Only mode 0 (count down, updates not synchronised) has its wave modelled.
  bool mode_modelled() const { return mode_ == 0; }

  // Record the value; returns period_fits(period). Throw std::logic_error
  // while the generator runs: use the timed form then.
  bool set_period(std::uint32_t period);
  void set_pulse_width(std::uint32_t width);
  // As above; while running, the wave restarts at `now` (std::logic_error if
  // `now` lies before the latest start or restart).
  bool set_period(std::uint32_t period, Cycles now);
  void set_pulse_width(std::uint32_t width, Cycles now);

  // Starts the wave at `now`, one tick every `cycles_per_tick` cycles (the PWM
  // clock divider). No change if already running. Throws
  // std::invalid_argument for 0 cycles per tick.
  void start(Cycles now, std::uint32_t cycles_per_tick);
  // No change if already stopped; std::logic_error if `now` lies before the
  // latest start or restart.
  void stop(Cycles now);

  bool running() const { return running_; }
  std::uint32_t period() const { return period_; }
  std::uint32_t pulse_width() const { return pulse_width_; }
  std::uint32_t mode() const { return mode_; }
  std::uint32_t effective_period_ticks() const;
  std::uint32_t effective_high_ticks() const;
  // The cycle the current wave started at (start, or the latest restart).
  Cycles wave_start_cycle() const { return wave_start_cycles_; }
  // Processor cycles per PWM tick, as fixed by the latest start.
  std::uint32_t cycles_per_tick() const { return cycles_per_tick_; }

  // Level of output A at `t`: false when stopped. While running, `t` must not
  // lie before wave_start_cycle() (std::logic_error).
  bool output_at(Cycles t) const;
  // The first cycle after `t` at which output_at changes, if the generator
  // keeps running; nullopt when stopped or when the output is constant. Same
  // precondition on `t` as output_at.
  std::optional<Cycles> next_output_change_after(Cycles t) const;

 private:
  void restart_if_running(Cycles now);
  void check_not_before_wave_start(Cycles t, const char* what) const;

  std::uint32_t mode_ = 0;
  std::uint32_t period_ = 0;
  std::uint32_t pulse_width_ = 0;
  bool running_ = false;
  Cycles wave_start_cycles_ = 0;
  std::uint32_t cycles_per_tick_ = 1;
};

}  // namespace bench
