// The command-line conventions both commands (tm4c-sim, tm4c-coverage) keep
// in reading their options: a misspelt option is named as such, an option's
// value is never the next option, and every refusal is a UsageError (usage.hpp).
#pragma once

#include <CLI/CLI.hpp>

#include "cli/usage.hpp"

namespace bench::cli {

// Checks of a value that is itself an option ("--gdb --quiet": --gdb is
// missing its value). Give it to an option first, before its other checks.
CLI::Validator not_an_option();

// app.parse, with CLI11's errors said the way this command says them (as
// UsageError). --help and --version come out as CLI11's CallForHelp and
// CallForVersion, as from app.parse.
void parse_or_refuse(CLI::App& app, int argc, char** argv);

}  // namespace bench::cli
