// What the bench knows of a firmware beyond the device: the routine whose
// entries mark the passes of its tune, the silence that separates passes, the
// signal it sounds on, the state its bring-up leaves, and how long it may go
// without calling the ROM before it is taken to have run away. The engine
// knows none of this; the command and the harness take it from here.
//
// An image is run with the melody player's profile when it has that
// profile's pass routine (`Melody`); any other image gets the generic one:
// no passes (it runs for kDefaultRunPs unless told otherwise), no stall
// detection (a firmware that never calls the ROM is not stalled), and the
// first pin a PWM generator drives as its sound.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/bench.hpp"
#include "trace/signal_table.hpp"

namespace bench::harness {

struct FirmwareProfile {
  std::string_view name;
  std::string_view pass_routine;  // entered once at the start of each pass; empty: no passes
  Picoseconds pass_gap_ps;        // a silence at least this long before a tone starts a new pass
  std::string_view sound_signal;  // the signal the WAV and the live player render; empty: see sound_signal()
  void (*bring_up)(engine::Bench& bench);  // the state the image's start-up leaves; null: none known
  // A run that goes this long without a ROM call has run away; none: never.
  std::optional<Cycles> stall_cycles;

  bool counts_passes() const { return !pass_routine.empty(); }
};

// Device time an image without passes runs when no length is given: 10 s.
inline constexpr Picoseconds kDefaultRunPs = 10 * kPsPerSecond;

// The melody player: passes begin at Melody's entry and are a second of
// silence apart; it sounds on PA6; it calls SysCtlDelay every few thousand
// cycles, so 2 * 10^8 cycles without a call (5 s at 40 MHz) is far past any pause.
const FirmwareProfile& melody_player_profile();
// For an image the bench knows nothing of.
const FirmwareProfile& generic_profile();
// The melody player's profile for an image with a `Melody` function, else the generic one.
const FirmwareProfile& profile_for(const loader::ElfImage& image);

// The signal to sound: `asked` (--sound) when given, else the profile's, else
// the first pin a PWM generator drives; none when there is no such pin.
// std::invalid_argument naming the declared signals for an unknown name.
std::optional<SignalId> sound_signal(const SignalTable& signals, const FirmwareProfile& profile,
                                     const std::optional<std::string>& asked);

}  // namespace bench::harness
