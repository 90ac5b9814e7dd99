#pragma once
// libpulse, loaded when something is to be played and not before: linked
// into the command, it and what it pulls in (D-Bus, systemd, X11, ...) would
// be loaded and relocated on every start, which costs several milliseconds
// of a run that plays nothing. The headers still give the types and the
// inline helpers (PA_CONTEXT_IS_GOOD, ...).

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/stream.h>

#include <memory>
#include <string>

namespace bench::play {

// The functions of libpulse the stream calls, each typed from its own
// declaration, so that every call through them is checked by the compiler
// as a direct call would be.
struct PulseFunctions {
  decltype(&::pa_context_connect) context_connect = nullptr;
  decltype(&::pa_context_disconnect) context_disconnect = nullptr;
  decltype(&::pa_context_errno) context_errno = nullptr;
  decltype(&::pa_context_get_server) context_get_server = nullptr;
  decltype(&::pa_context_get_state) context_get_state = nullptr;
  decltype(&::pa_context_is_pending) context_is_pending = nullptr;
  decltype(&::pa_context_new) context_new = nullptr;
  decltype(&::pa_context_unref) context_unref = nullptr;
  decltype(&::pa_mainloop_dispatch) mainloop_dispatch = nullptr;
  decltype(&::pa_mainloop_free) mainloop_free = nullptr;
  decltype(&::pa_mainloop_get_api) mainloop_get_api = nullptr;
  decltype(&::pa_mainloop_iterate) mainloop_iterate = nullptr;
  decltype(&::pa_mainloop_new) mainloop_new = nullptr;
  decltype(&::pa_mainloop_poll) mainloop_poll = nullptr;
  decltype(&::pa_mainloop_prepare) mainloop_prepare = nullptr;
  decltype(&::pa_operation_get_state) operation_get_state = nullptr;
  decltype(&::pa_operation_unref) operation_unref = nullptr;
  decltype(&::pa_stream_connect_playback) stream_connect_playback = nullptr;
  decltype(&::pa_stream_cork) stream_cork = nullptr;
  decltype(&::pa_stream_disconnect) stream_disconnect = nullptr;
  decltype(&::pa_stream_drain) stream_drain = nullptr;
  decltype(&::pa_stream_flush) stream_flush = nullptr;
  decltype(&::pa_stream_get_state) stream_get_state = nullptr;
  decltype(&::pa_stream_get_time) stream_get_time = nullptr;
  decltype(&::pa_stream_new) stream_new = nullptr;
  decltype(&::pa_stream_unref) stream_unref = nullptr;
  decltype(&::pa_stream_writable_size) stream_writable_size = nullptr;
  decltype(&::pa_stream_write) stream_write = nullptr;
  decltype(&::pa_strerror) strerror = nullptr;
};

class PulseLibrary {
 public:
  static constexpr const char* default_name = "libpulse.so.0";

  // Loads the library and looks up every function of PulseFunctions; throws
  // SoundServerError with dlerror()'s text if either fails.
  explicit PulseLibrary(std::string name);
  PulseLibrary(const PulseLibrary&) = delete;
  PulseLibrary& operator=(const PulseLibrary&) = delete;
  PulseLibrary(PulseLibrary&&) = delete;
  PulseLibrary& operator=(PulseLibrary&&) = delete;
  ~PulseLibrary() = default;

  const std::string& name() const { return name_; }
  // The loaded functions, valid as long as this object: pulse->stream_write(...).
  const PulseFunctions& functions() const { return functions_; }
  const PulseFunctions* operator->() const { return &functions_; }

 private:
  struct Close {
    void operator()(void* handle) const noexcept;
  };
  // Looks `symbol` up in the loaded library; throws when it is not there.
  void* resolve(const char* symbol) const;
  template <class Function>
  void resolve(Function& function, const char* symbol) const;

  std::string name_;
  std::unique_ptr<void, Close> handle_;
  PulseFunctions functions_;
};

}  // namespace bench::play
