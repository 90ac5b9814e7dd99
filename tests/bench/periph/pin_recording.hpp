// Test support: a listener that keeps PA6's history, and a checker that reads
// a regular rectangular wave off a list of edges.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <vector>

#include "periph/device_time.hpp"
#include "periph/pa6_pin.hpp"

namespace bench::test {

struct PinEvent {
  enum class Source { pa6, generator };
  Source source;
  Cycles at;
  bool value;  // PA6 level, or generator running

  friend bool operator==(const PinEvent&, const PinEvent&) = default;
};

std::ostream& operator<<(std::ostream& out, const PinEvent& event);

inline PinEvent pa6_event(Cycles at, bool level) { return {PinEvent::Source::pa6, at, level}; }
inline PinEvent generator_event(Cycles at, bool running) { return {PinEvent::Source::generator, at, running}; }

// The ids the tests give the pin's two signals.
inline constexpr Pa6Signals kPinSignals{0, 1};

class RecordingListener : public SignalDriver {
 public:
  void drive(SignalId signal, Cycles at, std::uint32_t level) override {
    events.push_back(signal == kPinSignals.pin ? pa6_event(at, level != 0) : generator_event(at, level != 0));
  }
  std::vector<PinEvent> pa6_edges() const;

  std::vector<PinEvent> events;
};

struct WaveShape {
  Cycles period_cycles;
  Cycles high_cycles;
  std::size_t periods;  // complete periods (rise, fall, next rise) seen
};

// The shape of the PA6 edges if they start with a rise, alternate, and every
// period and every high part has the same length; nullopt otherwise, or when
// there is not at least one complete period. A trailing rise or fall that
// starts an incomplete period is allowed.
std::optional<WaveShape> measure_regular_wave(const std::vector<PinEvent>& pa6_edges);

}  // namespace bench::test
