// The core knows nothing of the board: its exception entry is handed a stack
// predicate instead of reading the memory map. This include must not compile.
#include "core/emulator.hpp"
#include "board/board.hpp"
