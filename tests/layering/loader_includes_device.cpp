// The loader is given its flash region; the device's map is not its to read.
// This include must not compile.
#include "loader/elf_image.hpp"
#include "device/memory_map.hpp"
