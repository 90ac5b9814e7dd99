// How both commands (tm4c-sim, tm4c-coverage) answer a command line they
// cannot take: one line naming the option or argument at fault, then the
// "Try '<command> --help'" line, and exit code 2.
#pragma once

#include <stdexcept>
#include <string_view>

namespace bench::cli {

inline constexpr int kExitUsage = 2;

// A command line the command cannot take; the message names the option or argument at fault.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Prints "<command>: error: <message>" and the "Try" line to stderr; gives kExitUsage.
int refuse_usage(std::string_view command, std::string_view message);

// The bare command's answer on stderr: what it does and its usage line (the
// start of its help, up to the first blank line), then the "Try" line; gives kExitUsage.
int show_usage(std::string_view command, std::string_view help);

}  // namespace bench::cli
