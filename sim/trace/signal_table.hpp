#pragma once
// The signals a run records: every pin or device line a model drives is
// declared here once, with its name, width and VCD scope, and the writers, the
// page and the recording sink list what was declared. Adding a pin is one
// declaration and the model's calls that drive it; no writer changes.
//
// A pin is named as its VCD variable: port letter and number in lower case
// ("pa6", "pf1"). The order of declaration is the order of the VCD's
// variables, of their identifier characters and of the page's lanes.

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

using SignalId = std::uint16_t;

enum class SignalKind : std::uint8_t {
  pin,   // a pad of the device
  line,  // a state inside the device (a generator running, a UART's line)
};

// The keys the page's data gives a signal's edge count and its level at the
// end of the run; empty means "<name>_edges" and "<name>".
struct SignalDecl {
  std::string name;            // the VCD variable's name
  unsigned width = 1;          // bits; levels are 0 .. 2^width - 1
  std::string scope;           // the VCD module holding the variable
  SignalKind kind = SignalKind::pin;
  bool pwm_output = false;     // a pin a PWM generator drives: something to listen to
  // The line whose level says the pin's driver runs (a PWM generator's
  // "running"), by name: the page calls the last tone cut when it still runs.
  std::string driver_line = {};
  // How the page labels the lane; empty: a pin's name in capitals (PA6), a
  // line's name as it stands.
  std::string label = {};

  std::string page_label() const {
    if (!label.empty() || kind != SignalKind::pin) return label.empty() ? name : label;
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }
};

class SignalTable {
 public:
  // Declares a signal and returns its id (ids count from 0 in declaration
  // order). Throws std::invalid_argument for an empty or repeated name or a
  // width outside 1..32.
  SignalId declare(SignalDecl decl);

  std::size_t size() const { return signals_.size(); }
  // Throws std::out_of_range for an id that was not declared.
  const SignalDecl& at(SignalId id) const { return signals_.at(id); }
  std::optional<SignalId> find(std::string_view name) const;
  // The first pin a PWM generator drives, if any.
  std::optional<SignalId> first_pwm_pin() const;
  // The declared names, in order, for messages ("pa6, pwm1_gen1_running").
  std::string names() const;

  auto begin() const { return signals_.begin(); }
  auto end() const { return signals_.end(); }

 private:
  std::vector<SignalDecl> signals_;
};

}  // namespace bench
