// The firmware profile: which images get the melody player's, and which
// signal a run sounds, from --sound, the profile, or the first PWM pin.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "support/bench_names.hpp"

namespace bench {
namespace {

TEST(FirmwareProfile, TheMelodyPlayersIsForAnImageWithMelody) {
  const FirmwareProfile& melody = profile_for(board::load_image(FIRMWARE_ELF));
  EXPECT_EQ(&melody, &melody_player_profile());
  EXPECT_TRUE(melody.counts_passes());
  EXPECT_EQ(melody.stall_cycles, Cycles{200'000'000});
  const FirmwareProfile& other = profile_for(board::load_image(FIXTURE_DIR "/fixture_faults.elf"));
  EXPECT_EQ(&other, &generic_profile());
  EXPECT_FALSE(other.counts_passes());
  EXPECT_FALSE(other.stall_cycles.has_value()) << "a firmware that never calls the ROM is not stalled";
}

struct SoundCase {
  const char* name;
  bool declare_pwm_pin;  // pf2, driven by a generator, after a plain pf1
  const FirmwareProfile* profile;
  std::optional<std::string> asked;
  std::optional<std::string> sounded;  // none: nothing to sound
};

TEST(FirmwareProfile, TheSoundIsTheAskedTheProfilesOrTheFirstPwmPin) {
  const FirmwareProfile sounds_pf1{"pf1 player", "", 1, "pf1", nullptr, std::nullopt};
  const SoundCase cases[] = {
      {"asked", true, &melody_player_profile(), "pf1", "pf1"},
      {"the profile's", true, &sounds_pf1, std::nullopt, "pf1"},
      {"the profile's is not declared here", true, &melody_player_profile(), std::nullopt, "pf2"},
      {"the first pwm pin", true, &generic_profile(), std::nullopt, "pf2"},
      {"nothing to sound", false, &generic_profile(), std::nullopt, std::nullopt},
  };
  for (const SoundCase& c : cases) {
    SignalTable signals;
    signals.declare({.name = "pf1", .scope = "tm4c123"});
    if (c.declare_pwm_pin) signals.declare({.name = "pf2", .scope = "tm4c123", .pwm_output = true});
    const std::optional<SignalId> sound = sound_signal(signals, *c.profile, c.asked);
    ASSERT_EQ(sound.has_value(), c.sounded.has_value()) << c.name;
    if (sound) {
      EXPECT_EQ(signals.at(*sound).name, *c.sounded) << c.name;
    }
  }
}

TEST(FirmwareProfile, AnUnknownSoundNamesTheDeclaredSignals) {
  SignalTable signals;
  signals.declare({.name = "pa6", .scope = "tm4c123", .pwm_output = true});
  try {
    sound_signal(signals, generic_profile(), std::string("pf7"));
    FAIL() << "an undeclared signal was accepted";
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(std::string(error.what()), "no signal named 'pf7' (the run has pa6)");
  }
}

// The board declares the product's two signals, the pin first.
TEST(FirmwareProfile, TheBoardDeclaresPa6AndItsGenerator) {
  Bench bench(board::load_image(FIRMWARE_ELF));
  EXPECT_EQ(bench.signals().names(), "pa6, pwm1_gen1_running");
  EXPECT_EQ(sound_signal(bench.signals(), melody_player_profile(), std::nullopt), bench.signals().find("pa6"));
}

}  // namespace
}  // namespace bench
