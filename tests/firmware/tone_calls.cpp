#include "tone_calls.hpp"

#include <sstream>

namespace bench::firmware {
namespace {

std::string describe(const RecordedRomCall& call) {
  std::ostringstream text;
  text << call.operation << " (" << call.table << " slot " << call.slot << ")(";
  for (std::size_t i = 0; i < call.args.size(); ++i) text << (i == 0 ? "" : ", ") << "0x" << std::hex << call.args[i];
  text << ")";
  return text.str();
}

// The shape of one tone; the values playSound works out are left open.
std::array<ExpectedCall, ToneCalls::kCallCount> tone_shape() {
  return {
      ExpectedCall{rom_op::SysCtlClockGet, {}},
      ExpectedCall{rom_op::SysCtlClockGet, {}},
      ExpectedCall{rom_op::PWMGenPeriodSet, {kPwm1Base, kPwmGen1, std::nullopt}},
      ExpectedCall{rom_op::PWMPulseWidthSet, {kPwm1Base, kPwmOut2, std::nullopt}},
      ExpectedCall{rom_op::PWMOutputState, {kPwm1Base, kPwmOut2Bit, 1}},
      ExpectedCall{rom_op::PWMGenEnable, {kPwm1Base, kPwmGen1}},
      ExpectedCall{rom_op::SysCtlDelay, {std::nullopt}},
      ExpectedCall{rom_op::PWMGenDisable, {kPwm1Base, kPwmGen1}},
  };
}

}  // namespace

std::string call_mismatch(const RecordedRomCall& call, const ExpectedCall& expected) {
  const RomOp& op = expected.op;
  if (call.operation != op.operation || call.table != op.table || call.slot != op.slot) {
    std::ostringstream text;
    text << "expected " << op.operation << " (" << op.table << " slot " << op.slot << "), got " << describe(call);
    return text.str();
  }
  if (call.args.size() != expected.args.size()) {
    return "expected " + std::to_string(expected.args.size()) + " argument(s), got " + describe(call);
  }
  for (std::size_t i = 0; i < expected.args.size(); ++i) {
    if (expected.args[i] && call.args[i] != *expected.args[i]) {
      std::ostringstream text;
      text << "argument " << i << " should be 0x" << std::hex << *expected.args[i] << ", got " << describe(call);
      return text.str();
    }
  }
  return {};
}

ToneParse parse_tones(std::span<const RecordedRomCall> calls) {
  ToneParse parse;
  const auto shape = tone_shape();
  for (std::size_t first = 0; first < calls.size(); first += ToneCalls::kCallCount) {
    ToneCalls tone;
    for (std::size_t i = 0; i < ToneCalls::kCallCount; ++i) {
      const std::size_t index = first + i;
      if (index >= calls.size()) {
        parse.error = "call " + std::to_string(index) + ": the record ends inside a tone; expected " +
                      std::string(shape[i].op.operation);
        return parse;
      }
      if (std::string why = call_mismatch(calls[index], shape[i]); !why.empty()) {
        parse.error = "call " + std::to_string(index) + ": " + why;
        return parse;
      }
      if (shape[i].op.operation == rom_op::SysCtlClockGet.operation && !calls[index].result) {
        parse.error = "call " + std::to_string(index) + ": a clock read without a result";
        return parse;
      }
      tone.calls[i] = calls[index];
    }
    tone.period_rate_hz = tone.calls[0].result.value_or(0);
    tone.delay_rate_hz = tone.calls[1].result.value_or(0);
    tone.period_ticks = tone.calls[2].args[2];
    tone.pulse_width_ticks = tone.calls[3].args[2];
    tone.delay_count = tone.calls[6].args[0];
    parse.tones.push_back(std::move(tone));
  }
  return parse;
}

}  // namespace bench::firmware
