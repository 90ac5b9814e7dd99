// The table of declared signals: ids in declaration order, names found again,
// the declarations it refuses, and the first pin a PWM generator drives.
#include "trace/signal_table.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "trace_test_support.hpp"

namespace bench::test {
namespace {

TEST(SignalTable, IdsFollowTheOrderOfDeclaration) {
  SignalTable signals;
  EXPECT_EQ(signals.declare({.name = "pa6", .scope = "tm4c123"}), 0U);
  EXPECT_EQ(signals.declare({.name = "pf1", .scope = "tm4c123"}), 1U);
  EXPECT_EQ(signals.find("pf1"), SignalId{1});
  EXPECT_FALSE(signals.find("pf2").has_value());
  EXPECT_EQ(signals.names(), "pa6, pf1");
}

struct Refused {
  const char* why;
  SignalDecl decl;
};

TEST(SignalTable, RefusesANamelessRepeatedOrImpossiblyWideSignal) {
  const Refused cases[] = {
      {"no name", {.name = "", .scope = "tm4c123"}},
      {"declared twice", {.name = "pa6", .scope = "other"}},
      {"no bits", {.name = "none", .width = 0, .scope = "tm4c123"}},
      {"wider than a level", {.name = "wide", .width = 33, .scope = "tm4c123"}},
  };
  for (const Refused& c : cases) {
    SignalTable signals = melody_signals();
    EXPECT_THROW(signals.declare(c.decl), std::invalid_argument) << c.why;
    EXPECT_EQ(signals.size(), 2U) << c.why << ": nothing was added";
  }
}

TEST(SignalTable, TheFirstPwmPinIsAPinAndNotALine) {
  SignalTable signals;
  signals.declare({.name = "running", .scope = "s", .kind = SignalKind::line, .pwm_output = true});
  EXPECT_FALSE(signals.first_pwm_pin().has_value()) << "a line is not a pin to listen to";
  signals.declare({.name = "pf1", .scope = "s"});
  EXPECT_FALSE(signals.first_pwm_pin().has_value()) << "a pin no generator drives";
  signals.declare({.name = "pf2", .scope = "s", .pwm_output = true});
  EXPECT_EQ(signals.first_pwm_pin(), SignalId{2});
  EXPECT_EQ(melody_signals().first_pwm_pin(), kPa6);
}

}  // namespace
}  // namespace bench::test
