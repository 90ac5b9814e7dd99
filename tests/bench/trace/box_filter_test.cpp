#include "trace/box_filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "trace_test_support.hpp"

namespace bench::test {
namespace {

constexpr std::uint32_t rate_hz = 44'100;

// Sample boundaries worked out in 128 bits, independently of the filter's
// overflow-avoiding split.
Picoseconds boundary(std::uint64_t k) {
  const unsigned __int128 exact = static_cast<unsigned __int128>(k) * ps_per_s / rate_hz;
  return static_cast<Picoseconds>(exact);
}

struct Level {
  Picoseconds at;
  bool high;
};

struct BoxCase {
  std::string name;
  std::vector<Level> levels;
  std::vector<double> expected;  // x for samples 0, 1, 2, ...
};

void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.name; }

std::vector<double> render(const std::vector<Level>& levels, std::size_t samples) {
  BoxFilter box(rate_hz);
  std::vector<double> x;
  for (const Level& level : levels) {
    while (const auto value = box.take(level.at)) {
      x.push_back(*value);
    }
    box.set_level(level.at, level.high);
  }
  while (const auto value = box.take(boundary(samples))) {
    x.push_back(*value);
  }
  return x;
}

class BoxFilterTest : public testing::TestWithParam<BoxCase> {};

TEST_P(BoxFilterTest, SampleIsTheFractionOfItsIntervalSpentHigh) {
  const BoxCase& c = GetParam();
  const std::vector<double> x = render(c.levels, c.expected.size());
  ASSERT_EQ(x.size(), c.expected.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    EXPECT_DOUBLE_EQ(x[k], c.expected[k]) << "sample " << k;
  }
}

// Sample 0 lasts 22675736 ps (even), sample 1 lasts 22675737 ps.
const Picoseconds b1 = boundary(1);
const Picoseconds b2 = boundary(2);
const Picoseconds b3 = boundary(3);
const Picoseconds half0 = b1 / 2;

INSTANTIATE_TEST_SUITE_P(
    Edges, BoxFilterTest,
    testing::Values(BoxCase{"first_half_high", {{0, true}, {half0, false}}, {0.5, 0.0}},
                    BoxCase{"second_half_high", {{half0, true}, {b1, false}}, {0.5, 0.0}},
                    BoxCase{"two_quarters_high",
                            {{0, true}, {half0 / 2, false}, {half0, true}, {half0 + half0 / 2, false}},
                            {0.5, 0.0}},
                    BoxCase{"pulse_across_a_boundary",
                            {{b1 - 1'000, true}, {b1 + 2'000, false}},
                            {1'000.0 / static_cast<double>(b1), 2'000.0 / static_cast<double>(b2 - b1), 0.0}},
                    BoxCase{"whole_samples_high", {{b1, true}, {b3, false}}, {0.0, 1.0, 1.0, 0.0}},
                    BoxCase{"high_to_the_end", {{b2 - 10, true}}, {0.0, 10.0 / static_cast<double>(b2 - b1), 1.0}},
                    BoxCase{"glitch_of_zero_length", {{half0, true}, {half0, false}}, {0.0, 0.0}},
                    BoxCase{"no_edges", {}, {0.0, 0.0, 0.0}}),
    [](const testing::TestParamInfo<BoxCase>& param_info) { return param_info.param.name; });

TEST(BoxFilterBoundaries, MatchWideArithmeticFarIntoARun) {
  BoxFilter box(rate_hz);
  // Up to about 26 hours, where k * 1e12 no longer fits 64 bits.
  for (const std::uint64_t k : {0ull, 1ull, 44'099ull, 44'100ull, 123'456'789ull, 4'123'456'789ull}) {
    EXPECT_EQ(box.sample_start(k), boundary(k)) << "sample " << k;
  }
}

TEST(BoxFilterBoundaries, TakeStopsAtTheFirstUnfinishedSample) {
  BoxFilter box(rate_hz);
  EXPECT_FALSE(box.take(b1 - 1).has_value());
  EXPECT_TRUE(box.take(b1).has_value());
  EXPECT_FALSE(box.take(b1).has_value());
  EXPECT_EQ(box.samples_taken(), 1u);
}

TEST(BoxFilterBoundaries, LevelChangeBeforeTakingIsRefused) {
  BoxFilter box(rate_hz);
  EXPECT_THROW(box.set_level(b2, true), std::logic_error);
  EXPECT_THROW(BoxFilter(0), std::invalid_argument);
}

// The writer's fast path must give exactly the samples of the plain one, for
// edges anywhere: on boundaries, inside samples, far apart and close together.
TEST(BoxFilterBoundaries, SteadyRunsGiveTheSameSamplesAsOneByOne) {
  std::vector<Picoseconds> edges;
  std::uint64_t state = 12345;
  Picoseconds at = 0;
  for (int i = 0; i < 2000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const std::uint64_t choice = state >> 60;
    if (choice < 4)
      at += b1;  // on a boundary
    else if (choice < 8)
      at += (state >> 20) % 50'000'000;  // within a sample or two
    else
      at += (state >> 20) % 400'000'000'000ULL;  // up to 0.4 s later
    edges.push_back(at);
  }
  BoxFilter plain(rate_hz);
  BoxFilter fast(rate_hz);
  std::vector<double> plain_out;
  std::vector<double> fast_out;
  bool level = false;
  for (Picoseconds edge : edges) {
    while (const auto value = plain.take(edge)) plain_out.push_back(*value);
    for (;;) {
      double x = 0;
      for (std::uint64_t n = fast.take_steady(edge, x); n > 0; --n) fast_out.push_back(x);
      if (!fast.take(edge, x)) break;
      fast_out.push_back(x);
    }
    level = !level;
    plain.set_level(edge, level);
    fast.set_level(edge, level);
  }
  ASSERT_EQ(plain_out.size(), fast_out.size());
  EXPECT_GT(plain_out.size(), 1'000'000U);
  EXPECT_EQ(plain_out, fast_out);
  EXPECT_EQ(plain.samples_taken(), fast.samples_taken());
}

TEST(DcBlockerTest, StepDecaysByThePole) {
  DcBlocker dc;
  EXPECT_DOUBLE_EQ(dc.step(1.0), 1.0);
  double y = 0.0;
  for (int n = 1; n <= 1000; ++n) {
    y = dc.step(1.0);
  }
  EXPECT_NEAR(y, std::pow(0.999, 1000), 1e-12);
  // Back to 0: the output undershoots by as much as it had decayed.
  EXPECT_NEAR(dc.step(0.0), std::pow(0.999, 1001) - 1.0, 1e-12);
}

}  // namespace
}  // namespace bench::test
