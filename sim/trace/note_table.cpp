#include "trace/note_table.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/hex.hpp"
#include "trace/note_names.hpp"
#include "trace/text_format.hpp"

namespace bench {
namespace {

constexpr Picoseconds ps_per_ms = 1'000'000'000;

struct Column {
  std::string_view title;
  std::size_t width;
};

constexpr std::array<Column, NoteTable::column_count> columns = {{
    {"pass", 4},
    {"tone", 5},
    {"start (s)", 12},
    {"length (ms)", 11},
    {"silence (ms)", 12},
    {"period set", 10},
    {"pulse set", 9},
    {"pin (Hz)", 11},
    {"note", 5},
    {"cents", 7},
    {"duty (%)", 8},
}};

constexpr std::string_view column_gap = "  ";
constexpr std::string_view not_known = "-";

void append_row(std::string& line, const std::array<std::string, columns.size()>& cells) {
  std::size_t i = 0;
  for (const Column& column : columns) {
    if (i > 0) {
      line += column_gap;
    }
    append_padded(line, cells.at(i), column.width);
    ++i;
  }
  line += '\n';
}

std::string optional_ticks(const std::optional<std::uint32_t>& ticks) {
  std::string text;
  if (ticks) {
    append_unsigned(text, *ticks);
  } else {
    text = not_known;
  }
  return text;
}

}  // namespace

void NoteTable::emit(const std::string& text) {
  if (!failed_) {
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    out_.flush();  // once per tone: a live run shows its rows as they happen
    failed_ = !out_;
  }
  if (failed_) {
    throw std::runtime_error("note table: writing to " + stream_name_ + " failed");
  }
}

void NoteTable::write_header_once() {
  if (header_written_) {
    return;
  }
  header_written_ = true;
  Row header;
  std::ranges::transform(columns, header.begin(), [](const Column& column) { return std::string(column.title); });
  std::string line;
  append_row(line, header);
  emit(line);
}

std::array<std::string_view, NoteTable::column_count> NoteTable::titles() {
  std::array<std::string_view, column_count> titles;
  std::ranges::transform(columns, titles.begin(), [](const Column& column) { return column.title; });
  return titles;
}

NoteTable::Row NoteTable::cells(const ToneRecord& tone) {
  Row cells;
  append_unsigned(cells[0], tone.pass);
  append_unsigned(cells[1], tone.index);
  append_time(cells[2], tone.start, kPsPerSecond, 6);
  append_time(cells[3], tone.end - tone.start, ps_per_ms, 3);
  append_time(cells[4], tone.silence_before, ps_per_ms, 3);
  cells[5] = optional_ticks(tone.set_period);
  cells[6] = optional_ticks(tone.set_pulse_width);
  if (tone.frequency_hz > 0.0 && std::isfinite(tone.frequency_hz)) {
    append_fixed(cells[7], tone.frequency_hz, 3);
    const NearestNote note = nearest_note(tone.frequency_hz);
    cells[8] = note.name;
    append_signed_fixed(cells[9], note.cents, 2);
    append_fixed(cells[10], 100.0 * tone.duty, 2);
  } else {
    // A single rising edge has no period, hence no pitch and no duty.
    cells[7] = not_known;
    cells[8] = not_known;
    cells[9] = not_known;
    cells[10] = not_known;
  }
  return cells;
}

void NoteTable::on_tone(const ToneRecord& tone) {
  write_header_once();
  ++tones_;
  std::string text;
  if (tone.starts_pass) {
    ++passes_;
    text += "-- pass ";
    append_unsigned(text, tone.pass);
    text += " begins at ";
    append_time(text, tone.start, kPsPerSecond, 6);
    text += " s --\n";
  }

  append_row(text, cells(tone));
  emit(text);
}

void NoteTable::on_warning(Picoseconds /*at*/, std::string_view /*message*/) { ++warnings_; }

void NoteTable::finish(const RunEnd& end) {
  write_header_once();
  std::string text = "-- ";
  text += plural(tones_, "tone", "tones");
  text += ", ";
  text += plural(passes_, "pass", "passes");
  text += "; run ended at ";
  append_time(text, end.at, kPsPerSecond, 6);
  text += " s (";
  text += end.reason;
  text += "): ";
  text += end.detail;
  text += " --\n-- ";
  text += plural(warnings_, "warning", "warnings");
  text += " --\n";
  if (end.stack) {
    text += "-- stack: " + std::to_string(end.stack->depth_bytes) + " bytes deep at most (lowest SP " +
            hex_word(end.stack->lowest_sp) + ") --\n";
  }
  emit(text);
}

}  // namespace bench
