#include "play/pulse_stream.hpp"

#include <algorithm>
#include <cstdlib>

namespace bench::play {
namespace {

std::string describe_default_server() {
  if (const char* server = std::getenv("PULSE_SERVER"); server != nullptr && *server != '\0') {
    return std::string(server) + " (from PULSE_SERVER)";
  }
  std::string where = "the default sound server (";
  if (const char* runtime = std::getenv("PULSE_RUNTIME_PATH"); runtime != nullptr && *runtime != '\0') {
    where += std::string("unix:") + runtime + "/native";
  } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0') {
    where += std::string("unix:") + xdg + "/pulse/native";
  } else {
    where += "the user's socket";
  }
  where += ", then the system-wide one; set PULSE_SERVER to choose another)";
  return where;
}

}  // namespace

PulseStream::PulseStream(PulseStreamSettings settings) : settings_(std::move(settings)), pulse_(settings_.library) {
  server_name_ = settings_.server ? *settings_.server : describe_default_server();
  mainloop_.reset(pulse_->mainloop_new());
  if (!mainloop_) throw SoundServerError("cannot play: libpulse could not make its main loop");
  pa_mainloop_api* api = pulse_->mainloop_get_api(mainloop_.get());
  context_.reset(pulse_->context_new(api, settings_.client_name.c_str()));
  if (!context_) throw SoundServerError("cannot play: libpulse could not make a context");

  if (settings_.interrupt_fd >= 0) {
    interrupt_event_ = api->io_new(
        api, settings_.interrupt_fd, PA_IO_EVENT_INPUT,
        [](pa_mainloop_api* a, pa_io_event* event, int, pa_io_event_flags_t, void* self_pointer) {
          auto& self = *static_cast<PulseStream*>(self_pointer);
          // Watched once: the descriptor stays readable until its owner reads it.
          a->io_enable(event, PA_IO_EVENT_NULL);
          if (!self.settings_.on_interrupt || self.settings_.on_interrupt()) {
            // Inside the loop's dispatch: the loop cannot be run from here.
            self.stopped_ = true;
            self.stop_to_send_ = true;
          }
        },
        this);
  }

  // No autospawn: a command that was asked to play must not start a daemon behind the user's back.
  if (pulse_->context_connect(context_.get(), settings_.server ? settings_.server->c_str() : nullptr,
                             PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    fail("cannot connect to");
  }
  for (const Deadline until = deadline();;) {
    const pa_context_state_t state = pulse_->context_get_state(context_.get());
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) fail("cannot connect to");
    if (stopped_) throw SoundServerError("cannot play: interrupted while connecting to " + server_name_);
    if (!iterate(until))
      throw SoundServerError("cannot play: " + server_name_ + " did not answer within " +
                             std::to_string(settings_.answer_within.count()) + " ms");
  }
  if (const char* name = pulse_->context_get_server(context_.get()); name != nullptr && !settings_.server) {
    server_name_ = name;
  }

  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, settings_.rate_hz, 1};
  stream_.reset(pulse_->stream_new(context_.get(), settings_.stream_name.c_str(), &spec, nullptr));
  if (!stream_) fail("cannot make a stream on");
  const auto bytes_per_second = static_cast<std::uint64_t>(settings_.rate_hz) * sizeof(float);
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength =
      static_cast<std::uint32_t>(bytes_per_second * static_cast<std::uint64_t>(settings_.buffer.count()) / 1000);
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = static_cast<std::uint32_t>(-1);
  attributes.fragsize = static_cast<std::uint32_t>(-1);
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                    PA_STREAM_AUTO_TIMING_UPDATE);
  if (pulse_->stream_connect_playback(stream_.get(), nullptr, &attributes, flags, nullptr, nullptr) < 0) {
    fail("cannot open a playback stream on");
  }
  for (const Deadline until = deadline();;) {
    const pa_stream_state_t state = pulse_->stream_get_state(stream_.get());
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) fail("cannot open a playback stream on");
    if (stopped_) throw SoundServerError("cannot play: interrupted while opening a stream on " + server_name_);
    if (!iterate(until))
      throw SoundServerError("cannot play: " + server_name_ + " did not open a stream within " +
                             std::to_string(settings_.answer_within.count()) + " ms");
  }
}

PulseStream::~PulseStream() {
  if (interrupt_event_ != nullptr) pulse_->mainloop_get_api(mainloop_.get())->io_free(interrupt_event_);
  // The stream and the context go before the main loop they live on.
  stream_.reset();
  context_.reset();
}

void PulseStream::fail(const std::string& what) const {
  const int error = context_ ? pulse_->context_errno(context_.get()) : PA_ERR_UNKNOWN;
  throw SoundServerError("cannot play: " + what + " " + server_name_ + ": " + pulse_->strerror(error));
}

void PulseStream::check_alive(const char* what) const {
  if (!PA_CONTEXT_IS_GOOD(pulse_->context_get_state(context_.get())) ||
      !PA_STREAM_IS_GOOD(pulse_->stream_get_state(stream_.get()))) {
    fail(what);
  }
}

bool PulseStream::iterate(Deadline until) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  const int timeout_us = static_cast<int>(std::min<long long>(left.count(), 1'000'000));
  if (pulse_->mainloop_prepare(mainloop_.get(), timeout_us) < 0 || pulse_->mainloop_poll(mainloop_.get()) < 0 ||
      pulse_->mainloop_dispatch(mainloop_.get()) < 0) {
    throw SoundServerError("cannot play: libpulse's main loop failed");
  }
  if (stop_to_send_) send_stop();
  return true;
}

void PulseStream::report_played() {
  if (!settings_.on_played || stopped_) return;
  pa_usec_t played_us = 0;
  if (pulse_->stream_get_time(stream_.get(), &played_us) < 0) return;  // no timing yet
  settings_.on_played(played_us * settings_.rate_hz / 1'000'000);
}

void PulseStream::write(std::span<const float> samples) {
  auto bytes = std::as_bytes(samples);
  Deadline until = deadline();
  while (!bytes.empty() && !stopped_) {
    check_alive("lost the connection to");
    const std::size_t writable = pulse_->stream_writable_size(stream_.get());
    if (writable == static_cast<std::size_t>(-1)) fail("lost the connection to");
    if (writable < sizeof(float)) {
      // The server's buffer is full: wait for it to ask for more, as the speaker plays.
      if (!iterate(until)) throw SoundServerError("cannot play: " + server_name_ + " stopped taking sound");
      report_played();
      continue;
    }
    const std::size_t n = std::min(bytes.size(), writable / sizeof(float) * sizeof(float));
    if (pulse_->stream_write(stream_.get(), bytes.data(), n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      fail("cannot write to");
    }
    bytes = bytes.subspan(n);
    until = deadline();
  }
  // Let the server hear about the data without waiting.
  for (int i = 0; i < 16 && pulse_->mainloop_iterate(mainloop_.get(), 0, nullptr) > 0; ++i) {
  }
  if (stop_to_send_) send_stop();
  report_played();
}

void PulseStream::wait_for(pa_operation* operation, const char* what) {
  if (operation == nullptr) fail(what);
  const std::unique_ptr<pa_operation, void (*)(pa_operation*)> owned(operation, pulse_->operation_unref);
  // Playing out the buffer takes its length; the deadline is on top of that.
  const Deadline until = deadline() + settings_.buffer;
  while (pulse_->operation_get_state(operation) == PA_OPERATION_RUNNING) {
    if (stopped_) return;
    check_alive(what);
    if (!iterate(until))
      throw SoundServerError(std::string("cannot play: ") + what + " " + server_name_ + ": no answer");
    report_played();
  }
}

void PulseStream::drain() {
  if (stopped_) return;
  check_alive("lost the connection to");
  wait_for(pulse_->stream_drain(stream_.get(), nullptr, nullptr), "lost the connection to");
  report_played();
}

void PulseStream::stop() {
  if (stopped_) return;
  stopped_ = true;
  send_stop();
}

void PulseStream::send_stop() {
  stop_to_send_ = false;
  if (!stream_ || pulse_->stream_get_state(stream_.get()) != PA_STREAM_READY) return;
  // Flush drops what the server holds, cork halts the stream: the sound ends now.
  if (pa_operation* flush = pulse_->stream_flush(stream_.get(), nullptr, nullptr)) pulse_->operation_unref(flush);
  if (pa_operation* cork = pulse_->stream_cork(stream_.get(), 1, nullptr, nullptr)) pulse_->operation_unref(cork);
  const Deadline until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (pulse_->context_is_pending(context_.get()) != 0) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (pulse_->mainloop_prepare(mainloop_.get(), static_cast<int>(left.count())) < 0 ||
        pulse_->mainloop_poll(mainloop_.get()) < 0 || pulse_->mainloop_dispatch(mainloop_.get()) < 0) {
      break;
    }
  }
}

}  // namespace bench::play
