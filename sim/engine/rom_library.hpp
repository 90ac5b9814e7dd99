// The stand-in for the driver library in the device's ROM.
//
// The ROM region holds the API table, one function table per peripheral
// family, and for every slot of every table a stub of real code (`bx lr`).
// The firmware finds an operation the way it does on the device: API-table
// entry, then slot, then a call. The bench catches execution of the stub,
// runs the host model of that slot's operation with the registers as
// arguments, sets r0 for a result, and lets the stub return; the program
// counter is never written from a hook.
//
// A call through a slot that has no model stops the run with an error that
// names the table and slot. An operation on a module whose clock has not been
// enabled is a bus fault on the device, and is reported as one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "periph/device_clock.hpp"
#include "periph/gpio_port.hpp"
#include "periph/pa6_pin.hpp"
#include "periph/pwm_module.hpp"
#include "periph/sysctl_model.hpp"

namespace bench {

enum class RomTable : std::uint8_t { gpio, pwm, sysctl };

std::string_view rom_table_name(RomTable table);

struct RomOperation {
  RomTable table;
  std::uint32_t slot;
  std::string_view name;
  unsigned arg_count;
  bool returns_value;
};

// Where everything lies in the ROM region.
namespace rom_layout {
inline constexpr std::uint32_t kGpioTableEntry = 0x01000020;
inline constexpr std::uint32_t kPwmTableEntry = 0x01000030;
inline constexpr std::uint32_t kSysCtlTableEntry = 0x01000044;
inline constexpr std::uint32_t kSlotsPerTable = 64;
inline constexpr std::uint32_t kFunctionTables = 0x01000400;  // table t at + t * 0x100
inline constexpr std::uint32_t kStubs = 0x01001000;           // slot s of table t at + t * 0x100 + s * 4
inline constexpr std::uint32_t kStubsEnd = kStubs + 3 * 0x100;
// Where a routine called directly by the bench returns to.
inline constexpr std::uint32_t kReturnTrap = 0x01002000;

std::uint32_t table_entry(RomTable table);
std::uint32_t function_table(RomTable table);
std::uint32_t stub(RomTable table, std::uint32_t slot);
struct StubSlot {
  RomTable table;
  std::uint32_t slot;
};
std::optional<StubSlot> stub_slot(std::uint32_t address);
// The bytes of the whole ROM region, from its base.
std::vector<std::uint8_t> contents(std::uint32_t region_size);
}  // namespace rom_layout

const RomOperation* find_rom_operation(RomTable table, std::uint32_t slot);

struct RomOutcome {
  enum class Kind { ok, bus_fault, unsupported };
  Kind kind = Kind::ok;
  std::optional<std::uint32_t> result;
  Cycles charge_cycles = 0;  // device time the operation takes
  std::string message;       // for a fault or an unsupported request
  std::optional<std::string> warning;
};

// The device models the ROM operations act on.
struct DeviceModels {
  SysCtlModel sysctl;
  GpioPort gpio;
  PwmModule pwm;
  DeviceClock clock{SysCtlModel::kResetRateHz};
};

class RomLibrary {
 public:
  RomLibrary(DeviceModels& models, Pa6Pin& pin) : models_(models), pin_(pin) {}

  // Runs one operation at cycle `now` with the argument registers r0..r3.
  // The pin's history is brought up to `now` first; what the operation changes
  // on the pin is handed on by publish(), so that a trace can record the call
  // before the edges it causes.
  RomOutcome call(const RomOperation& operation, const std::array<std::uint32_t, 4>& args, Cycles now);
  void publish(Cycles now);

 private:
  RomOutcome sysctl(const RomOperation& operation, const std::array<std::uint32_t, 4>& args, Cycles now);
  RomOutcome pwm(const RomOperation& operation, const std::array<std::uint32_t, 4>& args, Cycles now);
  RomOutcome gpio(const RomOperation& operation, const std::array<std::uint32_t, 4>& args, Cycles now);

  DeviceModels& models_;
  Pa6Pin& pin_;
};

}  // namespace bench
