#pragma once
// A mono float playback stream on a PulseAudio server (PipeWire serves the
// same protocol) through libpulse's own main loop, run here in the caller's
// thread: every wait is a poll that also watches an interrupt descriptor and
// has a deadline, so nothing here can hang. Writes block while the server's
// buffer is full, which paces the caller by the server's clock and keeps
// what is buffered bounded. libpulse itself is loaded by the first stream
// made (see PulseLibrary).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "play/pulse_library.hpp"
#include "play/sound_server_error.hpp"

namespace bench::play {

struct PulseStreamSettings {
  std::uint32_t rate_hz = 44'100;
  std::chrono::milliseconds buffer{200};  // what the server holds ahead of the speaker
  std::string client_name = "tm4c-sim";
  std::string stream_name = "PA6";
  std::optional<std::string> server;  // none: libpulse's default (PULSE_SERVER, then the user's socket)
  std::chrono::milliseconds answer_within{5000};
  // Watched during every wait; when it becomes readable `on_interrupt` is
  // called, and if it returns true the stream stops at once.
  int interrupt_fd = -1;
  std::function<bool()> on_interrupt;
  // Called as playback moves on, with the frames the listener has heard.
  std::function<void(std::uint64_t frames_played)> on_played;
  // What dlopen() is given; a test names one that is not there.
  std::string library = PulseLibrary::default_name;
};

class PulseStream {
 public:
  // Connects and opens the stream; throws SoundServerError.
  explicit PulseStream(PulseStreamSettings settings);
  ~PulseStream();
  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;
  PulseStream(PulseStream&&) = delete;
  PulseStream& operator=(PulseStream&&) = delete;

  // Blocks until every sample is with the server; returns at once, dropping
  // them, once the stream is stopped. Throws SoundServerError.
  void write(std::span<const float> samples);
  // Blocks until everything written has been played (or the stream stops).
  void drain();
  // Drops what the server still holds, so the sound ends now; later writes are dropped.
  void stop();
  bool stopped() const { return stopped_; }

  // What the server names itself, for messages.
  const std::string& server_name() const { return server_name_; }

 private:
  // The deleters call through the stream's library, which outlives them.
  struct MainloopFree {
    const PulseFunctions* pulse;
    void operator()(pa_mainloop* m) const noexcept { pulse->mainloop_free(m); }
  };
  struct ContextUnref {
    const PulseFunctions* pulse;
    void operator()(pa_context* c) const noexcept {
      pulse->context_disconnect(c);
      pulse->context_unref(c);
    }
  };
  struct StreamUnref {
    const PulseFunctions* pulse;
    void operator()(pa_stream* s) const noexcept {
      pulse->stream_disconnect(s);
      pulse->stream_unref(s);
    }
  };
  struct IoEventFree;

  using Deadline = std::chrono::steady_clock::time_point;
  Deadline deadline() const { return std::chrono::steady_clock::now() + settings_.answer_within; }
  // One poll of the main loop, for at most until `until`; false when that passed.
  bool iterate(Deadline until);
  // Runs the loop until the operation is done (or stopped); throws on a lost server.
  void wait_for(pa_operation* operation, const char* what);
  void check_alive(const char* what) const;
  void report_played();
  // Sends the flush and cork that silence the stream (outside the loop's dispatch).
  void send_stop();
  [[noreturn]] void fail(const std::string& what) const;

  PulseStreamSettings settings_;
  // Loaded for this stream and unloaded after it: declared before every
  // libpulse object, so that it goes last.
  const PulseLibrary pulse_;
  std::string server_name_;
  std::unique_ptr<pa_mainloop, MainloopFree> mainloop_{nullptr, MainloopFree{&pulse_.functions()}};
  std::unique_ptr<pa_context, ContextUnref> context_{nullptr, ContextUnref{&pulse_.functions()}};
  std::unique_ptr<pa_stream, StreamUnref> stream_{nullptr, StreamUnref{&pulse_.functions()}};
  pa_io_event* interrupt_event_ = nullptr;
  bool stopped_ = false;
  bool stop_to_send_ = false;
};

}  // namespace bench::play
