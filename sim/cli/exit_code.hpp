// How a run of tm4c-sim ends: its exit codes, one table, and the line that
// goes with each end on stderr.
#pragma once

#include <array>
#include <string_view>

#include "cli/live_run.hpp"

namespace bench::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitEndState = 3;
inline constexpr int kExitExpectationNotMet = 4;
inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report it

struct ExitCodeMeaning {
  int code;
  std::string_view meaning;
};
inline constexpr std::array kExitCodes{
    ExitCodeMeaning{kExitOk, "the run reached its limit"},
    ExitCodeMeaning{kExitError, "the bench could not run or go on (a bad image or file, an unmodelled request)"},
    ExitCodeMeaning{kExitEndState, "the firmware ended in one of the device's end states (a handler, abort, lockup)"},
    ExitCodeMeaning{kExitExpectationNotMet, "the run's tones did not match the --expect file"},
    ExitCodeMeaning{kExitInterrupted, "interrupted by Ctrl-C"},
};

// Prints "tm4c-sim: error: <message>" and gives kExitError.
int fail(std::string_view message);

// The exit code of a finished run, after printing its end's line if it has one.
int exit_code_of(const WatchedRun& run, bool expectation_met);

}  // namespace bench::cli
