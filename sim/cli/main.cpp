// tm4c-sim: runs a firmware image on the bench and writes what PA6 did.
#include <unistd.h>

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/interrupt_cleanup.hpp"
#include "cli/live_run.hpp"
#include "cli/options.hpp"
#include "cli/standard_streams.hpp"
#include "cli/tone_routing.hpp"
#include "debug/bench_debugging.hpp"
#include "engine/bench.hpp"
#include "expect/comparison_report.hpp"
#include "expect/tune_comparison.hpp"
#include "expect/tune_expectation.hpp"
#include "harness/coverage_output.hpp"
#include "harness/firmware_profile.hpp"
#include "harness/tone_analysis.hpp"
#include "harness/tune_passes.hpp"
#include "play/interrupt_watch.hpp"
#include "play/live_player.hpp"
#include "trace/html_writer.hpp"
#include "trace/json_trace_writer.hpp"
#include "trace/note_table.hpp"
#include "trace/output_file.hpp"
#include "trace/output_lock.hpp"
#include "trace/parallel_sinks.hpp"
#include "trace/vcd_writer.hpp"
#include "trace/wav_writer.hpp"

namespace {

// Exit codes: the run reached its limit; the bench could not run or go on;
// the firmware ended in one of the device's end states (a handler, abort, lockup);
// the run's tones did not match the --expect file.
constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitEndState = 3;
constexpr int kExitExpectationNotMet = 4;
constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report it

constexpr std::string_view kNoSound =
    "no signal to sound: no pin is driven by a PWM generator (--sound names a signal)";

int fail(const std::string& message) {
  std::cerr << "tm4c-sim: error: " << message << '\n';
  return kExitError;
}

// A whole-number option read exactly by the bench's own parser (CLI11's
// conversion would take "010" as octal and wrap values past 2^64), refused
// with its range otherwise.
template <typename Number>
CLI::Option* add_whole_number(CLI::App& app, const std::string& name, std::optional<Number>& value, Number min,
                              Number max, const std::string& help) {
  const auto read = [&value, name, min, max](const std::string& text) {
    try {
      value = static_cast<Number>(bench::cli::parse_whole_number(text, min, max));
    } catch (const std::invalid_argument& error) {
      throw CLI::ValidationError(name, error.what());
    }
  };
  return app.add_option_function<std::string>(name, read, help)->type_name("UINT");
}

}  // namespace

int run_bench(int argc, char** argv) {
  if (!bench::cli::prepare_standard_streams()) return fail("stdout is closed: what the run prints would be lost");
  CLI::App app{"Runs a TM4C123GH6PGE firmware image on the bench and records pin PA6."};
  std::string image_path;
  std::optional<std::string> seconds_text;
  std::optional<std::uint32_t> passes;
  std::string out_dir = ".";
  std::vector<std::string> outputs = {"wav", "vcd", "json", "html"};
  std::optional<std::uint32_t> clock_hz;
  std::vector<std::string> pend_texts;
  std::optional<bench::Cycles> stall_cycles;
  bool quiet = false;
  bool from_entry = false;
  std::optional<std::string> expect_path;
  bool play = false;
  std::optional<std::string> gdb_text;
  bool step_loops = false;
  std::optional<std::string> sound_name;

  app.add_option("image", image_path, "firmware ELF image")->required();
  auto* seconds_option = app.add_option("--seconds", seconds_text, "device time to run, e.g. 60, 2.5s, 300ms");
  add_whole_number<std::uint32_t>(app, "--passes", passes, 1, 0xFFFFFFFF,
                                  "passes of the tune to run (default 1 when no --seconds)")
      ->excludes(seconds_option);
  app.add_option("--out", out_dir, "folder for the outputs (must exist)");
  app.add_option("--outputs", outputs, "outputs to write: any of wav, vcd, json, html, or none")
      ->delimiter(',')
      ->check(CLI::IsMember({"wav", "vcd", "json", "html", "none"}));
  add_whole_number<std::uint32_t>(app, "--clock-hz", clock_hz, 1, 0xFFFFFFFF,
                                  "run the device at this clock rate, whatever the firmware sets");
  app.add_option("--pend", pend_texts, "set an exception pending at a device time: nmi@1s, systick@2.5s, ...");
  // Far more cycles than a run can reach before its device time passes 2^64 ps
  // (about 2^56 cycles at the fastest clock), and small enough that the run
  // loop's sums of cycle counts cannot wrap.
  add_whole_number<bench::Cycles>(app, "--stall-cycles", stall_cycles, 1, 0x7FFF'FFFF'FFFF'FFFF,
                                  "stop a run that goes this many cycles without a ROM call");
  app.add_flag("--from-entry", from_entry, "start at the ELF entry point instead of through reset");
  app.add_flag("--quiet", quiet, "do not print the note table");
  app.add_flag("--step-loops", step_loops,
               "run countdown busy-wait loops instruction by instruction, not in closed form (same device time)");
  app.add_option("--sound", sound_name,
                 "the signal the WAV and --play render (default: the firmware's, PA6 for the melody player, else "
                 "the first pin a PWM generator drives)");
  app.add_option("--expect", expect_path, "compare the run's tones with this TOML file (exit 4 when they differ)");
  auto* play_flag = app.add_flag(
      "--play", play, "play PA6 live through the sound server in device time (until Ctrl-C without a limit)");
  app.add_option("--gdb", gdb_text,
                 "serve a GDB client at [HOST:]PORT (host 127.0.0.1 unless given; port 0 picks a free one) and "
                 "hold the core until it lets it run")
      ->excludes(play_flag);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    return fail(error.what());
  }

  std::optional<bench::expect::TuneExpectation> expectation;
  try {
    if (expect_path) expectation = bench::expect::load_tune_expectation(*expect_path);
  } catch (const bench::expect::ExpectationError& error) {
    return fail(error.what());
  }

  bench::engine::BenchOptions options;
  options.clock_hz = clock_hz;
  if (stall_cycles) options.stall_cycles = *stall_cycles;
  options.shortcut_countdown_loops = !step_loops;
  bench::engine::RunLimit limit;
  std::optional<std::uint32_t> passes_wanted;
  std::optional<bench::debug::ListenAddress> gdb_address;
  try {
    if (gdb_text) gdb_address = bench::debug::parse_listen_address(*gdb_text);
  } catch (const std::invalid_argument& error) {
    return fail(std::string("--gdb: ") + error.what());
  }
  try {
    for (const std::string& text : pend_texts) options.pends.push_back(bench::cli::parse_pend(text));
  } catch (const std::invalid_argument& error) {
    return fail(std::string("--pend: ") + error.what());
  }
  try {
    if (seconds_text) {
      limit.time = bench::cli::parse_device_time(*seconds_text);
      if (*limit.time == 0) return fail("--seconds: the run must last more than 0 s");
    }
  } catch (const std::invalid_argument& error) {
    return fail(std::string("--seconds: ") + error.what());
  }
  std::error_code folder_error;
  if (!std::filesystem::is_directory(out_dir, folder_error)) return fail("--out: '" + out_dir + "' is not a folder");
  const auto wants = [&](const char* kind) { return std::find(outputs.begin(), outputs.end(), kind) != outputs.end(); };

  try {
    bench::loader::ElfImage image = bench::board::load_image(image_path);
    const bench::harness::FirmwareProfile& profile = bench::harness::profile_for(image);
    // The run's length: --seconds, else passes of the tune (an expectation that
    // says how many makes that the default), else a fixed time for an image
    // that has no passes; playing without any of them goes on until Ctrl-C.
    std::optional<std::string> default_length_note;
    if (!limit.time) {
      const bool passes_asked = passes || (expectation && expectation->passes);
      if (passes_asked && !profile.counts_passes()) return fail("--passes: " + bench::harness::passes_refusal(image));
      if (profile.counts_passes() && (passes_asked || !play)) {
        passes_wanted = passes.value_or(expectation && expectation->passes ? *expectation->passes : 1);
      } else if (!play) {
        limit.time = bench::harness::kDefaultRunPs;
        default_length_note = fmt::format("Ran {} s of device time, the length for an image without a {} routine "
                                          "(--seconds sets another)",
                                          bench::harness::kDefaultRunPs / bench::kPsPerSecond,
                                          bench::harness::melody_player_profile().pass_routine);
      }
    }
    if (!stall_cycles) options.stall_cycles = profile.stall_cycles;
    bench::engine::Bench bench(std::move(image), options);
    std::optional<bench::SignalId> sound;
    try {
      sound = bench::harness::sound_signal(bench.signals(), profile, sound_name);
    } catch (const std::invalid_argument& error) {
      return fail(std::string("--sound: ") + error.what());
    }
    if (play && !sound) return fail("--play: " + std::string(kNoSound));
    std::optional<bench::harness::ToneAnalysis> tone_analysis;
    if (sound) tone_analysis.emplace(bench, *sound, profile);
    const bool write_wav = wants("wav") && sound;
    const bench::harness::TunePasses tune_passes(bench, passes_wanted, profile);
    const std::string stem = std::filesystem::path(image_path).stem().string();
    const std::filesystem::path base = std::filesystem::path(out_dir) / stem;

    // Watching and listening: Ctrl-C, the sound server (before any output
    // file exists, so a refusal leaves none), the progress line on a terminal.
    std::optional<bench::play::InterruptWatch> interrupt;
    std::optional<bench::play::HeardToneQueue> heard_rows;  // rows wait for their sound
    std::unique_ptr<bench::play::LivePlayer> player;
    if (play) {
      interrupt.emplace();
      player = std::make_unique<bench::play::LivePlayer>(
          bench::play::LivePlayerSettings{std::nullopt, interrupt->fd(), [&] { return interrupt->interrupted(); },
                                          [&](bench::Picoseconds heard) {
                                            if (heard_rows) heard_rows->heard_until(heard);
                                          },
                                          *sound});
    }
    std::optional<bench::cli::ProgressLine> progress;
    if (isatty(STDERR_FILENO) != 0 && !gdb_address)
      progress.emplace(std::cerr, bench::harness::TuneLimit{limit.time, passes_wanted},
                       bench::cli::ProgressLine::Clock::now());

    std::optional<bench::NoteTable> note_table;
    if (!quiet) note_table.emplace(std::cout, "stdout");
    const auto print_row = [&](const bench::ToneRecord& tone) {
      if (progress) progress->clear();
      note_table->on_tone(tone);
    };
    if (player && note_table) heard_rows.emplace(print_row);
    std::vector<std::pair<std::string, std::string>> written;  // kind, path
    if (wants("json")) written.emplace_back("JSON trace", base.string() + ".json");
    if (wants("vcd")) written.emplace_back("VCD", base.string() + ".vcd");
    if (write_wav) written.emplace_back("WAV", base.string() + ".wav");
    if (wants("html")) written.emplace_back("HTML page", base.string() + ".html");
    // Held until the outputs are committed or discarded, so that two runs into
    // one folder never mix their files; declared before the outputs, so that
    // it is released after their temporaries are gone.
    std::optional<bench::OutputLock> lock;
    if (!written.empty()) lock.emplace(out_dir, stem);
    for (const auto& [kind, path] : written) bench::check_output_target(path, image_path);
    std::optional<bench::cli::InterruptCleanup> interrupt_cleanup;
    if (lock) {
      std::vector<std::string> names;
      names.reserve(written.size());
      for (const auto& [kind, path] : written) names.push_back(std::filesystem::path(path).filename().string());
      interrupt_cleanup.emplace(out_dir, names, lock->path(), play);
    }
    bench::CommitGroup committed_together;
    std::unique_ptr<bench::JsonTraceWriter> json;
    std::unique_ptr<bench::VcdWriter> vcd;
    std::unique_ptr<bench::WavWriter> wav;
    std::unique_ptr<bench::HtmlWriter> html;
    if (wants("json")) {
      nlohmann::json run_info = {{"image", image_path},
                                 {"clock_hz", clock_hz ? nlohmann::json(*clock_hz) : nlohmann::json()}};
      if (limit.time) run_info["limit_ps"] = *limit.time;
      if (passes_wanted) run_info["limit_passes"] = *passes_wanted;
      json = std::make_unique<bench::JsonTraceWriter>(base.string() + ".json", run_info, &committed_together);
    }
    if (wants("vcd")) {
      vcd = std::make_unique<bench::VcdWriter>(base.string() + ".vcd", bench.signals(), &committed_together);
    }
    if (write_wav) wav = std::make_unique<bench::WavWriter>(base.string() + ".wav", *sound, &committed_together);
    if (wants("html")) {
      html = std::make_unique<bench::HtmlWriter>(
          base.string() + ".html",
          bench::RunPageInfo{image_path, clock_hz, limit.time, passes_wanted,
                             write_wav ? std::optional<std::string>(stem + ".wav") : std::nullopt},
          bench.signals(), sound, bench::HtmlWriter::embedded_sound_limit_ps, &committed_together);
    }
    // The tones the note table prints (when their sound has been heard, if
    // playing) and the expectation compares.
    std::vector<bench::ToneRecord> run_tones;
    bench::cli::ToneTap tap([&](const bench::ToneRecord& tone) {
      if (note_table) heard_rows ? heard_rows->push(tone) : print_row(tone);
      if (expectation) run_tones.push_back(tone);
    });
    bench.add_sink(tap);
    // The player plays out (and lets the held rows through) before the table's summary.
    if (player) bench.add_sink(*player);
    bench::cli::WithoutTones table_sink(note_table ? &*note_table : nullptr);
    if (note_table) bench.add_sink(table_sink);
    // The files are written each on a thread of its own, beside the run.
    const std::initializer_list<bench::TraceSink*> all_writers{json.get(), vcd.get(), wav.get(), html.get()};
    std::vector<bench::TraceSink*> file_writers;
    std::copy_if(all_writers.begin(), all_writers.end(), std::back_inserter(file_writers),
                 [](const bench::TraceSink* writer) { return writer != nullptr; });
    bench::ParallelSinks writers_beside(file_writers);
    if (!file_writers.empty()) bench.add_sink(writers_beside);

    if (from_entry)
      bench.start_at_entry_point();
    else
      bench.start_from_reset();
    // Under a debugger the run goes at the debugger's pace; Ctrl-C is GDB's.
    const bench::cli::WatchedRun watched =
        gdb_address
            ? bench::cli::WatchedRun{bench::debug::run_under_debugger(bench, {*gdb_address, limit, options.pends,
                                                                              [](const std::string& line) {
                                                                                std::cerr << "tm4c-sim: " << line
                                                                                          << std::endl;
                                                                              }}),
                                     false}
            : bench::cli::run_watched(
                  bench, limit,
                  {progress ? &*progress : nullptr, player.get(), interrupt ? &*interrupt : nullptr, &tune_passes});
    const bench::engine::RunResult& result = watched.result;
    bench.finish(result);
    bench::harness::write_coverage(bench);

    // Printed before the commit: a stdout that fails leaves no outputs, as
    // every other failure does, rather than complete files and a lost report.
    if (default_length_note) std::cout << *default_length_note << '\n';
    if (wants("wav") && !write_wav) std::cout << "WAV not written: " << kNoSound << '\n';
    for (const auto& [kind, path] : written) std::cout << kind << " written to " << path << '\n';
    std::cout.flush();
    if (!std::cout) return fail("writing to stdout failed; no output was kept");
    if (interrupt_cleanup) {
      interrupt_cleanup->uninterrupted([&] { committed_together.commit(); });
    } else {
      committed_together.commit();
    }
    bool expectation_met = true;
    if (expectation) {
      const bench::expect::TuneComparison comparison = bench::expect::compare_tune(*expectation, run_tones);
      std::cout << bench::expect::format_comparison(*expectation, comparison) << std::flush;
      expectation_met = comparison.met();
    }
    if (watched.interrupted) {
      std::cerr << "tm4c-sim: " << result.detail << "; the outputs cover the run up to there\n";
      return kExitInterrupted;
    }
    switch (result.reason) {
      case bench::engine::StopReason::error:
        return fail(result.detail);
      case bench::engine::StopReason::halted:
      case bench::engine::StopReason::lockup:
        std::cerr << "tm4c-sim: " << result.detail << '\n';
        return kExitEndState;
      default:
        return expectation_met ? kExitOk : kExitExpectationNotMet;
    }
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

int main(int argc, char** argv) {
  // What the run does not catch itself (memory running out while the options
  // are set up) still ends in one error line rather than an abort.
  try {
    return run_bench(argc, argv);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}
