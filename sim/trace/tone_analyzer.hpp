#pragma once
// Finds the tones in one signal's waveform (PA6 for the melody player) from its edges alone, so that it checks
// what the pin did rather than what the PWM model believes it did.
//
// A tone is a run of rising edges whose rising-to-rising intervals agree with
// the run's first interval within 0.5 % + 1 ns. Between two notes the firmware
// stops the generator for only tens of microseconds, so a boundary shows as one
// interval that fits neither note; the rising edge after it starts the next
// tone. A tone that has only one rising edge so far takes any next interval up
// to max_period_ps as its first; a longer one is a gap (below 20 Hz nothing is
// heard, and the PWM cannot make such periods at the bench's clock).
//
// The ROM calls are used only to label tones with the period and pulse width
// the firmware asked for: the values last passed to PWMGenPeriodSet and
// PWMPulseWidthSet are latched at PWMGenEnable and given to the next tone that
// starts at or after that call.

#include <cstdint>
#include <functional>
#include <optional>

#include "trace/trace_sink.hpp"

namespace bench {

// What is counted of one tone as its edges arrive: enough to measure it once
// it has ended. 64-bit counts: 2^32 periods is hours at a high pitch.
struct ToneCounts {
  Picoseconds start = 0;
  Picoseconds last_rise = 0;
  std::uint64_t rises = 0;
  Picoseconds first_interval = 0;  // valid once rises >= 2
  Picoseconds high_sum = 0;        // high time after every rising edge but the last
  std::uint64_t high_count = 0;
  std::optional<Picoseconds> last_fall;  // falling edge after the last rising edge
};

// A tone's start, end, periods, mean period and high time, frequency and
// duty from its counts; `boundary` is the next tone's start or the run's end.
// The pass, index, silence and settings are left for the caller. Kept apart
// from the edge handling so that tones of any length can be checked without
// playing every edge.
ToneRecord measure_tone(const ToneCounts& counts, Picoseconds boundary);

class ToneAnalyzer : public TraceSink {
 public:
  static constexpr Picoseconds max_period_ps = 50'000'000'000;  // 50 ms, i.e. 20 Hz

  // Listens to `signal`. `on_tone` is called once per tone, when the tone has
  // ended: when the next tone begins or at finish. A tone whose silence
  // before is at least `pass_gap` (and the first tone of the run) starts a
  // new pass; the gap is the firmware's (harness/firmware_profile.hpp).
  ToneAnalyzer(SignalId signal, std::function<void(const ToneRecord&)> on_tone, Picoseconds pass_gap);

  void on_signal(SignalId signal, Picoseconds at, std::uint32_t level) override;
  void on_rom_call(const RomCallRecord& call) override;
  void finish(const RunEnd& end) override;

  std::uint64_t tones_reported() const { return tones_reported_; }
  std::uint64_t passes_started() const { return passes_started_; }

 private:
  struct Settings {
    std::optional<std::uint32_t> period;
    std::optional<std::uint32_t> pulse_width;
  };
  struct OpenTone : ToneCounts {
    Settings settings;
  };

  void on_rise(Picoseconds at);
  bool joins_open_tone(Picoseconds interval) const;
  // Reports the open tone; `boundary` is the next tone's start or the run's end.
  void close_tone(Picoseconds boundary);

  SignalId signal_;
  std::function<void(const ToneRecord&)> on_tone_;
  Picoseconds pass_gap_;
  bool level_ = false;
  std::optional<OpenTone> open_;
  std::optional<std::uint32_t> last_period_;
  std::optional<std::uint32_t> last_pulse_width_;
  std::optional<Settings> latched_;  // taken by the next tone that starts
  Picoseconds previous_end_ = 0;
  std::uint64_t tones_reported_ = 0;
  std::uint64_t passes_started_ = 0;
};

}  // namespace bench
