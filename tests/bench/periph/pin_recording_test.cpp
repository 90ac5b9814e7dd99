// The wave checker itself: it must read a known wave exactly and refuse
// every way a wave can be irregular, or the pin tests built on it prove little.
#include "pin_recording.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace bench::test {
namespace {

// Rises every 10 cycles from cycle 5, high for 3: three complete periods and
// the rise of a fourth.
std::vector<PinEvent> known_wave() {
  return {pa6_event(5, true),  pa6_event(8, false),  pa6_event(15, true), pa6_event(18, false),
          pa6_event(25, true), pa6_event(28, false), pa6_event(35, true)};
}

TEST(MeasureRegularWave, ReadsAKnownWave) {
  const std::optional<WaveShape> shape = measure_regular_wave(known_wave());
  ASSERT_TRUE(shape.has_value());
  EXPECT_EQ(shape->period_cycles, 10u);
  EXPECT_EQ(shape->high_cycles, 3u);
  EXPECT_EQ(shape->periods, 3u);
}

TEST(MeasureRegularWave, ATrailingFallIsNotAPeriod) {
  std::vector<PinEvent> edges = known_wave();
  edges.push_back(pa6_event(38, false));
  const std::optional<WaveShape> shape = measure_regular_wave(edges);
  ASSERT_TRUE(shape.has_value());
  EXPECT_EQ(shape->periods, 3u);
  edges.back().at = 39;  // the last high part too long
  EXPECT_FALSE(measure_regular_wave(edges).has_value());
}

struct Corruption {
  std::string name;
  std::vector<PinEvent> edges;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Corruption& c, std::ostream* os) { *os << c.name; }

class MeasureRegularWaveRefuses : public ::testing::TestWithParam<Corruption> {};

TEST_P(MeasureRegularWaveRefuses, AnIrregularWave) { EXPECT_FALSE(measure_regular_wave(GetParam().edges).has_value()); }

std::vector<Corruption> corruptions() {
  std::vector<Corruption> table;
  auto with = [&](std::string name, auto change) {
    std::vector<PinEvent> edges = known_wave();
    change(edges);
    table.push_back({std::move(name), std::move(edges)});
  };
  with("shifted_fall", [](std::vector<PinEvent>& e) { e[3].at = 19; });
  with("shifted_rise", [](std::vector<PinEvent>& e) { e[4].at = 26; });
  with("starts_with_fall", [](std::vector<PinEvent>& e) { e.erase(e.begin()); });
  with("two_rises_in_a_row", [](std::vector<PinEvent>& e) { e[1].value = true; });
  with("out_of_order", [](std::vector<PinEvent>& e) { e[2].at = 7; });
  with("generator_event_mixed_in", [](std::vector<PinEvent>& e) { e[2].source = PinEvent::Source::generator; });
  with("no_complete_period", [](std::vector<PinEvent>& e) { e.resize(2); });
  return table;
}

INSTANTIATE_TEST_SUITE_P(Table, MeasureRegularWaveRefuses, ::testing::ValuesIn(corruptions()),
                         [](const ::testing::TestParamInfo<Corruption>& case_info) { return case_info.param.name; });

}  // namespace
}  // namespace bench::test
