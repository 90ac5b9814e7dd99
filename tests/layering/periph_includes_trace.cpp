// The models drive signals by id and know no writer. This include must not compile.
#include "periph/pa6_pin.hpp"
#include "trace/signal_table.hpp"
