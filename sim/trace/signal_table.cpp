#include "trace/signal_table.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace bench {

SignalId SignalTable::declare(SignalDecl decl) {
  if (decl.name.empty()) throw std::invalid_argument("a signal needs a name");
  if (find(decl.name)) throw std::invalid_argument("signal '" + decl.name + "' is declared twice");
  if (decl.width == 0 || decl.width > 32) {
    throw std::invalid_argument("signal '" + decl.name + "': width " + std::to_string(decl.width) +
                                " is outside 1 to 32 bits");
  }
  if (signals_.size() > std::numeric_limits<SignalId>::max()) throw std::length_error("too many signals");
  signals_.push_back(std::move(decl));
  return static_cast<SignalId>(signals_.size() - 1);
}

std::optional<SignalId> SignalTable::find(std::string_view name) const {
  const auto found = std::ranges::find_if(signals_, [name](const SignalDecl& decl) { return decl.name == name; });
  if (found == signals_.end()) return std::nullopt;
  return static_cast<SignalId>(found - signals_.begin());
}

std::optional<SignalId> SignalTable::first_pwm_pin() const {
  const auto found = std::ranges::find_if(
      signals_, [](const SignalDecl& decl) { return decl.kind == SignalKind::pin && decl.pwm_output; });
  if (found == signals_.end()) return std::nullopt;
  return static_cast<SignalId>(found - signals_.begin());
}

std::string SignalTable::names() const {
  std::string text;
  for (const SignalDecl& decl : signals_) {
    if (!text.empty()) text += ", ";
    text += decl.name;
  }
  return text;
}

}  // namespace bench
