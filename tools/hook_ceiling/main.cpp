// hook_ceiling IMAGE [ROUNDS]: instructions per second of a firmware image
// that ends at a BKPT (the busy-wait fixture), run from reset in one process
//   unicorn          on the bench's core with no hook of ours,
//   block_hook       the same with one empty block hook over all memory,
//   block_rom_hooks  that and an empty code hook over the ROM, the bench's
//                    arrangement of hooks,
//   bench            on the whole bench, every loop iteration executed (as
//                    tm4c-sim --step-loops).
// Each is the best of ROUNDS runs, taken alternately so that load on the
// machine falls on all alike; only the run is timed (not opening the engine
// or loading the image). The instruction count is that of the blocks the core
// enters, found by a counting run first. One line per mode: name, M/s.
// hook_ceiling --count IMAGE: that instruction count alone (the speed
// kernels' figures in tools/bench-vs-qemu.sh).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "board/board.hpp"
#include "board/memory_map.hpp"
#include "core/cycle_model.hpp"
#include "engine/bench.hpp"
#include "loader/elf_image.hpp"

namespace {

using bench::board::Board;
using bench::core::CoreStop;
using bench::core::Reg;
using bench::loader::ElfImage;
namespace memory_map = bench::board::memory_map;

class NoTrace final : public bench::TraceSink {};

enum class Hooks { none, block, block_and_rom };

void empty_hook(void* /*user*/, std::uint32_t /*address*/, std::uint32_t /*size*/) {}

// Entries of each block, by (address, size).
using BlockEntries = std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t>;

void count_entry(void* user, std::uint32_t address, std::uint32_t size) {
  ++(*static_cast<BlockEntries*>(user))[{address, size}];
}

// Runs the image from reset on a bare board until the core stops; returns the seconds the run took.
double run_on_core(const ElfImage& image, Hooks hooks, BlockEntries* entries = nullptr) {
  NoTrace trace;
  Board board(image, trace, std::nullopt);
  bench::core::Emulator& core = board.core();
  if (entries != nullptr) core.add_block_hook(&count_entry, entries);
  if (hooks != Hooks::none) core.add_block_hook(&empty_hook, nullptr);
  if (hooks == Hooks::block_and_rom) {
    core.add_code_hook(&empty_hook, nullptr, memory_map::kRomBase, memory_map::kRomBase + memory_map::kRomSize - 1);
  }
  core.set_reg(Reg::sp, image.read_word(0));
  const auto start = std::chrono::steady_clock::now();
  const CoreStop stop = core.run(image.read_word(4));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (stop.kind != CoreStop::Kind::breakpoint) {
    throw std::runtime_error("the image did not end at a BKPT on the bare core");
  }
  return took.count();
}

// Runs the image from reset on the bench, loops stepped, to its end state.
double run_on_bench(const ElfImage& image) {
  bench::engine::BenchOptions options;
  options.stall_cycles = 1'000'000'000'000;
  options.shortcut_countdown_loops = false;
  bench::engine::Bench bench(image, options);
  bench.start_from_reset();
  const auto start = std::chrono::steady_clock::now();
  const bench::engine::RunResult result = bench.run({.time = 100'000ULL * 1'000'000'000'000ULL});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (result.reason != bench::engine::StopReason::halted) {
    throw std::runtime_error("the image did not end in a halt on the bench: " + result.detail);
  }
  return took.count();
}

std::uint64_t instructions_entered(const ElfImage& image) {
  BlockEntries entries;
  run_on_core(image, Hooks::none, &entries);
  const bench::core::CycleModel model;
  NoTrace trace;
  const Board board(image, trace, std::nullopt);
  std::uint64_t total = 0;
  for (const auto& [block, times] : entries) {
    std::vector<std::uint8_t> bytes(block.second);
    if (!board.core().try_read(block.first, bytes.data(), bytes.size())) continue;
    total += times * model.describe_block(block.first, bytes).instructions.size();
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: hook_ceiling IMAGE [ROUNDS] | hook_ceiling --count IMAGE\n");
    return 2;
  }
  try {
    if (std::string(argv[1]) == "--count") {
      if (argc != 3) throw std::runtime_error("--count takes one image");
      std::printf("instructions %llu\n",
                  static_cast<unsigned long long>(instructions_entered(bench::board::load_image(argv[2]))));
      return 0;
    }
    const ElfImage image = bench::board::load_image(argv[1]);
    const int rounds = argc == 3 ? std::stoi(argv[2]) : 5;
    const std::uint64_t instructions = instructions_entered(image);
    std::vector<std::pair<std::string, double>> best = {
        {"unicorn", 1e300}, {"block_hook", 1e300}, {"block_rom_hooks", 1e300}, {"bench", 1e300}};
    for (int round = 0; round < rounds; ++round) {
      best[0].second = std::min(best[0].second, run_on_core(image, Hooks::none));
      best[1].second = std::min(best[1].second, run_on_core(image, Hooks::block));
      best[2].second = std::min(best[2].second, run_on_core(image, Hooks::block_and_rom));
      best[3].second = std::min(best[3].second, run_on_bench(image));
    }
    std::printf("instructions %llu\n", static_cast<unsigned long long>(instructions));
    for (const auto& [mode, seconds] : best) {
      std::printf("%s %.1f\n", mode.c_str(), static_cast<double>(instructions) / seconds / 1e6);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "hook_ceiling: %s\n", error.what());
    return 1;
  }
  return 0;
}
