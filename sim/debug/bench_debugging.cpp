#include "debug/bench_debugging.hpp"

#include "common/printable.hpp"

#include "debug/bench_target.hpp"
#include "debug/gdb_server.hpp"

namespace bench::debug {

engine::RunResult run_under_debugger(engine::Bench& bench, const DebugRunOptions& options) {
  TcpListener listener(options.address);
  const auto log = [&](const std::string& line) {
    if (options.log) options.log(line);
  };
  log("GDB server listening on " + printable(listener.host()) + " port " + std::to_string(listener.port()) +
      "; the core waits at its first instruction until the debugger lets it run");
  if (!listener.loopback_only()) {
    log("warning: the GDB port is open beyond this machine: anyone who can reach " + printable(listener.host()) +
        " port " + std::to_string(listener.port()) +
        " controls the run (reads and writes the core's memory and registers), with no password; keep it to "
        "127.0.0.1 unless the network is yours alone");
  }
  BenchTarget target(bench, BenchTargetSettings{options.limit, options.pends});
  ServeOptions serve;
  serve.log = log;
  const SessionEnd end = GdbServer(listener, serve).serve(target);
  switch (end) {
    case SessionEnd::detached:
    case SessionEnd::disconnected:
      log("the run goes on without the debugger to its limit");
      break;
    default:
      break;
  }
  return target.conclude(end);
}

}  // namespace bench::debug
