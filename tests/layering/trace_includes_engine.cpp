// The writers know nothing of the run loop. This include must not compile.
#include "trace/vcd_writer.hpp"
#include "engine/trace_bus.hpp"
