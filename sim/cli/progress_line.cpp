#include "cli/progress_line.hpp"

#include <algorithm>
#include <cmath>

#include "trace/text_format.hpp"

namespace bench::cli {
namespace {

constexpr auto ps_per_s = static_cast<double>(kPsPerSecond);
// Carriage return, then the line, then erase to its end: redrawn in place.
constexpr std::string_view erase_to_end = "\x1b[K";

// "42 s" under a minute, then "m:ss" and "h:mm:ss"; rounded up, so that it
// reaches 0 only at the end.
void append_clock(std::string& out, double seconds) {
  const auto total = static_cast<std::uint64_t>(std::ceil(std::max(seconds, 0.0)));
  if (total < 60) {
    append_unsigned(out, total);
    out += " s";
    return;
  }
  const std::uint64_t hours = total / 3600;
  const std::uint64_t minutes = total / 60 % 60;
  const std::uint64_t secs = total % 60;
  if (hours > 0) {
    append_unsigned(out, hours);
    out += ':';
    if (minutes < 10) out += '0';
  }
  append_unsigned(out, minutes);
  out += ':';
  if (secs < 10) out += '0';
  append_unsigned(out, secs);
}

}  // namespace

ProgressStyle progress_style(const char* term, const char* no_color) {
  const bool dumb = term != nullptr && std::string_view(term) == "dumb";
  const bool no_escapes = no_color != nullptr && *no_color != '\0';
  return dumb || no_escapes ? ProgressStyle::plain : ProgressStyle::erased;
}

ProgressLine::ProgressLine(std::ostream& terminal, const harness::TuneLimit& limit, Clock::time_point started,
                           ProgressStyle style)
    : out_(terminal), limit_(limit), started_(started), style_(style) {}

ProgressLine::~ProgressLine() { clear(); }

std::string ProgressLine::describe(Picoseconds device_time, std::uint32_t passes_done, double wall_seconds) const {
  const double done_s = static_cast<double>(device_time) / ps_per_s;
  std::string text = "tm4c-sim: ";
  append_fixed(text, done_s, 1);
  text += " s";
  if (limit_.time) {
    text += " of ";
    append_fixed(text, static_cast<double>(*limit_.time) / ps_per_s, 1);
    text += " s";
  }
  text += " device time, ";
  append_unsigned(text, passes_done);
  if (limit_.passes) {
    text += " of ";
    append_unsigned(text, *limit_.passes);
  }
  text += passes_done == 1 && !limit_.passes ? " pass" : " passes";
  const double speed = wall_seconds > 0.0 ? done_s / wall_seconds : 0.0;
  if (speed > 0.0) {
    text += ", ";
    append_fixed(text, speed, speed < 10.0 ? 2 : 0);
    text += "x real time";
  }
  // What is left in device time, then in wall time at the speed so far.
  std::optional<double> left_s;
  if (limit_.time) {
    left_s = static_cast<double>(*limit_.time) / ps_per_s - done_s;
  } else if (limit_.passes && passes_done > 0 && last_pass_done_at_ > 0) {
    const double per_pass_s = static_cast<double>(last_pass_done_at_) / ps_per_s / passes_done;
    left_s = per_pass_s * *limit_.passes - done_s;
  }
  if (left_s && speed > 0.0) {
    text += ", ";
    if (!limit_.time) text += "about ";
    append_clock(text, *left_s / speed);
    text += " left";
  }
  return text;
}

void ProgressLine::update(Picoseconds device_time, std::uint32_t passes_done, Clock::time_point now) {
  if (passes_done != passes_seen_) {
    passes_seen_ = passes_done;
    last_pass_done_at_ = device_time;
  }
  if (now - started_ < show_after) return;
  if (shown_ && drawn_at_ && now - *drawn_at_ < redraw_every) return;
  const double wall_s = std::chrono::duration<double>(now - started_).count();
  const std::string text = describe(device_time, passes_done, wall_s);
  std::string line = "\r";
  line += text;
  if (style_ == ProgressStyle::erased) {
    line += erase_to_end;
  } else if (text.size() < shown_length_) {
    line.append(shown_length_ - text.size(), ' ');
  }
  shown_length_ = std::max(shown_length_, text.size());
  out_ << line << std::flush;
  shown_ = true;
  drawn_at_ = now;
}

void ProgressLine::clear() {
  if (!shown_) return;
  if (style_ == ProgressStyle::erased) {
    out_ << '\r' << erase_to_end << std::flush;
  } else {
    out_ << '\r' << std::string(shown_length_, ' ') << '\r' << std::flush;
  }
  shown_ = false;
}

}  // namespace bench::cli
