#pragma once
// libpulse, loaded when something is to be played and not before: linked
// into the command, it and what it pulls in (D-Bus, systemd, X11, ...) would
// be loaded and relocated on every start, which costs several milliseconds
// of a run that plays nothing. The headers still give the types and the
// inline helpers (PA_CONTEXT_IS_GOOD, ...); each function is called through
// a pointer typed from its own declaration, so every call is checked by the
// compiler exactly as a direct call would be.

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/stream.h>

#include <memory>
#include <string>

namespace bench::play {

class PulseLibrary {
 public:
  static constexpr const char* default_name = "libpulse.so.0";

  // Loads the library and looks up every function below; throws
  // SoundServerError with dlerror()'s text if either fails.
  explicit PulseLibrary(std::string name);
  PulseLibrary(const PulseLibrary&) = delete;
  PulseLibrary& operator=(const PulseLibrary&) = delete;
  PulseLibrary(PulseLibrary&&) = delete;
  PulseLibrary& operator=(PulseLibrary&&) = delete;
  ~PulseLibrary() = default;

  const std::string& name() const { return name_; }

 private:
  struct Close {
    void operator()(void* handle) const noexcept;
  };
  // Looks `symbol` up in the loaded library; throws when it is not there.
  void* resolve(const char* symbol) const;

  // Before the functions: their initialisers look them up in it.
  std::string name_;
  std::unique_ptr<void, Close> handle_;

 public:
  // Written once per function, so the symbol looked up is always the one
  // whose declaration types the pointer.
#define BENCH_PULSE_FUNCTION(suffix) \
  decltype(&::pa_##suffix) const suffix = reinterpret_cast<decltype(&::pa_##suffix)>(resolve("pa_" #suffix))

  BENCH_PULSE_FUNCTION(context_connect);
  BENCH_PULSE_FUNCTION(context_disconnect);
  BENCH_PULSE_FUNCTION(context_errno);
  BENCH_PULSE_FUNCTION(context_get_server);
  BENCH_PULSE_FUNCTION(context_get_state);
  BENCH_PULSE_FUNCTION(context_is_pending);
  BENCH_PULSE_FUNCTION(context_new);
  BENCH_PULSE_FUNCTION(context_unref);
  BENCH_PULSE_FUNCTION(mainloop_dispatch);
  BENCH_PULSE_FUNCTION(mainloop_free);
  BENCH_PULSE_FUNCTION(mainloop_get_api);
  BENCH_PULSE_FUNCTION(mainloop_iterate);
  BENCH_PULSE_FUNCTION(mainloop_new);
  BENCH_PULSE_FUNCTION(mainloop_poll);
  BENCH_PULSE_FUNCTION(mainloop_prepare);
  BENCH_PULSE_FUNCTION(operation_get_state);
  BENCH_PULSE_FUNCTION(operation_unref);
  BENCH_PULSE_FUNCTION(stream_connect_playback);
  BENCH_PULSE_FUNCTION(stream_cork);
  BENCH_PULSE_FUNCTION(stream_disconnect);
  BENCH_PULSE_FUNCTION(stream_drain);
  BENCH_PULSE_FUNCTION(stream_flush);
  BENCH_PULSE_FUNCTION(stream_get_state);
  BENCH_PULSE_FUNCTION(stream_get_time);
  BENCH_PULSE_FUNCTION(stream_new);
  BENCH_PULSE_FUNCTION(stream_unref);
  BENCH_PULSE_FUNCTION(stream_writable_size);
  BENCH_PULSE_FUNCTION(stream_write);
  BENCH_PULSE_FUNCTION(strerror);

#undef BENCH_PULSE_FUNCTION
};

}  // namespace bench::play
