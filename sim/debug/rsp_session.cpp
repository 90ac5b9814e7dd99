#include "debug/rsp_session.hpp"

namespace bench::debug {

RspSession::RspSession(DebugTarget& target, ByteSink& out, SessionOptions options)
    : target_(target),
      out_(out),
      reader_(options.packet_size),
      dispatcher_(target, options.packet_size),
      last_stop_(target.attach()) {}

void RspSession::send(std::string_view payload) {
  last_sent_ = frame_packet(payload);
  out_.write(last_sent_);
}

void RspSession::send_stop(const StopEvent& stop) {
  last_stop_ = stop;
  for (const std::string& packet : dispatcher_.stop_replies(stop)) send(packet);
  if (stop.cause == StopCause::exited) finish(SessionEnd::exited);
}

void RspSession::finish(SessionEnd how) {
  running_ = false;
  end_ = how;
}

void RspSession::receive(std::string_view bytes) {
  for (ReaderEvent& event : reader_.feed(bytes)) {
    if (end_ != SessionEnd::none) return;
    switch (event.kind) {
      case ReaderEvent::Kind::ack:
        break;
      case ReaderEvent::Kind::nack:
        if (!no_ack_ && !last_sent_.empty()) out_.write(last_sent_);
        break;
      case ReaderEvent::Kind::interrupt:
        // Only a running target can be stopped; GDB may send one just as the
        // target stops by itself, and that one is dropped.
        if (running_) {
          running_ = false;
          send_stop(target_.halt());
        }
        break;
      case ReaderEvent::Kind::bad_checksum:
        if (!no_ack_) {
          out_.write("-");
          break;
        }
        // Without acks nothing can be resent: take the packet as it came, as
        // GDB's own server does.
        handle_packet(event.payload);
        break;
      case ReaderEvent::Kind::oversized:
      case ReaderEvent::Kind::malformed:
        // Came whole, so resending would bring the same again: refuse it.
        if (!no_ack_) out_.write("+");
        if (!running_) send(event.kind == ReaderEvent::Kind::oversized ? "E02" : "E01");
        break;
      case ReaderEvent::Kind::packet:
        handle_packet(event.payload);
        break;
    }
  }
}

void RspSession::handle_packet(std::string_view payload) {
  if (!no_ack_) out_.write("+");
  // In all-stop mode a client waits for the stop reply; anything else it
  // sends meanwhile has no answer to wait for.
  if (running_) return;
  // Extended-remote with no process (detached or killed): `?` says so.
  if ((detached_ || killed_) && payload == "?") {
    send("W00");
    return;
  }
  Dispatch result = dispatcher_.dispatch(payload, last_stop_);
  for (const std::string& packet : result.replies) send(packet);
  switch (result.action) {
    case SessionAction::none:
      break;
    case SessionAction::start_no_ack:
      no_ack_ = true;
      break;
    case SessionAction::resume:
      target_.resume(result.resume_mode);
      running_ = true;
      break;
    case SessionAction::extended:
      extended_ = true;
      break;
    case SessionAction::attach:
      if (killed_) {
        send("E01");  // nothing is left to attach to
        break;
      }
      detached_ = false;
      send_stop(target_.attach());
      break;
    case SessionAction::restart:
      detached_ = false;
      killed_ = false;
      send_stop(target_.restart());
      break;
    case SessionAction::detach:
      if (!extended_) finish(SessionEnd::detached);
      if (!detached_ && !killed_) target_.detach();
      detached_ = !killed_;
      break;
    case SessionAction::kill:
      if (!extended_) finish(SessionEnd::killed);
      if (!killed_) target_.kill();
      killed_ = true;
      detached_ = false;
      break;
  }
}

void RspSession::run_slice() {
  if (!running_) return;
  if (auto stop = target_.run_slice()) {
    running_ = false;
    send_stop(*stop);
  }
}

void RspSession::connection_lost() {
  if (end_ != SessionEnd::none) return;
  finish(killed_ ? SessionEnd::killed : SessionEnd::disconnected);
  if (!killed_ && !detached_) target_.detach();
}

}  // namespace bench::debug
