#include "play/pulse_library.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <utility>

#include "play/sound_server_error.hpp"

namespace bench::play {
namespace {

// dlerror()'s text for the call that just failed; it is never empty then,
// but a null must not reach a std::string.
std::string last_dl_error() {
  const char* error = dlerror();
  return error != nullptr ? error : "unknown error";
}

void* open_library(const std::string& name) {
  // RTLD_NOW: a library missing something fails here, with its name, rather
  // than on some later call. RTLD_LOCAL: its symbols stay out of the
  // command's namespace.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    throw SoundServerError(
        fmt::format("cannot play: cannot load {} (PulseAudio's client library): {}", name, last_dl_error()));
  }
  return handle;
}

}  // namespace

void PulseLibrary::Close::operator()(void* handle) const noexcept { dlclose(handle); }

PulseLibrary::PulseLibrary(std::string name) : name_(std::move(name)), handle_(open_library(name_)) {
  // Each pointer is looked up by the name of the function whose declaration
  // types it, so that the two cannot disagree; only the preprocessor can
  // make the one name from the other.
  // NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a symbol's name made from its field's
#define BENCH_PULSE_RESOLVE(field) resolve(functions_.field, "pa_" #field)
  BENCH_PULSE_RESOLVE(context_connect);
  BENCH_PULSE_RESOLVE(context_disconnect);
  BENCH_PULSE_RESOLVE(context_errno);
  BENCH_PULSE_RESOLVE(context_get_server);
  BENCH_PULSE_RESOLVE(context_get_state);
  BENCH_PULSE_RESOLVE(context_is_pending);
  BENCH_PULSE_RESOLVE(context_new);
  BENCH_PULSE_RESOLVE(context_unref);
  BENCH_PULSE_RESOLVE(mainloop_dispatch);
  BENCH_PULSE_RESOLVE(mainloop_free);
  BENCH_PULSE_RESOLVE(mainloop_get_api);
  BENCH_PULSE_RESOLVE(mainloop_iterate);
  BENCH_PULSE_RESOLVE(mainloop_new);
  BENCH_PULSE_RESOLVE(mainloop_poll);
  BENCH_PULSE_RESOLVE(mainloop_prepare);
  BENCH_PULSE_RESOLVE(operation_get_state);
  BENCH_PULSE_RESOLVE(operation_unref);
  BENCH_PULSE_RESOLVE(stream_connect_playback);
  BENCH_PULSE_RESOLVE(stream_cork);
  BENCH_PULSE_RESOLVE(stream_disconnect);
  BENCH_PULSE_RESOLVE(stream_drain);
  BENCH_PULSE_RESOLVE(stream_flush);
  BENCH_PULSE_RESOLVE(stream_get_state);
  BENCH_PULSE_RESOLVE(stream_get_time);
  BENCH_PULSE_RESOLVE(stream_new);
  BENCH_PULSE_RESOLVE(stream_unref);
  BENCH_PULSE_RESOLVE(stream_writable_size);
  BENCH_PULSE_RESOLVE(stream_write);
  BENCH_PULSE_RESOLVE(strerror);
#undef BENCH_PULSE_RESOLVE
}

template <class Function>
void PulseLibrary::resolve(Function& function, const char* symbol) const {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's address seen as the function it is
  function = reinterpret_cast<Function>(resolve(symbol));
}

void* PulseLibrary::resolve(const char* symbol) const {
  dlerror();  // a null symbol is not an error in itself: only dlerror() tells
  void* address = dlsym(handle_.get(), symbol);
  if (address == nullptr) {
    throw SoundServerError(fmt::format("cannot play: {} lacks {}: {}", name_, symbol, last_dl_error()));
  }
  return address;
}

}  // namespace bench::play
