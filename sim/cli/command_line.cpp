#include "cli/command_line.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace bench::cli {
namespace {

bool looks_like_option(std::string_view arg) {
  if (arg.size() < 2 || arg.front() != '-') return false;
  // "-1" and "-2.5s" are (negative) values, not options.
  return !(arg[1] >= '0' && arg[1] <= '9') && arg[1] != '.';
}

// Letters to add, drop or change to turn `a` into `b`.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "unknown option '--secnds'; did you mean '--seconds'?"
std::string unknown_option(const CLI::App& app, const std::string& arg) {
  const std::string name = arg.substr(0, arg.find('='));
  std::string message = "unknown option '" + name + "'";
  std::optional<std::string> nearest;
  std::size_t nearest_distance = 3;  // more letters off than this is another word
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& long_name : option->get_lnames()) {
      const std::size_t distance = edit_distance(name, "--" + long_name);
      if (distance < nearest_distance) {
        nearest_distance = distance;
        nearest = "--" + long_name;
      }
    }
  }
  if (nearest) message += "; did you mean '" + *nearest + "'?";
  return message;
}

}  // namespace

CLI::Validator not_an_option() {
  return {[](const std::string& value) {
            return value.rfind("--", 0) == 0 ? "needs a value, and '" + value + "' is the next option" : std::string();
          },
          "", ""};
}

void parse_or_refuse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    throw;
  } catch (const CLI::CallForVersion&) {
    throw;
  } catch (const CLI::ValidationError& error) {
    throw UsageError(error.what());  // names the option and what is wrong with its value
  } catch (const CLI::ParseError& error) {
    // An unknown option is the fault, whatever CLI11 made of the arguments
    // around it (it may have taken its value for the image, and the image as
    // one more argument).
    const std::vector<std::string> extras = app.remaining();
    const auto unknown = std::find_if(extras.begin(), extras.end(), looks_like_option);
    if (unknown != extras.end()) throw UsageError(unknown_option(app, *unknown));
    // "--gdb: 1 required [HOST:]PORT missing": the option given last, without its value.
    const std::string message = error.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && message.ends_with(" missing"))
      throw UsageError(message.substr(0, message.find(':')) + ": needs a value");
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !extras.empty())
      throw UsageError("unexpected argument '" + extras.front() + "'");
    throw UsageError(message);
  }
}

}  // namespace bench::cli
