// libpulse as the stream loads it: a library that is not there, and one that
// is there but is not libpulse, each end in one line naming the library with
// the loader's own reason; the installed one is usable through the table.
#include "play/pulse_library.hpp"

#include <gtest/gtest.h>

#include <string>

#include "play/pulse_stream.hpp"

namespace bench::play {
namespace {

// What opening a stream with `library` throws; empty if nothing is thrown.
std::string stream_error(const std::string& library) {
  PulseStreamSettings settings;
  settings.library = library;
  settings.server = "unix:/nonexistent/pulse/native";  // never reached: loading comes first
  try {
    PulseStream stream(settings);
  } catch (const SoundServerError& error) {
    return error.what();
  }
  return {};
}

TEST(PulseLibraryTest, AStreamWithoutTheLibraryFailsWithOneLineNamingItAndTheLoadersReason) {
  const std::string error = stream_error("libpulse-not-installed.so.0");
  EXPECT_EQ(error.rfind("cannot play: cannot load libpulse-not-installed.so.0 (PulseAudio's client library): ", 0), 0U)
      << error;
  EXPECT_NE(error.find("libpulse-not-installed.so.0: cannot open shared object file"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

TEST(PulseLibraryTest, ALibraryLackingAFunctionFailsWithOneLineNamingTheFunction) {
  // Present on every system, and without a single pa_ function.
  const std::string error = stream_error("libm.so.6");
  EXPECT_EQ(error.rfind("cannot play: libm.so.6 lacks pa_context_connect: ", 0), 0U) << error;
  EXPECT_NE(error.find("undefined symbol: pa_context_connect"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

TEST(PulseLibraryTest, TheInstalledLibraryAnswersThroughTheTable) {
  const PulseLibrary pulse(PulseLibrary::default_name);
  EXPECT_EQ(pulse.name(), "libpulse.so.0");
  // A call that needs no server, through a looked-up pointer.
  EXPECT_STREQ(pulse->strerror(PA_ERR_CONNECTIONREFUSED), "Connection refused");
}

}  // namespace
}  // namespace bench::play
