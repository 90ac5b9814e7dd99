#include "cli/exit_code.hpp"

#include <iostream>

namespace bench::cli {

int fail(std::string_view message) {
  std::cerr << "tm4c-sim: error: " << message << '\n';
  return kExitError;
}

int exit_code_of(const WatchedRun& run, bool expectation_met) {
  const engine::RunResult& result = run.result;
  if (run.interrupted) {
    std::cerr << "tm4c-sim: " << result.detail << "; the outputs cover the run up to there\n";
    return kExitInterrupted;
  }
  switch (result.reason) {
    case engine::StopReason::error:
      return fail(result.detail);
    case engine::StopReason::halted:
    case engine::StopReason::lockup:
      std::cerr << "tm4c-sim: " << result.detail << '\n';
      return kExitEndState;
    default:
      return expectation_met ? kExitOk : kExitExpectationNotMet;
  }
}

}  // namespace bench::cli
