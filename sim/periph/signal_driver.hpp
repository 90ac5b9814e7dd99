// What a model drives its outputs through: a declared signal (see
// trace/signal_table.hpp) taking a level at a cycle. The board hands each model
// the ids of the signals it drives and turns the cycles into device time.
#pragma once

#include <cstdint>

#include "periph/device_time.hpp"

namespace bench {

// The same alias as trace/signal_table.hpp's; an identical redeclaration is
// legal, so the models need no trace header.
using SignalId = std::uint16_t;

class SignalDriver {
 public:
  virtual ~SignalDriver() = default;
  // Signals are driven in time order.
  virtual void drive(SignalId signal, Cycles at, std::uint32_t level) = 0;

 protected:
  // Copied and moved only as a part of the driver that implements it.
  SignalDriver() = default;
  SignalDriver(const SignalDriver&) = default;
  SignalDriver& operator=(const SignalDriver&) = default;
  SignalDriver(SignalDriver&&) = default;
  SignalDriver& operator=(SignalDriver&&) = default;
};

}  // namespace bench
