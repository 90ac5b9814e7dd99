#include "cli/progress_line.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace bench::cli {
namespace {

using std::chrono::milliseconds;
constexpr Picoseconds ps_per_s = 1'000'000'000'000;
const ProgressLine::Clock::time_point t0{};

TEST(ProgressLineTest, ShowsNothingDuringTheFirstSecond) {
  std::ostringstream terminal;
  {
    ProgressLine line(terminal, harness::TuneLimit{.time = 60 * ps_per_s}, t0);
    line.update(10 * ps_per_s, 2, t0 + milliseconds(999));
    line.clear();
  }
  EXPECT_EQ(terminal.str(), "") << "a short run leaves the terminal as it was";
}

TEST(ProgressLineTest, RedrawsInPlaceAFewTimesASecondAndWipesItselfAtTheEnd) {
  std::ostringstream terminal;
  {
    ProgressLine line(terminal, harness::TuneLimit{.time = 60 * ps_per_s}, t0);
    line.update(20 * ps_per_s, 5, t0 + milliseconds(1000));
    line.update(21 * ps_per_s, 5, t0 + milliseconds(1100));  // too soon
    line.update(30 * ps_per_s, 7, t0 + milliseconds(1500));
  }
  EXPECT_EQ(terminal.str(),
            "\rtm4c-sim: 20.0 s of 60.0 s device time, 5 passes, 20x real time, 2 s left\x1b[K"
            "\rtm4c-sim: 30.0 s of 60.0 s device time, 7 passes, 20x real time, 2 s left\x1b[K"
            "\r\x1b[K");
}

TEST(ProgressLineTest, AClearedLineComesBackAtTheNextUpdate) {
  std::ostringstream terminal;
  ProgressLine line(terminal, harness::TuneLimit{.time = 60 * ps_per_s}, t0);
  line.update(20 * ps_per_s, 5, t0 + milliseconds(1000));
  line.clear();
  line.clear();
  line.update(20 * ps_per_s, 5, t0 + milliseconds(1000));
  EXPECT_EQ(terminal.str(),
            "\rtm4c-sim: 20.0 s of 60.0 s device time, 5 passes, 20x real time, 2 s left\x1b[K\r\x1b[K"
            "\rtm4c-sim: 20.0 s of 60.0 s device time, 5 passes, 20x real time, 2 s left\x1b[K");
}

// Without escape sequences, a shorter line covers the longer one before it
// with spaces, and the wipe is spaces between carriage returns.
TEST(ProgressLineTest, PlainRedrawsWithSpacesAndNoEscapeSequence) {
  std::ostringstream terminal;
  {
    ProgressLine line(terminal, harness::TuneLimit{.time = 600 * ps_per_s}, t0, ProgressStyle::plain);
    line.update(100 * ps_per_s, 25, t0 + milliseconds(1000));
    line.update(590 * ps_per_s, 25, t0 + milliseconds(59'000));
  }
  const std::string first = "tm4c-sim: 100.0 s of 600.0 s device time, 25 passes, 100x real time, 5 s left";
  const std::string second = "tm4c-sim: 590.0 s of 600.0 s device time, 25 passes, 10x real time, 1 s left";
  ASSERT_LT(second.size(), first.size());
  EXPECT_EQ(terminal.str(), "\r" + first + "\r" + second + std::string(first.size() - second.size(), ' ') + "\r" +
                                std::string(first.size(), ' ') + "\r");
}

TEST(ProgressLineTest, IsPlainForADumbTerminalOrNoColor) {
  struct Case {
    const char* term;
    const char* no_color;
    ProgressStyle style;
  };
  for (const Case& c :
       {Case{"xterm-256color", nullptr, ProgressStyle::erased}, Case{nullptr, nullptr, ProgressStyle::erased},
        Case{"dumb", nullptr, ProgressStyle::plain}, Case{"xterm", "1", ProgressStyle::plain},
        Case{"xterm", "", ProgressStyle::erased}, Case{"dumb", "", ProgressStyle::plain}}) {
    EXPECT_EQ(progress_style(c.term, c.no_color), c.style)
        << "TERM=" << (c.term ? c.term : "(unset)") << " NO_COLOR=" << (c.no_color ? c.no_color : "(unset)");
  }
}

TEST(ProgressLineTest, SaysWhatIsLeftForEachKindOfLimit) {
  std::ostringstream terminal;
  // Passes: estimated from the device time the completed passes took.
  ProgressLine passes(terminal, harness::TuneLimit{.passes = 100}, t0);
  EXPECT_EQ(passes.describe(3 * ps_per_s, 0, 1.0), "tm4c-sim: 3.0 s device time, 0 of 100 passes, 3.00x real time");
  passes.update(3'900'000'000'000, 1, t0);
  EXPECT_EQ(passes.describe(3'900'000'000'000, 1, 0.01),
            "tm4c-sim: 3.9 s device time, 1 of 100 passes, 390x real time, about 1 s left");
  passes.update(390 * ps_per_s, 50, t0);
  EXPECT_EQ(passes.describe(390 * ps_per_s, 50, 300.0),
            "tm4c-sim: 390.0 s device time, 50 of 100 passes, 1.30x real time, about 5:00 left");
  // No limit: playing until Ctrl-C, at the device's own pace.
  const ProgressLine endless(terminal, harness::TuneLimit{}, t0);
  EXPECT_EQ(endless.describe(7'300 * ps_per_s, 1, 7'300.0), "tm4c-sim: 7300.0 s device time, 1 pass, 1.00x real time");
  const ProgressLine hours(terminal, harness::TuneLimit{.time = 36'000 * ps_per_s}, t0);
  EXPECT_EQ(hours.describe(1 * ps_per_s, 0, 1.0),
            "tm4c-sim: 1.0 s of 36000.0 s device time, 0 passes, 1.00x real time, 9:59:59 left");
  EXPECT_EQ(terminal.str(), "");
}

}  // namespace
}  // namespace bench::cli
