#include "pin_recording.hpp"

namespace bench::test {

std::ostream& operator<<(std::ostream& out, const PinEvent& event) {
  return out << (event.source == PinEvent::Source::pa6 ? "pa6" : "generator") << '@' << event.at << '=' << event.value;
}

std::vector<PinEvent> RecordingListener::pa6_edges() const {
  std::vector<PinEvent> edges;
  for (const PinEvent& event : events) {
    if (event.source == PinEvent::Source::pa6) {
      edges.push_back(event);
    }
  }
  return edges;
}

std::optional<WaveShape> measure_regular_wave(const std::vector<PinEvent>& pa6_edges) {
  if (pa6_edges.size() < 3) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < pa6_edges.size(); ++i) {
    const bool expected_level = i % 2 == 0;
    if (pa6_edges[i].source != PinEvent::Source::pa6 || pa6_edges[i].value != expected_level ||
        (i > 0 && pa6_edges[i].at <= pa6_edges[i - 1].at)) {
      return std::nullopt;
    }
  }
  const Cycles period_cycles = pa6_edges[2].at - pa6_edges[0].at;
  const Cycles high_cycles = pa6_edges[1].at - pa6_edges[0].at;
  for (std::size_t i = 0; i + 1 < pa6_edges.size(); i += 2) {
    if (pa6_edges[i + 1].at - pa6_edges[i].at != high_cycles) {
      return std::nullopt;
    }
    if (i + 2 < pa6_edges.size() && pa6_edges[i + 2].at - pa6_edges[i].at != period_cycles) {
      return std::nullopt;
    }
  }
  return WaveShape{period_cycles, high_cycles, (pa6_edges.size() - 1) / 2};
}

}  // namespace bench::test
