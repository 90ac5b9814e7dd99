// Coverage of a firmware from its runs: when TM4C_COVERAGE_DIR names a folder
// (make coverage sets it for the firmware's tests), a finished run adds the
// code ranges it executed to <image>-<process id>.ranges there, for
// tm4c-coverage to map onto source lines. Called by whoever finishes the run
// (the command, the harness's routine calls), never from a destructor.
#pragma once

#include "engine/bench.hpp"

namespace bench::harness {

// Does nothing when the variable is unset; throws std::runtime_error naming
// the file when the ranges cannot be written.
void write_coverage(const engine::Bench& bench);

}  // namespace bench::harness
