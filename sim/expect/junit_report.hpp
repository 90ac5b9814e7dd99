// The comparison of a run with its tune as JUnit XML, the report format CI
// systems read: one test case for each tone of the comparison (expected,
// missing or extra) and one for the number of passes, each failing with the
// comparison's own words for what is wrong.
#pragma once

#include <string>
#include <string_view>

#include "expect/tune_comparison.hpp"
#include "expect/tune_expectation.hpp"

namespace bench::expect {

// `image` names the run's image in the suite's name.
std::string format_junit(const TuneExpectation& tune, const TuneComparison& comparison, std::string_view image);

}  // namespace bench::expect
