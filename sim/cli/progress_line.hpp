#pragma once
// One line on a terminal that says how far a long run has come: device time
// done (of the limit), passes, the speed against real time, the time left.
// Drawn only once the run has taken about a second, redrawn in place a few
// times a second, and wiped before other output and at the end. The command
// makes one only when stderr is a terminal, so pipes, files and CI logs
// never see it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "engine/bench.hpp"
#include "harness/routine_call.hpp"

namespace bench::cli {

// How the line is redrawn: wiped with the terminal's erase-to-end sequence,
// or, plain, with spaces and carriage returns only.
enum class ProgressStyle { erased, plain };

// Plain on a terminal that cannot erase (TERM=dumb) and for a user who asks
// for output without escape sequences (NO_COLOR set and not empty); each may be null.
ProgressStyle progress_style(const char* term, const char* no_color);

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds show_after{1000};
  static constexpr std::chrono::milliseconds redraw_every{250};

  ProgressLine(std::ostream& terminal, const harness::TuneLimit& limit, Clock::time_point started,
               ProgressStyle style = ProgressStyle::erased);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ProgressLine(ProgressLine&&) = delete;
  ProgressLine& operator=(ProgressLine&&) = delete;

  // Where the run is at wall time `now`.
  void update(Picoseconds device_time, std::uint32_t passes_done, Clock::time_point now);
  // Wipes the line if it is shown; the next update draws it again.
  void clear();

  // The text of the line, for a run at `device_time` after `wall_seconds`.
  std::string describe(Picoseconds device_time, std::uint32_t passes_done, double wall_seconds) const;

 private:
  std::ostream& out_;
  harness::TuneLimit limit_;
  Clock::time_point started_;
  std::optional<Clock::time_point> drawn_at_;
  ProgressStyle style_;
  bool shown_ = false;
  std::size_t shown_length_ = 0;  // of the longest text drawn, which spaces must cover (plain)
  // Device time when the last pass was completed, to estimate what passes still take.
  std::uint32_t passes_seen_ = 0;
  Picoseconds last_pass_done_at_ = 0;
};

}  // namespace bench::cli
