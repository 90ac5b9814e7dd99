// The device's memory map as the code above the board names it
// (board::memory_map); the facts are device/memory_map.hpp's.
#pragma once

#include "device/memory_map.hpp"

namespace bench::board {
namespace memory_map = device::memory_map;
}  // namespace bench::board
