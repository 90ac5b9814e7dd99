#include "periph/pwm_module.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace bench {
namespace {

struct OutputStep {
  std::uint32_t bits;
  bool enable;
};

struct OutputCase {
  std::string name;
  std::vector<OutputStep> steps;
  bool output2_enabled;
  std::uint32_t enabled_outputs;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class PwmModuleOutputs : public ::testing::TestWithParam<OutputCase> {};

TEST_P(PwmModuleOutputs, EnableBitsFollowTheMasks) {
  PwmModule pwm;
  EXPECT_FALSE(pwm.output2_enabled());
  for (const OutputStep& step : GetParam().steps) {
    pwm.output_state(step.bits, step.enable);
  }
  EXPECT_EQ(pwm.output2_enabled(), GetParam().output2_enabled);
  EXPECT_EQ(pwm.enabled_outputs(), GetParam().enabled_outputs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PwmModuleOutputs,
    ::testing::Values(OutputCase{"enable_output_2", {{PWM_OUT_2_BIT, true}}, true, 0x04},
                      OutputCase{"enable_output_0_only", {{0x1, true}}, false, 0x01},
                      OutputCase{"enable_all", {{0xFF, true}}, true, 0xFF},
                      OutputCase{"enable_then_disable", {{PWM_OUT_2_BIT, true}, {PWM_OUT_2_BIT, false}}, false, 0},
                      OutputCase{"disable_another_output", {{0xFF, true}, {0x1, false}}, true, 0xFE},
                      OutputCase{"disable_when_never_enabled", {{PWM_OUT_2_BIT, false}}, false, 0},
                      OutputCase{"bits_beyond_the_module", {{0x104, true}}, true, 0x04}),
    [](const ::testing::TestParamInfo<OutputCase>& case_info) { return case_info.param.name; });

TEST(PwmModule, Generator1IsOneObjectSeenThroughBothAccessors) {
  PwmModule pwm;
  pwm.generator1().set_period(19119);
  pwm.generator1().start(10, 4);
  const PwmModule& view = pwm;
  EXPECT_EQ(&view.generator1(), &pwm.generator1());
  EXPECT_TRUE(view.generator1().running());
  EXPECT_EQ(view.generator1().period(), 19119u);
}

}  // namespace
}  // namespace bench
