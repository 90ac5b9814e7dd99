#include "trace/text_format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>

namespace bench::test {
namespace {

struct TimeCase {
  Picoseconds value;
  Picoseconds unit_ps;
  int decimals;
  std::string text;
};

void PrintTo(const TimeCase& c, std::ostream* out) { *out << c.value << " ps"; }

class AppendTimeTest : public testing::TestWithParam<TimeCase> {};

TEST_P(AppendTimeTest, RoundsHalfUpInIntegers) {
  std::string out = "t=";
  append_time(out, GetParam().value, GetParam().unit_ps, GetParam().decimals);
  EXPECT_EQ(out, "t=" + GetParam().text);
}

constexpr Picoseconds s = 1'000'000'000'000;
constexpr Picoseconds ms = 1'000'000'000;

INSTANTIATE_TEST_SUITE_P(Times, AppendTimeTest,
                         testing::Values(TimeCase{0, s, 6, "0.000000"}, TimeCase{499'999, s, 6, "0.000000"},
                                         TimeCase{500'000, s, 6, "0.000001"},
                                         TimeCase{3'000'012'345'678, s, 6, "3.000012"},
                                         TimeCase{1'499'999'999'999, s, 6, "1.500000"},
                                         TimeCase{300 * ms, ms, 3, "300.000"}, TimeCase{30'000'000, ms, 3, "0.030"},
                                         TimeCase{1'234'567, ms, 3, "0.001"}, TimeCase{7 * s, s, 0, "7"},
                                         TimeCase{std::numeric_limits<Picoseconds>::max(), s, 6, "18446744.073710"}));

TEST(AppendTimeTest, RejectsAUnitThatTheDecimalsDoNotDivide) {
  std::string out;
  EXPECT_THROW(append_time(out, 1, 1'000, 6), std::logic_error);
}

struct SignedCase {
  double value;
  std::string text;
};

void PrintTo(const SignedCase& c, std::ostream* out) { *out << c.value; }

class AppendSignedFixedTest : public testing::TestWithParam<SignedCase> {};

TEST_P(AppendSignedFixedTest, AlwaysCarriesASign) {
  std::string out;
  append_signed_fixed(out, GetParam().value, 2);
  EXPECT_EQ(out, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, AppendSignedFixedTest,
                         testing::Values(SignedCase{3.214, "+3.21"}, SignedCase{-3.216, "-3.22"},
                                         SignedCase{0.0, "+0.00"}, SignedCase{-0.0, "+0.00"},
                                         SignedCase{-0.004, "+0.00"}, SignedCase{-49.999, "-50.00"},
                                         SignedCase{50.0, "+50.00"}));

TEST(AppendFixedTest, WritesFixedNotationWithAPoint) {
  std::string out;
  append_fixed(out, 523.0396, 3);
  out += '|';
  append_fixed(out, 1e20, 1);
  EXPECT_EQ(out, "523.040|100000000000000000000.0");
}

TEST(AppendPaddedTest, RightAlignsAndNeverTruncates) {
  std::string out;
  append_padded(out, "ab", 5);
  append_padded(out, "long text", 3);
  EXPECT_EQ(out, "   ablong text");
}

// The one plural of the outputs' summaries: only exactly one takes the singular.
TEST(Plural, OnlyOneIsSingular) {
  EXPECT_EQ(plural(0, "tone", "tones"), "0 tones");
  EXPECT_EQ(plural(1, "pass", "passes"), "1 pass");
  EXPECT_EQ(plural(2, "pass", "passes"), "2 passes");
  EXPECT_EQ(plural(18446744073709551615ULL, "warning", "warnings"), "18446744073709551615 warnings");
}

}  // namespace
}  // namespace bench::test
