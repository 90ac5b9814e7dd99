// The tone reader on hand-made call lists: it must accept playSound's eight
// calls and refuse every list that strays from them, or the firmware tests
// built on it could pass a wrong image.
#include "tone_calls.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace bench::firmware {
namespace {

RecordedRomCall make_call(const RomOp& op, std::vector<std::uint32_t> args,
                          std::optional<std::uint32_t> result = std::nullopt) {
  return RecordedRomCall{0, 0, std::string(op.table), op.slot, std::string(op.operation), std::move(args), result};
}

// What playSound at 40 MHz calls for 523 Hz, 300 ms, written by hand.
std::vector<RecordedRomCall> hand_made_tone() {
  return {
      make_call(rom_op::SysCtlClockGet, {}, 40'000'000),
      make_call(rom_op::SysCtlClockGet, {}, 40'000'000),
      make_call(rom_op::PWMGenPeriodSet, {kPwm1Base, kPwmGen1, 19'119}),
      make_call(rom_op::PWMPulseWidthSet, {kPwm1Base, kPwmOut2, 1'911}),
      make_call(rom_op::PWMOutputState, {kPwm1Base, kPwmOut2Bit, 1}),
      make_call(rom_op::PWMGenEnable, {kPwm1Base, kPwmGen1}),
      make_call(rom_op::SysCtlDelay, {4'000'000}),
      make_call(rom_op::PWMGenDisable, {kPwm1Base, kPwmGen1}),
  };
}

TEST(ToneCalls, ReadsTheValuesOfAWholeTone) {
  std::vector<RecordedRomCall> calls = hand_made_tone();
  const std::vector<RecordedRomCall> second = hand_made_tone();
  calls.insert(calls.end(), second.begin(), second.end());
  calls[8 + 6].args[0] = 8'000'000;  // the second tone is twice as long

  const ToneParse parse = parse_tones(calls);
  ASSERT_TRUE(parse.ok()) << parse.error;
  ASSERT_EQ(parse.tones.size(), 2U);
  const ToneCalls& tone = parse.tones[0];
  EXPECT_EQ(tone.period_rate_hz, 40'000'000U);
  EXPECT_EQ(tone.delay_rate_hz, 40'000'000U);
  EXPECT_EQ(tone.period_ticks, 19'119U);
  EXPECT_EQ(tone.pulse_width_ticks, 1'911U);
  EXPECT_EQ(tone.delay_count, 4'000'000U);
  EXPECT_EQ(tone.enable().operation, "PWMGenEnable");
  EXPECT_EQ(tone.delay().operation, "SysCtlDelay");
  EXPECT_EQ(tone.disable().operation, "PWMGenDisable");
  EXPECT_EQ(parse.tones[1].delay_count, 8'000'000U);
}

TEST(ToneCalls, AnEmptyRecordIsNoTones) {
  const ToneParse parse = parse_tones({});
  EXPECT_TRUE(parse.ok());
  EXPECT_TRUE(parse.tones.empty());
}

struct Mutation {
  const char* name;
  std::function<void(std::vector<RecordedRomCall>&)> apply;
};

std::ostream& operator<<(std::ostream& out, const Mutation& mutation) { return out << mutation.name; }

class ToneCallsRefuses : public ::testing::TestWithParam<Mutation> {};

TEST_P(ToneCallsRefuses, AListThatStraysFromTheTone) {
  std::vector<RecordedRomCall> calls = hand_made_tone();
  GetParam().apply(calls);
  EXPECT_FALSE(parse_tones(calls).ok());
}

const Mutation kMutations[] = {
    {"enable_before_output_state", [](auto& calls) { std::swap(calls[4], calls[5]); }},
    {"width_before_period", [](auto& calls) { std::swap(calls[2], calls[3]); }},
    {"one_clock_read", [](auto& calls) { calls.erase(calls.begin()); }},
    {"no_disable", [](auto& calls) { calls.pop_back(); }},
    {"extra_call_after", [](auto& calls) { calls.push_back(make_call(rom_op::SysCtlDelay, {1})); }},
    {"wrong_slot", [](auto& calls) { calls[6].slot = 33; }},
    {"wrong_table", [](auto& calls) { calls[5].table = "gpio"; }},
    {"wrong_operation_name", [](auto& calls) { calls[7].operation = "PWMGenEnable"; }},
    {"wrong_module", [](auto& calls) { calls[2].args[0] = 0x40028000; }},
    {"wrong_generator", [](auto& calls) { calls[5].args[1] = 0x40; }},
    {"wrong_output", [](auto& calls) { calls[3].args[1] = 0x83; }},
    {"output_disabled", [](auto& calls) { calls[4].args[2] = 0; }},
    {"output_bit_of_output_3", [](auto& calls) { calls[4].args[1] = 0x8; }},
    {"missing_argument", [](auto& calls) { calls[7].args.pop_back(); }},
    {"clock_read_without_result", [](auto& calls) { calls[1].result.reset(); }},
};

INSTANTIATE_TEST_SUITE_P(Mutations, ToneCallsRefuses, ::testing::ValuesIn(kMutations),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(ToneCalls, ReportsTheCallThatIsOutOfPlace) {
  std::vector<RecordedRomCall> calls = hand_made_tone();
  calls[6].slot = 33;
  const ToneParse parse = parse_tones(calls);
  EXPECT_NE(parse.error.find("call 6"), std::string::npos) << parse.error;
  EXPECT_NE(parse.error.find("SysCtlDelay"), std::string::npos) << parse.error;
}

TEST(CallMismatch, OpenArgumentsTakeAnyValue) {
  const ExpectedCall expected{rom_op::PWMGenPeriodSet, {kPwm1Base, kPwmGen1, std::nullopt}};
  EXPECT_EQ(call_mismatch(make_call(rom_op::PWMGenPeriodSet, {kPwm1Base, kPwmGen1, 7}), expected), "");
  EXPECT_EQ(call_mismatch(make_call(rom_op::PWMGenPeriodSet, {kPwm1Base, kPwmGen1, 0xFFFFFFFF}), expected), "");
  EXPECT_NE(call_mismatch(make_call(rom_op::PWMGenPeriodSet, {kPwm1Base, 0x40, 7}), expected), "");
}

}  // namespace
}  // namespace bench::firmware
