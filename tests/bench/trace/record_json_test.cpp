// The one serialiser of ROM calls and tones, in both of its forms: the JSON
// trace's (typed, what is missing left out) and the page's (short keys, null
// for what is missing, the note's key and the table row), byte for byte.
#include "trace/record_json.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "trace/note_table.hpp"

namespace bench {
namespace {

std::string dump(const nlohmann::ordered_json& value) { return value.dump(); }

TEST(RecordJson, ARomCallInEachForm) {
  const std::array<std::uint32_t, 3> args = {0x40029000, 0x80, 19'119};
  const RomCallRecord with_args{rom::RomOp::PWMGenPeriodSet, 20, 500, "pwm", 2, "PWMGenPeriodSet", args, std::nullopt};
  const RomCallRecord with_result{rom::RomOp::SysCtlClockGet, 7, 175, "sysctl", 24, "SysCtlClockGet", {}, 40'000'000};
  struct Case {
    const RomCallRecord& call;
    RecordForm form;
    const char* json;
  };
  const Case cases[] = {
      {with_args, RecordForm::trace,
       R"({"type":"rom_call","cycle":20,"time_ps":500,"table":"pwm","slot":2,"operation":"PWMGenPeriodSet","args":[1073909760,128,19119]})"},
      {with_args, RecordForm::page,
       R"({"t":500,"cycle":20,"table":"pwm","slot":2,"op":"PWMGenPeriodSet","args":[1073909760,128,19119],"result":null})"},
      {with_result, RecordForm::trace,
       R"({"type":"rom_call","cycle":7,"time_ps":175,"table":"sysctl","slot":24,"operation":"SysCtlClockGet","args":[],"result":40000000})"},
      {with_result, RecordForm::page,
       R"({"t":175,"cycle":7,"table":"sysctl","slot":24,"op":"SysCtlClockGet","args":[],"result":40000000})"},
  };
  for (const Case& c : cases) EXPECT_EQ(dump(rom_call_json(c.call, c.form)), c.json);
}

TEST(RecordJson, AToneInEachForm) {
  ToneRecord tone{};
  tone.index = 3;
  tone.pass = 1;
  tone.starts_pass = false;
  tone.start = 1000;
  tone.end = 2000;
  tone.silence_before = 10;
  tone.periods = 4;
  tone.period_ps = 2'272'727'272.0;  // 440 Hz
  tone.high_ps = 227'272'727.0;
  tone.frequency_hz = 440.0;
  tone.duty = 0.1;
  tone.set_period = 22'726;
  const std::string trace = dump(tone_json(tone, RecordForm::trace));
  EXPECT_EQ(trace.substr(0, 26), R"({"type":"tone","index":3,")");
  EXPECT_NE(trace.find(R"("note":"A4","cents":)"), std::string::npos) << trace;
  EXPECT_NE(trace.find(R"("set_period":22726})"), std::string::npos) << "no pulse width: left out: " << trace;
  EXPECT_EQ(trace.find("row"), std::string::npos);

  const nlohmann::ordered_json page = tone_json(tone, RecordForm::page);
  EXPECT_FALSE(page.contains("type"));
  EXPECT_EQ(page.at("note"), "A4");
  EXPECT_TRUE(page.contains("key"));
  EXPECT_TRUE(page.at("set_pulse_width").is_null());
  ASSERT_EQ(page.at("row").size(), NoteTable::column_count);
  EXPECT_EQ(page.at("row")[1], NoteTable::cells(tone)[1]);

  // A tone of one rising edge has no frequency: neither form names a note.
  ToneRecord single = tone;
  single.frequency_hz = 0;
  for (const RecordForm form : {RecordForm::trace, RecordForm::page}) {
    EXPECT_FALSE(tone_json(single, form).contains("note"));
  }
}

}  // namespace
}  // namespace bench
