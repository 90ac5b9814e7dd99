#include "support/bench_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bench {
namespace {

// A warning on every one of a long run's calls: the first ones are kept word
// for word, the rest only counted.
TEST(RecordingSink, KeepsTheFirstWarningsAndCountsEveryOne) {
  RecordingSink sink;
  constexpr std::uint64_t kWarnings = 100'000;
  for (std::uint64_t i = 0; i < kWarnings; ++i) sink.on_warning(i, "warning " + std::to_string(i));
  EXPECT_EQ(sink.warning_count, kWarnings);
  ASSERT_EQ(sink.warnings.size(), RecordingSink::kKeptWarnings);
  EXPECT_EQ(sink.warnings.front(), "warning 0");
  EXPECT_EQ(sink.warnings.back(), "warning " + std::to_string(RecordingSink::kKeptWarnings - 1));
}

}  // namespace
}  // namespace bench
