#include "harness/firmware_profile.hpp"

#include <stdexcept>

#include "harness/brought_up.hpp"

namespace bench::harness {

const FirmwareProfile& melody_player_profile() {
  static constexpr FirmwareProfile kMelodyPlayer{
      "melody player", "Melody", kPsPerSecond, "pa6", &preset_brought_up, Cycles{200'000'000}};
  return kMelodyPlayer;
}

const FirmwareProfile& generic_profile() {
  static constexpr FirmwareProfile kGeneric{"generic", "", kPsPerSecond, "", nullptr, std::nullopt};
  return kGeneric;
}

const FirmwareProfile& profile_for(const loader::ElfImage& image) {
  const FirmwareProfile& melody = melody_player_profile();
  const auto routine = image.find_symbol(melody.pass_routine);
  return routine && routine->is_function ? melody : generic_profile();
}

std::optional<SignalId> sound_signal(const SignalTable& signals, const FirmwareProfile& profile,
                                     const std::optional<std::string>& asked) {
  if (asked) {
    if (const auto found = signals.find(*asked)) return found;
    throw std::invalid_argument("no signal named '" + *asked + "' (the run has " + signals.names() + ")");
  }
  if (!profile.sound_signal.empty()) {
    if (const auto found = signals.find(profile.sound_signal)) return found;
  }
  return signals.first_pwm_pin();
}

}  // namespace bench::harness
