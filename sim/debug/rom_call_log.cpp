#include "debug/rom_call_log.hpp"

#include <fmt/format.h>

#include "common/hex.hpp"

namespace bench::debug {
namespace {

std::string argument(std::uint32_t value) {
  return value > 0xFFFF ? hex_word(value) : fmt::format("{}", value);
}

}  // namespace

void RomCallLog::on_rom_call(const RomCallRecord& call) {
  if (calls_.size() == kKept) calls_.pop_front();
  calls_.push_back(
      Call{call.cycle, call.at, std::string(call.operation), {call.args.begin(), call.args.end()}, call.result});
}

std::string RomCallLog::last(std::size_t count) const {
  if (calls_.empty()) return "no ROM call yet\n";
  std::string out;
  const std::size_t first = calls_.size() > count ? calls_.size() - count : 0;
  for (std::size_t i = first; i < calls_.size(); ++i) {
    const Call& call = calls_[i];
    std::string args;
    for (std::size_t a = 0; a < call.args.size(); ++a) args += (a == 0 ? "" : ", ") + argument(call.args[a]);
    out += fmt::format("cycle {:>11}  {}.{:012} s  {}({})", call.cycle, call.at / kPsPerSecond,
                       call.at % kPsPerSecond, call.operation, args);
    if (call.result) out += " -> " + argument(*call.result);
    out += '\n';
  }
  return out;
}

const std::string& RomCallLog::latest_operation() const {
  static const std::string none;
  return calls_.empty() ? none : calls_.back().operation;
}

}  // namespace bench::debug
