// The device's memory map as the code above the board names it
// (board::memory_map, board::peripheral_map); the facts are device/'s.
#pragma once

#include "device/memory_map.hpp"
#include "device/peripheral_map.hpp"

namespace bench::board {
namespace memory_map = device::memory_map;
namespace peripheral_map = device::peripheral_map;
}  // namespace bench::board
