// Each speed kernel's function called on the bench, FPU granted, with its
// scratch memory in SRAM, against the same source compiled for the host:
// the images `make bench` times compute what they claim (and the bench's
// SRAM, FPU and libgcc paths get them right).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>

#include "support/bench_names.hpp"

extern "C" {
std::uint32_t kernel_crc32(std::uint32_t* scratch);
std::uint32_t kernel_sort(std::uint32_t* scratch);
std::uint32_t kernel_matmul(std::uint32_t* scratch);
std::uint32_t kernel_fir(std::uint32_t* scratch);
std::uint32_t kernel_doubles(std::uint32_t* scratch);
std::uint32_t kernel_copy(std::uint32_t* scratch);
std::uint32_t kernel_switch(std::uint32_t* scratch);
std::uint32_t kernel_remainder(std::uint32_t* scratch);
}

namespace bench {
namespace {

constexpr std::uint32_t kScratch = 0x20001000;  // as the images' main passes it

struct Kernel {
  const char* name;
  std::uint32_t (*on_host)(std::uint32_t*);
};
void PrintTo(const Kernel& kernel, std::ostream* os) { *os << kernel.name; }

class KernelResults : public ::testing::TestWithParam<Kernel> {};

TEST_P(KernelResults, OnTheBenchAsOnTheHost) {
  const Kernel& kernel = GetParam();
  const std::string name = kernel.name;
  Bench bench(board::load_image(std::string(FIXTURE_DIR) + "/bench_kernel_" + name + "_short.elf"));
  bench.scs().set_cpacr(SystemControlSpace::kCpacrFpuFullAccess);
  std::set<std::uint32_t> results;
  for (const std::uint32_t seed : {0U, 7U, 0xDEADBEEFU}) {
    std::array<std::uint32_t, 4096> scratch{};
    scratch[0] = seed;
    const std::uint32_t expected = kernel.on_host(scratch.data());
    ASSERT_TRUE(bench.core().try_write(kScratch, &seed, sizeof seed));
    const std::uint32_t args[] = {kScratch};
    bench.start_call("kernel_" + name, args);
    const RunResult result = bench.run({});
    ASSERT_EQ(result.reason, StopReason::returned) << result.detail;
    EXPECT_EQ(bench.reg(Reg::r0), expected) << name << " with seed " << seed;
    results.insert(expected);
  }
  EXPECT_EQ(results.size(), 3U) << name << ": each seed gives its own result, so none is worked out in advance";
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelResults,
                         ::testing::Values(Kernel{"crc32", kernel_crc32}, Kernel{"sort", kernel_sort},
                                           Kernel{"matmul", kernel_matmul}, Kernel{"fir", kernel_fir},
                                           Kernel{"doubles", kernel_doubles}, Kernel{"copy", kernel_copy},
                                           Kernel{"switch", kernel_switch}, Kernel{"remainder", kernel_remainder}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace bench
