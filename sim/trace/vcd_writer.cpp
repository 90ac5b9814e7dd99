#include "trace/vcd_writer.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "common/version.hpp"
#include "trace/text_format.hpp"

namespace bench {
namespace {

// Identifier codes from the printable characters '!' to '~', one character
// for the first 94 signals, then base 94.
std::string identifier(std::size_t index) {
  constexpr std::size_t kFirst = '!';
  constexpr std::size_t kCount = '~' - '!' + 1;
  std::string id;
  do {
    id += static_cast<char>(kFirst + index % kCount);
    index /= kCount;
  } while (index-- > 0);
  return id;
}

std::string header(const SignalTable& signals, const std::vector<std::string>& ids, std::string_view run_id) {
  std::string text = "$version tm4c-sim ";
  text += kVersion;
  text += " $end\n";
  if (!run_id.empty()) {
    text += "$comment run ";
    text += run_id;
    text += " $end\n";
  }
  text += "$timescale 100 ns $end\n";
  std::string_view open_scope;
  bool in_scope = false;
  std::size_t index = 0;
  for (const SignalDecl& decl : signals) {
    if (!in_scope || decl.scope != open_scope) {
      if (in_scope) text += "$upscope $end\n";
      text += "$scope module " + decl.scope + " $end\n";
      open_scope = decl.scope;
      in_scope = true;
    }
    text += "$var wire " + std::to_string(decl.width) + ' ' + ids[index++] + ' ' + decl.name + " $end\n";
  }
  if (in_scope) text += "$upscope $end\n";
  text += "$enddefinitions $end\n";
  return text;
}

}  // namespace

VcdWriter::VcdWriter(std::filesystem::path target, const SignalTable& signals, CommitGroup* group,
                     std::string_view run_id)
    : file_(std::move(target), group) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < signals.size(); ++i) ids.push_back(identifier(i));
  for (std::size_t i = 0; i < signals.size(); ++i) signals_.push_back(Signal{ids[i], signals.at(static_cast<SignalId>(i)).width});
  file_.write(header(signals, ids, run_id));
}

std::uint64_t VcdWriter::to_ticks(Picoseconds at) { return at / tick_ps + (at % tick_ps >= tick_ps / 2 ? 1 : 0); }

void VcdWriter::on_signal(SignalId signal, Picoseconds at, std::uint32_t level) {
  if (signal >= signals_.size()) throw std::out_of_range("VCD: signal " + std::to_string(signal) + " was not declared");
  const std::uint64_t tick = to_ticks(at);
  // Times never go back, but a late event is folded into the tick being
  // gathered rather than breaking the order of the timestamps.
  if (tick > pending_tick_) {
    flush_tick();
    pending_tick_ = tick;
  }
  signals_[signal].pending = level;
}

void VcdWriter::append_value(const Signal& signal, std::uint32_t value) {
  if (signal.width == 1) {
    line_ += value != 0 ? '1' : '0';
  } else {
    // A vector: 'b', the bits from the highest set one down, a space.
    line_ += 'b';
    unsigned top = signal.width;
    while (top > 1 && ((value >> (top - 1)) & 1U) == 0) --top;
    for (unsigned bit = top; bit-- > 0;) line_ += ((value >> bit) & 1U) != 0 ? '1' : '0';
    line_ += ' ';
  }
  line_ += signal.id;
  line_ += '\n';
}

void VcdWriter::flush_tick() {
  line_.clear();
  if (!dumped_) {
    // Tick 0 is the initial state: whatever happened at time 0 is its value.
    dumped_ = true;
    line_ += "#0\n$dumpvars\n";
    for (Signal& signal : signals_) {
      append_value(signal, signal.pending);
      signal.written = signal.pending;
    }
    line_ += "$end\n";
    last_written_tick_ = 0;
  } else if (std::ranges::any_of(signals_, [](const Signal& s) { return s.pending != s.written; })) {
    line_ += '#';
    append_unsigned(line_, pending_tick_);
    line_ += '\n';
    for (Signal& signal : signals_) {
      if (signal.pending != signal.written) {
        append_value(signal, signal.pending);
        signal.written = signal.pending;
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
