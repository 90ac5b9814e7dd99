#include "trace/note_names.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>

namespace bench::test {
namespace {

struct NamedPitch {
  double frequency_hz;
  std::string name;
  int semitones_from_a4;  // of the expected note, to compute its cents independently
};

void PrintTo(const NamedPitch& c, std::ostream* out) { *out << c.frequency_hz << " Hz"; }

class NearestNoteTest : public testing::TestWithParam<NamedPitch> {};

TEST_P(NearestNoteTest, NamesTheNearestEqualTemperedNote) {
  const NamedPitch& c = GetParam();
  const double reference_hz = 440.0 * std::pow(2.0, c.semitones_from_a4 / 12.0);
  const double expected_cents = 1200.0 * std::log2(c.frequency_hz / reference_hz);

  const NearestNote note = nearest_note(c.frequency_hz);
  EXPECT_EQ(note.name, c.name);
  EXPECT_NEAR(note.cents, expected_cents, 1e-6);
  EXPECT_LE(std::abs(note.cents), 50.0);
}

INSTANTIATE_TEST_SUITE_P(
    Pitches, NearestNoteTest,
    testing::Values(NamedPitch{440.0, "A4", 0}, NamedPitch{523.04, "C5", 3}, NamedPitch{523.25, "C5", 3},
                    NamedPitch{987.77, "B5", 14}, NamedPitch{988.14, "B5", 14}, NamedPitch{261.63, "C4", -9},
                    NamedPitch{493.88, "B4", 2},  // the octave number changes between B4 and C5
                    NamedPitch{27.5, "A0", -48}, NamedPitch{16.35, "C0", -57}, NamedPitch{8.176, "C-1", -69},
                    NamedPitch{4.09, "C-2", -81},  // below the lowest octave the tables print
                    NamedPitch{369.99, "F#4", -3}, NamedPitch{466.16, "A#4", 1}, NamedPitch{4186.01, "C8", 39},
                    // Either side of the half-way point between A4 and A#4.
                    NamedPitch{440.0 * 1.028'6, "A4", 0}, NamedPitch{440.0 * 1.030'0, "A#4", 1}));

// The firmware's C5 (10 MHz / 19119 ticks) lies just under C5 = 523.2511 Hz.
TEST(NearestNoteCents, FirmwareC5IsUnderOneCentFlat) {
  const NearestNote note = nearest_note(10e6 / 19119.0);
  EXPECT_EQ(note.name, "C5");
  EXPECT_NEAR(note.cents, 1200.0 * std::log2((10e6 / 19119.0) / 523.251'13), 1e-4);
  EXPECT_LT(note.cents, 0.0);
  EXPECT_GT(note.cents, -1.0);
}

class NearestNoteInvalidTest : public testing::TestWithParam<double> {};

TEST_P(NearestNoteInvalidTest, Throws) { EXPECT_THROW(nearest_note(GetParam()), std::invalid_argument); }

INSTANTIATE_TEST_SUITE_P(Invalid, NearestNoteInvalidTest,
                         testing::Values(0.0, -0.0, -440.0, std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity()));

}  // namespace
}  // namespace bench::test
