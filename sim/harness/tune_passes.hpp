// Passes of a firmware's tune, counted where each begins: at the entry of its
// profile's pass routine (`Melody` for the melody player). A run asked for N
// passes stops when that routine is entered for the N+1st time, i.e. after
// the pause that ends the Nth.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/bench.hpp"
#include "harness/firmware_profile.hpp"

namespace bench::harness {

// Why passes cannot be asked of the image `label` names: one line that names --seconds.
std::string passes_refusal(std::string_view label);

class TunePasses {
 public:
  // Counts on `bench` from now on; with `wanted`, stops the run after that many.
  // Throws std::invalid_argument, naming --seconds, when passes are wanted of
  // an image without the profile's pass routine.
  TunePasses(engine::Bench& bench, std::optional<std::uint32_t> wanted,
             const FirmwareProfile& profile = melody_player_profile());

  // The passes complete when the run ended with `result`: the one in progress is not.
  std::uint32_t completed(const engine::RunResult& result) const;

 private:
  struct Count {
    std::uint32_t entries = 0;
    std::optional<std::uint32_t> wanted;
  };
  std::shared_ptr<Count> count_ = std::make_shared<Count>();
};

}  // namespace bench::harness
