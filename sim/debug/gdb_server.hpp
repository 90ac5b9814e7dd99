// Serves one GDB client over TCP at a time: waits for it, feeds its bytes to
// an RspSession, runs the target in slices while it is resumed (looking for
// Ctrl-C between slices), and turns away anyone else who connects meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "debug/debug_target.hpp"
#include "debug/rsp_session.hpp"
#include "debug/tcp_socket.hpp"

namespace bench::debug {

struct ServeOptions {
  SessionOptions session;
  // Told one line for each notable thing (client attached, the first second
  // client refused and, at the end, how many more were, client gone); may be
  // empty.
  std::function<void(const std::string&)> log;
  // How long a send may wait for a client that has stopped reading before
  // the session with it ends (the run goes on).
  int send_timeout_ms = 30'000;
};

class GdbServer {
 public:
  explicit GdbServer(TcpListener& listener, ServeOptions options = {});

  // Blocks until a client has attached and the session with it has ended.
  SessionEnd serve(DebugTarget& target);

 private:
  void refuse_waiting_clients();
  void note(const std::string& line) const;

  TcpListener& listener_;
  ServeOptions options_;
  std::uint64_t refused_ = 0;
};

}  // namespace bench::debug
