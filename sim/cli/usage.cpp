#include "cli/usage.hpp"

#include <iostream>

#include "common/printable.hpp"

namespace bench::cli {

int refuse_usage(std::string_view command, std::string_view message) {
  // The message may quote what was typed: its control characters are shown, not sent to the terminal.
  std::cerr << command << ": error: " << printable(message) << "\nTry '" << command
            << " --help' for more information.\n";
  return kExitUsage;
}

int show_usage(std::string_view command, std::string_view help) {
  const std::size_t end = help.find("\n\n");
  std::cerr << help.substr(0, end == std::string_view::npos ? help.size() : end + 1) << "Try '" << command
            << " --help' for more information.\n";
  return kExitUsage;
}

}  // namespace bench::cli
