#include "trace/vcd_writer.hpp"

#include <utility>

#include "common/version.hpp"
#include "trace/text_format.hpp"

namespace bench {
namespace {

// After "$version tm4c-sim <version> $end".
constexpr std::string_view header =
    "$timescale 100 ns $end\n"
    "$scope module tm4c123 $end\n"
    "$var wire 1 ! pa6 $end\n"
    "$var wire 1 \" pwm1_gen1_running $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n";

void append_value(std::string& out, bool value, char id) {
  out += value ? '1' : '0';
  out += id;
  out += '\n';
}

}  // namespace

VcdWriter::VcdWriter(std::filesystem::path target, CommitGroup* group, std::string_view run_id)
    : file_(std::move(target), group) {
  std::string head = "$version tm4c-sim ";
  head += kVersion;
  head += " $end\n";
  if (!run_id.empty()) {
    head += "$comment run ";
    head += run_id;
    head += " $end\n";
  }
  head += header;
  file_.write(head);
}

std::uint64_t VcdWriter::to_ticks(Picoseconds at) { return at / tick_ps + (at % tick_ps >= tick_ps / 2 ? 1 : 0); }

void VcdWriter::on_pa6(Picoseconds at, bool level) { change(pa6_, at, level); }

void VcdWriter::on_generator(Picoseconds at, bool running) { change(generator_, at, running); }

void VcdWriter::change(Signal& signal, Picoseconds at, bool value) {
  const std::uint64_t tick = to_ticks(at);
  // Times never go back, but a late event is folded into the tick being
  // gathered rather than breaking the order of the timestamps.
  if (tick > pending_tick_) {
    flush_tick();
    pending_tick_ = tick;
  }
  signal.pending = value;
}

void VcdWriter::flush_tick() {
  line_.clear();
  if (!dumped_) {
    // Tick 0 is the initial state: whatever happened at time 0 is its value.
    dumped_ = true;
    line_ += "#0\n$dumpvars\n";
    append_value(line_, pa6_.pending, pa6_.id);
    append_value(line_, generator_.pending, generator_.id);
    line_ += "$end\n";
    pa6_.written = pa6_.pending;
    generator_.written = generator_.pending;
    last_written_tick_ = 0;
  } else if (pa6_.pending != pa6_.written || generator_.pending != generator_.written) {
    line_ += '#';
    append_unsigned(line_, pending_tick_);
    line_ += '\n';
    for (Signal* signal : {&pa6_, &generator_}) {
      if (signal->pending != signal->written) {
        append_value(line_, signal->pending, signal->id);
        signal->written = signal->pending;
      }
    }
    last_written_tick_ = pending_tick_;
  }
  file_.write(line_);
}

void VcdWriter::finish(const RunEnd& end) {
  if (finished_) {
    return;
  }
  flush_tick();
  const std::uint64_t end_tick = to_ticks(end.at);
  if (end_tick > last_written_tick_) {
    line_.clear();
    line_ += '#';
    append_unsigned(line_, end_tick);
    line_ += '\n';
    file_.write(line_);
  }
  file_.commit();
  finished_ = true;
}

}  // namespace bench
