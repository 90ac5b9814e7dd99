#include "harness/tune_passes.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace bench::harness {

std::string passes_refusal(std::string_view label) {
  return fmt::format("{}: has no {} routine, so passes of the tune cannot be counted; give the run's length with "
                     "--seconds",
                     label, melody_player_profile().pass_routine);
}

TunePasses::TunePasses(engine::Bench& bench, std::optional<std::uint32_t> wanted, const FirmwareProfile& profile) {
  count_->wanted = wanted;
  const auto routine =
      profile.counts_passes() ? bench.image().find_symbol(profile.pass_routine) : std::nullopt;
  if (!routine || !routine->is_function) {
    if (wanted) throw std::invalid_argument(passes_refusal(bench.image().label()));
    return;
  }
  bench.watch(routine->value, [count = count_]() -> std::optional<engine::WatchStop> {
    if (count->wanted && count->entries >= *count->wanted) {
      return engine::WatchStop{"passes", fmt::format("{} pass(es) of the tune completed", *count->wanted)};
    }
    ++count->entries;
    return std::nullopt;
  });
}

std::uint32_t TunePasses::completed(const engine::RunResult& result) const {
  if (result.word == "passes") return count_->entries;
  return count_->entries == 0 ? 0 : count_->entries - 1;
}

}  // namespace bench::harness
