#pragma once
// The pin and the generator state as a Value Change Dump for a waveform viewer
// (PulseView, GTKWave). Written by hand: no well-kept C++ VCD library exists,
// and the format is a few lines of text.
//
// One timescale tick is 100 ns, exactly one tick of the 10 MHz PWM clock;
// sigrok makes one sample per tick, so a 7 s pass is 7e7 samples, which it
// still opens. Device times are rounded to the nearest tick. Changes that land
// on one tick are merged: each signal keeps its last value there, and a signal
// that ends the tick where it started is not written at all. There is no $date,
// so the same run always gives the same file.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <string>

#include "trace/output_file.hpp"
#include "trace/trace_sink.hpp"

namespace bench {

class VcdWriter : public TraceSink {
 public:
  static constexpr Picoseconds tick_ps = 100'000;

  // Writes the header at once (with the run's id in a $comment, when given);
  // throws std::runtime_error if the file cannot be created. With a group,
  // finish() hands the complete file to it instead of renaming it.
  explicit VcdWriter(std::filesystem::path target, CommitGroup* group = nullptr, std::string_view run_id = {});

  void on_pa6(Picoseconds at, bool level) override;
  void on_generator(Picoseconds at, bool running) override;
  // Writes the final timestamp and commits the file.
  void finish(const RunEnd& end) override;

  static std::uint64_t to_ticks(Picoseconds at);

 private:
  struct Signal {
    char id;
    bool written = false;  // value as of the last timestamp written
    bool pending = false;  // value at the end of the tick being gathered
  };

  void change(Signal& signal, Picoseconds at, bool value);
  // Writes what the gathered tick changed; the first call writes $dumpvars.
  void flush_tick();

  OutputFile file_;
  Signal pa6_{'!'};
  Signal generator_{'"'};
  std::uint64_t pending_tick_ = 0;
  std::uint64_t last_written_tick_ = 0;
  bool dumped_ = false;
  bool finished_ = false;
  std::string line_;  // reused for every write
};

}  // namespace bench
