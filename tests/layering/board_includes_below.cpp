// The control: the board includes the layers it wires, which it links.
#include "board/board.hpp"
#include "core/emulator.hpp"
#include "device/memory_map.hpp"
#include "loader/elf_image.hpp"
#include "periph/pa6_pin.hpp"
#include "rom/rom_operations.hpp"
#include "trace/signal_table.hpp"
