#include "trace/box_filter.hpp"

#include <stdexcept>

namespace bench {

BoxFilter::BoxFilter(std::uint32_t sample_rate_hz) : rate_hz_(sample_rate_hz) {
  if (sample_rate_hz == 0) {
    throw std::invalid_argument("BoxFilter: sample rate must be above 0 Hz");
  }
  step_ps_ = kPsPerSecond / rate_hz_;
  step_remainder_ = kPsPerSecond % rate_hz_;
  end_ = sample_start(1);
  carried_ = step_remainder_;
}

Picoseconds BoxFilter::sample_start(std::uint64_t k) const {
  // k * 1e12 overflows 64 bits after about five days of audio at 44.1 kHz, so
  // the whole seconds are split off first.
  const std::uint64_t seconds = k / rate_hz_;
  const std::uint64_t remainder = k % rate_hz_;
  return seconds * kPsPerSecond + remainder * kPsPerSecond / rate_hz_;
}

std::uint64_t BoxFilter::take_steady(Picoseconds at, double& x) {
  if (cursor_ != start_ || end_ > at) {
    return 0;
  }
  // The largest m with sample_start(m) <= at is floor(((at + 1) * rate - 1) / 1e12):
  // samples next_ .. m - 1 all end by `at`.
  using Wide = unsigned __int128;
  const auto last_end = static_cast<std::uint64_t>(((Wide{at} + 1) * rate_hz_ - 1) / kPsPerSecond);
  const std::uint64_t count = last_end - next_;
  x = level_ ? 1.0 : 0.0;
  next_ = last_end;
  start_ = sample_start(next_);
  cursor_ = start_;
  end_ = sample_start(next_ + 1);
  carried_ = (next_ + 1) % rate_hz_ * step_remainder_ % rate_hz_;
  high_ps_ = 0;
  return count;
}

void BoxFilter::set_level(Picoseconds at, bool level) {
  if (end_ <= at) {
    throw std::logic_error("BoxFilter: samples before a level change were not taken");
  }
  if (at > cursor_) {
    if (level_) {
      high_ps_ += at - cursor_;
    }
    cursor_ = at;
  }
  level_ = level;
}

}  // namespace bench
