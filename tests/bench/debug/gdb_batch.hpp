// Runs gdb-multiarch in batch mode against a server on a loopback port: the
// image's symbols loaded, `target remote`, then a script of commands; its
// whole console output comes back. A test can have it interrupted (SIGINT,
// as Ctrl-C at its terminal) once the output shows a marker line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace bench::debug::testing {

using test::ChildProcess;

struct GdbRun {
  std::string output;
  int exit_status = -1;  // -1: it had to be killed
};

// Each time a line of GDB's output contains the next of `interrupt_after`,
// GDB gets a SIGINT half a second later (time enough to have resumed the target).
// `connection` is GDB's target kind: "remote" or "extended-remote".
GdbRun run_gdb(const std::string& image, std::uint16_t port, const std::string& script,
               const std::vector<std::string>& interrupt_after = {}, const std::string& connection = "remote");

// Reads "... port N ..." from a server's first lines of output; 0 if none came.
std::uint16_t read_port_line(ChildProcess& server);

}  // namespace bench::debug::testing
