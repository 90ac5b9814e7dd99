#include "harness/coverage_output.hpp"

#include <unistd.h>

#include <filesystem>
#include <string>

namespace bench::harness {

void write_coverage(const engine::Bench& bench) {
  const auto dir = engine::coverage_directory_from_environment();
  if (!dir) return;
  const std::string file =
      std::filesystem::path(bench.image().label()).stem().string() + "-" + std::to_string(::getpid()) + ".ranges";
  bench.execution().append_ranges_to(*dir / file);
}

}  // namespace bench::harness
