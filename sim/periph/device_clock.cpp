#include "periph/device_clock.hpp"

#include <limits>
#include <stdexcept>
#include <string>

namespace bench {

namespace {

constexpr unsigned __int128 kPsPerSecondWide = kPsPerSecond;

std::uint32_t checked_rate(std::uint32_t rate_hz) {
  if (rate_hz == 0) {
    throw std::invalid_argument("device clock: a rate of 0 Hz has no cycle length");
  }
  return rate_hz;
}

}  // namespace

DeviceClock::DeviceClock(std::uint32_t rate_hz) : rate_hz_(checked_rate(rate_hz)) {}

void DeviceClock::change_rate(Cycles at, std::uint32_t rate_hz) {
  checked_rate(rate_hz);
  // to_ps rejects a cycle before the current segment, which is the ordering
  // rule for changes as well.
  const Picoseconds start_ps = to_ps(at);
  segment_start_cycles_ = at;
  segment_start_ps_ = start_ps;
  rate_hz_ = rate_hz;
}

Picoseconds DeviceClock::to_ps(Cycles at) const {
  if (at < segment_start_cycles_) {
    throw std::logic_error("device clock: cycle " + std::to_string(at) +
                           " lies before the latest rate change at cycle " + std::to_string(segment_start_cycles_));
  }
  // 64-bit cycles times 10^12 needs up to 104 bits.
  const unsigned __int128 elapsed_ps =
      static_cast<unsigned __int128>(at - segment_start_cycles_) * kPsPerSecondWide / rate_hz_;
  const unsigned __int128 total_ps = elapsed_ps + segment_start_ps_;
  if (total_ps > std::numeric_limits<Picoseconds>::max()) {
    throw std::overflow_error("device clock: the time of cycle " + std::to_string(at) +
                              " does not fit in 64-bit picoseconds");
  }
  return static_cast<Picoseconds>(total_ps);
}

Cycles DeviceClock::last_representable_cycle() const {
  // The largest n with floor(n * 10^12 / rate) <= room is the largest n with
  // n * 10^12 < (room + 1) * rate.
  const unsigned __int128 room = std::numeric_limits<Picoseconds>::max() - segment_start_ps_;
  const unsigned __int128 cycles = ((room + 1) * rate_hz_ - 1) / kPsPerSecondWide + segment_start_cycles_;
  return cycles > std::numeric_limits<Cycles>::max() ? std::numeric_limits<Cycles>::max() : static_cast<Cycles>(cycles);
}

Cycles DeviceClock::first_cycle_at_or_after(Picoseconds t) const {
  if (t <= segment_start_ps_) {
    return segment_start_cycles_;
  }
  // floor(n * 10^12 / rate) >= dt holds exactly when n * 10^12 >= dt * rate,
  // so the smallest such n is the rounded-up quotient.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(t - segment_start_ps_) * rate_hz_;
  const unsigned __int128 cycles = (scaled + kPsPerSecondWide - 1) / kPsPerSecondWide + segment_start_cycles_;
  if (cycles > std::numeric_limits<Cycles>::max()) {
    throw std::overflow_error("device clock: no 64-bit cycle reaches " + std::to_string(t) + " ps");
  }
  return static_cast<Cycles>(cycles);
}

}  // namespace bench
