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

PulseLibrary::PulseLibrary(std::string name) : name_(std::move(name)), handle_(open_library(name_)) {}

void* PulseLibrary::resolve(const char* symbol) const {
  dlerror();  // a null symbol is not an error in itself: only dlerror() tells
  void* address = dlsym(handle_.get(), symbol);
  if (address == nullptr) {
    throw SoundServerError(fmt::format("cannot play: {} lacks {}: {}", name_, symbol, last_dl_error()));
  }
  return address;
}

}  // namespace bench::play
