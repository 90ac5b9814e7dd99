// The id that every output of one run carries (the JSON's run record, the
// VCD's header, the page's summary; the WAV, which cannot carry it without
// hurting its readers, is tied to the run by its length), so that a set of
// files can be checked to be one run's: compare the ids.
//
// It is derived from what decides the outputs, never from the clock or the
// process, so outputs stay byte-identical from run to run: the bench's
// version, the image (its path as named, which the outputs show, and its
// bytes), the length of the run, the clock rate forced, the pends, the stall
// limit, the start (reset or entry point) and the signal sounded when it is
// not the firmware's own. What leaves each output as it
// is (--quiet, --step-loops, --expect beyond the passes it sets, and which
// other outputs are written beside it) does not enter it. Two runs of the
// same inputs thus share an id, as they share their bytes, except where the
// run depends on more than its inputs: one ended by Ctrl-C, a sound server
// lost or a debugger session.
//
// 16 hex digits of a 64-bit FNV-1a hash, written here (a few lines) rather
// than taken from a cryptographic library: it tells sets of files apart, it
// does not authenticate them.
#pragma once

#include <optional>
#include <string>

#include "cli/run_request.hpp"

namespace bench::cli {

// What the firmware's profile settled that the request left open: the stall
// limit in force (none: no stall detection), and the signal sounded when it is
// not the profile's own (none: the profile's).
struct SettledByProfile {
  std::optional<Cycles> stall_cycles;
  std::optional<std::string> other_sound;
};

// Reads the image file again; throws std::runtime_error naming it if it cannot.
std::string run_id(const RunRequest& request, const RunLength& length, const SettledByProfile& settled);

}  // namespace bench::cli
