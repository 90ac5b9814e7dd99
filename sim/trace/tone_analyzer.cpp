#include "trace/tone_analyzer.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace bench {
namespace {

bool agrees(Picoseconds interval, Picoseconds reference) {
  const Picoseconds difference = interval > reference ? interval - reference : reference - interval;
  return difference <= reference / 200 + 1'000;  // 0.5 % + 1 ns
}

}  // namespace

ToneAnalyzer::ToneAnalyzer(SignalId signal, std::function<void(const ToneRecord&)> on_tone, Picoseconds pass_gap)
    : signal_(signal), on_tone_(std::move(on_tone)), pass_gap_(pass_gap) {}

void ToneAnalyzer::on_signal(SignalId signal, Picoseconds at, std::uint32_t value) {
  if (signal != signal_) return;
  const bool level = value != 0;
  if (level == level_) {
    return;
  }
  level_ = level;
  if (level) {
    on_rise(at);
  } else if (open_) {
    open_->last_fall = at;
  }
}

bool ToneAnalyzer::joins_open_tone(Picoseconds interval) const {
  if (open_->rises == 1) {
    return interval <= max_period_ps;
  }
  return agrees(interval, open_->first_interval);
}

void ToneAnalyzer::on_rise(Picoseconds at) {
  if (open_) {
    const Picoseconds interval = at - open_->last_rise;
    if (joins_open_tone(interval)) {
      OpenTone& tone = *open_;
      if (tone.rises == 1) {
        tone.first_interval = interval;
      }
      if (tone.last_fall) {
        tone.high_sum += *tone.last_fall - tone.last_rise;
        ++tone.high_count;
        tone.last_fall.reset();
      }
      tone.last_rise = at;
      ++tone.rises;
      return;
    }
    close_tone(at);
  }
  OpenTone tone;
  tone.start = at;
  tone.last_rise = at;
  tone.rises = 1;
  if (latched_) {
    tone.settings = *latched_;
    latched_.reset();
  }
  open_ = tone;
}

void ToneAnalyzer::on_rom_call(const RomCallRecord& call) {
  constexpr std::size_t value_arg = 2;  // r2 carries the ticks for both setters
  if (call.op == rom::RomOp::PWMGenPeriodSet && call.args.size() > value_arg) {
    last_period_ = call.args[value_arg];
  } else if (call.op == rom::RomOp::PWMPulseWidthSet && call.args.size() > value_arg) {
    last_pulse_width_ = call.args[value_arg];
  } else if (call.op == rom::RomOp::PWMGenEnable) {
    latched_ = Settings{last_period_, last_pulse_width_};
  }
}

void ToneAnalyzer::finish(const RunEnd& end) {
  if (open_) {
    close_tone(end.at);
  }
}

ToneRecord measure_tone(const ToneCounts& tone, Picoseconds boundary) {
  boundary = std::max(boundary, tone.last_rise);
  ToneRecord record{};
  record.start = tone.start;
  record.periods = tone.rises;
  if (tone.rises >= 2) {
    const Picoseconds span = tone.last_rise - tone.start;
    const std::uint64_t intervals = tone.rises - 1;
    record.period_ps = static_cast<double>(span) / static_cast<double>(intervals);
    const Picoseconds mean_period = span / intervals + (span % intervals >= (intervals + 1) / 2 ? 1 : 0);
    record.end = tone.last_rise + std::min(mean_period, boundary - tone.last_rise);
    // The last high time is left out: the generator's stop may have cut it
    // short (or, had the pin stayed high, stretched it), so only the complete
    // periods before it speak for the tone's duty.
    record.high_ps =
        tone.high_count == 0 ? 0.0 : static_cast<double>(tone.high_sum) / static_cast<double>(tone.high_count);
    if (span > 0) {
      record.frequency_hz = static_cast<double>(kPsPerSecond) / record.period_ps;
      record.duty = record.high_ps / record.period_ps;
    }
  } else {
    record.end = tone.last_fall ? std::min(*tone.last_fall, boundary) : boundary;
    record.high_ps = static_cast<double>(record.end - tone.start);
  }
  return record;
}

void ToneAnalyzer::close_tone(Picoseconds boundary) {
  const OpenTone tone = *open_;
  open_.reset();
  ToneRecord record = measure_tone(tone, boundary);
  record.set_period = tone.settings.period;
  record.set_pulse_width = tone.settings.pulse_width;
  record.silence_before = tone.start - std::min(previous_end_, tone.start);
  record.starts_pass = tones_reported_ == 0 || record.silence_before >= pass_gap_;
  if (record.starts_pass) {
    ++passes_started_;
  }
  record.pass = passes_started_;
  record.index = ++tones_reported_;
  previous_end_ = record.end;
  if (on_tone_) {
    on_tone_(record);
  }
}

}  // namespace bench
