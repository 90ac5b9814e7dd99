#include "cli/exit_code.hpp"

#include <iostream>

#include "common/printable.hpp"

namespace bench::cli {

int fail(std::string_view message) {
  // Names from outside (files, PULSE_SERVER) reach the terminal escaped.
  std::cerr << "tm4c-sim: error: " << printable(message) << '\n';
  return kExitError;
}

int exit_code_of(const WatchedRun& run, bool expectation_met) {
  const engine::RunResult& result = run.result;
  if (run.interrupted) {
    std::cerr << "tm4c-sim: " << printable(result.detail) << "; the outputs cover the run up to there\n";
    return kExitInterrupted;
  }
  if (run.sound_lost) return fail(result.detail + "; the outputs cover the run up to there");
  switch (result.reason) {
    case engine::StopReason::error:
      return fail(result.detail);
    case engine::StopReason::halted:
    case engine::StopReason::lockup:
      std::cerr << "tm4c-sim: " << printable(result.detail) << '\n';
      return kExitEndState;
    default:
      return expectation_met ? kExitOk : kExitExpectationNotMet;
  }
}

}  // namespace bench::cli
