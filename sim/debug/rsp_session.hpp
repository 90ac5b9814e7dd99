// One client's conversation with the server: acknowledgements and no-ack
// mode, resending on request, the stop reply once a resumed target stops, and
// Ctrl-C while it runs. Bytes come in through receive(); everything going out
// is one whole packet (or one ack) per write to the sink.
//
// While the target runs, the owner calls run_slice() in a loop and feeds any
// bytes that arrive between slices, so an interrupt is seen within a slice.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "debug/command_dispatcher.hpp"
#include "debug/debug_target.hpp"
#include "debug/packet_framing.hpp"

namespace bench::debug {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;

 protected:
  // Copied and moved only as a part of the sink that implements it.
  ByteSink() = default;
  ByteSink(const ByteSink&) = default;
  ByteSink& operator=(const ByteSink&) = default;
  ByteSink(ByteSink&&) = default;
  ByteSink& operator=(ByteSink&&) = default;
};

enum class SessionEnd {
  none,          // still going
  detached,      // D: the client let go
  killed,        // k or vKill
  exited,        // the target's run ended (reported to the client as W)
  disconnected,  // the connection went away (perhaps mid-packet)
};

struct SessionOptions {
  std::size_t packet_size = 0x1000;  // largest payload taken; advertised as PacketSize
};

class RspSession {
 public:
  RspSession(DebugTarget& target, ByteSink& out, SessionOptions options = {});

  void receive(std::string_view bytes);
  bool running() const { return running_; }
  // One slice of execution of a running target; sends the stop reply when it stops.
  void run_slice();
  // The connection is gone: the target is let go as for a detach.
  void connection_lost();

  SessionEnd end() const { return end_; }
  // Extended-remote: the client detached and stays connected while the
  // target runs on by itself (the owner runs it) until it attaches again.
  bool detached() const { return detached_; }
  bool no_ack_mode() const { return no_ack_; }
  // True while a client's packet has begun and not ended.
  bool inside_packet() const { return reader_.inside_packet(); }

 private:
  void handle_packet(std::string_view payload);
  void send(std::string_view payload);
  void send_stop(const StopEvent& stop);
  void finish(SessionEnd how);

  DebugTarget& target_;
  ByteSink& out_;
  PacketReader reader_;
  CommandDispatcher dispatcher_;
  StopEvent last_stop_;
  std::string last_sent_;  // framed, for a '-'
  bool no_ack_ = false;
  bool running_ = false;
  bool extended_ = false;  // extended-remote: detach and kill leave the connection open
  bool detached_ = false;
  bool killed_ = false;    // extended-remote: killed, and not run again
  SessionEnd end_ = SessionEnd::none;
};

}  // namespace bench::debug
