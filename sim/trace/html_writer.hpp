#pragma once
// The run as one self-contained web page: summary, piano roll of the tones,
// the PA6 wave with the generator's state, the sound, the ROM calls and the
// note table. The page's scripts and styles are the shell compiled into the
// bench (run_page_shell.hpp); this writer adds the run's data.
//
// Streaming: each section (edges, tones, ROM calls, warnings) goes through a
// zlib stream into a temporary file as the run goes, and the sound into a
// FLAC temporary; finish writes them into the page as base64 and commits it.
// Memory stays flat in the run's length; the page's size grows with the
// number of edges (about 1 byte per edge after compression for the tune).
//
// The page draws the signals its summary lists (`signals`: id, name, width,
// VCD scope, edge count), in that order, the tune's pin first. The edges
// section is one varint (LEB128) per change of a signal: the time since the
// previous change of any signal in picoseconds, times the number of signals,
// plus the signal's place in the list (with two signals: the time shifted left
// by one, the signal in the low bit). Every signal starts low and each change
// flips it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "trace/deflate_spool.hpp"
#include "trace/embedded_sound.hpp"
#include "trace/output_file.hpp"
#include "trace/parallel_sinks.hpp"
#include "trace/trace_sink.hpp"

namespace bench {

struct RunPageInfo {
  std::string image;                             // as named on the command line
  std::optional<std::uint32_t> forced_clock_hz;  // --clock-hz
  std::optional<Picoseconds> limit_time;
  std::optional<std::uint32_t> limit_passes;
  std::optional<std::string> wav_file;  // the WAV written beside the page, by file name
  std::string run_id = {};              // the run's id, shown in the summary
  // The other files written beside the page, by file name, for its links.
  std::optional<std::string> vcd_file = std::nullopt;
  std::optional<std::string> json_file = std::nullopt;
};

// A signal of the run as the page draws it: a lane of its wave view.
struct PageSignal {
  std::string_view id;     // as the VCD names the variable
  std::string_view name;   // as the page labels the lane
  std::string_view scope;  // the VCD scope that holds it
  unsigned width;          // in bits; the page draws 1-bit lanes
};

class HtmlWriter : public TraceSink {
 public:
  static constexpr int format_version = 2;
  // Runs up to this device time carry their sound inside the page (FLAC,
  // about 2 MB for 60 s of the tune); longer ones play the WAV beside it.
  static constexpr Picoseconds embedded_sound_limit_ps = 60'000'000'000'000;
  // A run stops at the first instruction boundary at or after its time limit,
  // a few nanoseconds past it; a run of the sound limit's length keeps its
  // sound, so the sound's own limit allows this much more (below the
  // microseconds the page shows).
  static constexpr Picoseconds sound_limit_allowance_ps = 1'000'000;
  // The signals the page's wave view draws, in lane order.
  static constexpr std::array<PageSignal, 2> signals{{
      {"pa6", "PA6", "tm4c123", 1},
      {"pwm1_gen1_running", "PWM1 generator 1 running", "tm4c123", 1},
  }};

  // Creates the page's temporary at once, so that an unwritable folder is
  // reported before the run; throws std::runtime_error naming the file.
  // With a group, finish() hands the complete page to it instead of renaming it.
  HtmlWriter(std::filesystem::path target, RunPageInfo info, Picoseconds sound_limit_ps = embedded_sound_limit_ps,
             CommitGroup* group = nullptr);

  void on_pa6(Picoseconds at, bool level) override;
  void on_generator(Picoseconds at, bool running) override;
  void on_rom_call(const RomCallRecord& call) override;
  // Tones come from the tone analyser, which is not a source the bench calls.
  void on_tone(const ToneRecord& tone) override;
  void on_warning(Picoseconds at, std::string_view message) override;
  // Writes the sections and the summary into the page and commits it.
  void finish(const RunEnd& end) override;

 private:
  struct LastTone {
    std::uint64_t index;
    Picoseconds end;
    double period_ps;
  };

  // A change of signal `signal` (its place in `signals`) to `level`; no change, no record.
  void record_edge(Picoseconds at, std::size_t signal, bool level);
  // One <script> element of non-script type holding the spool's bytes in base64.
  void write_section(std::string_view id, std::string_view type, std::optional<std::uint64_t> raw_bytes,
                     SpoolFile& spool);
  std::string summary(const RunEnd& end) const;

  OutputFile file_;
  RunPageInfo info_;
  DeflateSpool edges_;
  DeflateSpool tones_;
  DeflateSpool calls_;
  DeflateSpool warnings_;
  EmbeddedSound sound_;
  // Renders and encodes the sound beside the page's other work; stopped
  // before the sound is destroyed. The sound is the slowest part of the
  // page, so the rest runs up to 64 batches ahead of it (a pass is
  // 3672 edges; a long run holds a few MB more while the sound lasts).
  ParallelSinks sound_thread_{{&sound_}, 64};

  bool sound_past_limit_ = false;  // an edge past the sound's limit has been handed to it
  struct SignalState {
    bool level = false;
    std::uint64_t edges = 0;  // changes so far
  };
  std::array<SignalState, signals.size()> signal_states_{};  // one per signal of `signals`
  Picoseconds last_edge_ = 0;
  std::uint32_t tone_count_ = 0;
  std::uint64_t pass_count_ = 0;
  std::uint64_t call_count_ = 0;
  std::uint64_t warning_count_ = 0;
  std::optional<std::uint32_t> clock_read_hz_;  // what SysCtlClockGet last returned
  std::optional<LastTone> last_tone_;
  std::string scratch_;  // reused for each record
  bool finished_ = false;
};

}  // namespace bench
