#include "debug/gdb_server.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>

namespace bench::debug {
namespace {

class StreamSink final : public ByteSink {
 public:
  StreamSink(TcpStream& stream, int timeout_ms) : stream_(stream), timeout_ms_(timeout_ms) {}
  void write(std::string_view bytes) override {
    if (broken_ != SendResult::sent) return;
    broken_ = stream_.write_all(bytes, timeout_ms_);
  }
  bool broken() const { return broken_ != SendResult::sent; }
  bool timed_out() const { return broken_ == SendResult::timed_out; }

 private:
  TcpStream& stream_;
  int timeout_ms_;
  SendResult broken_ = SendResult::sent;
};

// Reads what the client has sent into the session; false once the client is gone.
bool pump(TcpStream& stream, RspSession& session) {
  std::array<char, 4096> buffer{};
  for (;;) {
    const auto got = stream.read_available(buffer);
    if (!got) return true;
    if (*got == 0) return false;
    session.receive(std::string_view(buffer.data(), *got));
    if (session.end() != SessionEnd::none) return true;
  }
}

}  // namespace

GdbServer::GdbServer(TcpListener& listener, ServeOptions options) : listener_(listener), options_(std::move(options)) {}

void GdbServer::note(const std::string& line) const {
  if (options_.log) options_.log(line);
}

void GdbServer::refuse_waiting_clients() {
  while (auto extra = listener_.accept()) {
    // Closing at once is the refusal: GDB reports the connection as closed.
    // The first is told; the rest are counted, for one line at the end.
    if (refused_++ == 0) note("refused a second debugger connection: one is attached already");
  }
}

SessionEnd GdbServer::serve(DebugTarget& target) {
  std::optional<TcpStream> client;
  while (!client) {
    const int fd = listener_.fd();
    wait_readable(std::span<const int>(&fd, 1), -1);
    client = listener_.accept();
  }
  note("debugger attached");
  StreamSink sink(*client, options_.send_timeout_ms);
  RspSession session(target, sink, options_.session);

  while (session.end() == SessionEnd::none) {
    const std::array<int, 2> fds = {client->fd(), listener_.fd()};
    // A running target only glances at the connection between slices.
    const auto readable = wait_readable(fds, session.running() ? 0 : -1);
    if (readable[1]) refuse_waiting_clients();
    if (readable[0] && !pump(*client, session)) {
      note(session.inside_packet() ? "debugger connection lost in the middle of a packet"
                                   : "debugger connection closed");
      session.connection_lost();
      break;
    }
    if (sink.broken()) {
      note(sink.timed_out() ? fmt::format("debugger connection dropped: the debugger read nothing for {} s",
                                          options_.send_timeout_ms / 1000.0)
                            : "debugger connection lost while sending");
      session.connection_lost();
      break;
    }
    if (session.running()) session.run_slice();
  }
  if (refused_ > 1) {
    note(fmt::format("refused {} more debugger connection{} while one was attached", refused_ - 1,
                     refused_ == 2 ? "" : "s"));
  }
  return session.end();
}

}  // namespace bench::debug
