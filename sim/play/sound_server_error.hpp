#pragma once

#include <stdexcept>

namespace bench::play {

// Playing failed: libpulse could not be loaded, connecting failed, or the
// server went away. The message is one line that names the library or the
// server at fault.
class SoundServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace bench::play
