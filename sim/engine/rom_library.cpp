#include "engine/rom_library.hpp"

#include "engine/hex.hpp"
#include "engine/memory_map.hpp"

namespace bench {
namespace {

constexpr RomOperation kOperations[] = {
    {RomTable::sysctl, 6, "SysCtlPeripheralEnable", 1, false},
    {RomTable::sysctl, 23, "SysCtlClockSet", 1, false},
    {RomTable::sysctl, 24, "SysCtlClockGet", 0, true},
    {RomTable::sysctl, 25, "SysCtlPWMClockSet", 1, false},
    {RomTable::sysctl, 34, "SysCtlDelay", 1, false},
    {RomTable::pwm, 0, "PWMPulseWidthSet", 3, false},
    {RomTable::pwm, 1, "PWMGenConfigure", 3, false},
    {RomTable::pwm, 2, "PWMGenPeriodSet", 3, false},
    {RomTable::pwm, 4, "PWMGenEnable", 2, false},
    {RomTable::pwm, 5, "PWMGenDisable", 2, false},
    {RomTable::pwm, 11, "PWMOutputState", 3, false},
    {RomTable::gpio, 17, "GPIOPinTypePWM", 2, false},
    {RomTable::gpio, 26, "GPIOPinConfigure", 1, false},
};

constexpr std::uint16_t kBxLr = 0x4770;
constexpr std::uint16_t kNop = 0xBF00;
constexpr std::uint16_t kBranchToSelf = 0xE7FE;
constexpr std::uint32_t kCyclesPerDelayCount = 3;

RomOutcome unsupported(std::string message) {
  RomOutcome outcome;
  outcome.kind = RomOutcome::Kind::unsupported;
  outcome.message = std::move(message);
  return outcome;
}

RomOutcome bus_fault(std::string message) {
  RomOutcome outcome;
  outcome.kind = RomOutcome::Kind::bus_fault;
  outcome.message = std::move(message);
  return outcome;
}

void put_halfword(std::vector<std::uint8_t>& bytes, std::uint32_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void put_word(std::vector<std::uint8_t>& bytes, std::uint32_t offset, std::uint32_t value) {
  put_halfword(bytes, offset, static_cast<std::uint16_t>(value));
  put_halfword(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

std::string_view rom_table_name(RomTable table) {
  switch (table) {
    case RomTable::gpio:
      return "gpio";
    case RomTable::pwm:
      return "pwm";
    case RomTable::sysctl:
      return "sysctl";
  }
  return "?";
}

namespace rom_layout {

std::uint32_t table_entry(RomTable table) {
  switch (table) {
    case RomTable::gpio:
      return kGpioTableEntry;
    case RomTable::pwm:
      return kPwmTableEntry;
    case RomTable::sysctl:
      return kSysCtlTableEntry;
  }
  return 0;
}

std::uint32_t function_table(RomTable table) { return kFunctionTables + static_cast<std::uint32_t>(table) * 0x100; }

std::uint32_t stub(RomTable table, std::uint32_t slot) {
  return kStubs + static_cast<std::uint32_t>(table) * 0x100 + slot * 4;
}

std::optional<StubSlot> stub_slot(std::uint32_t address) {
  if (address < kStubs || address >= kStubsEnd || (address & 3) != 0) return std::nullopt;
  const std::uint32_t offset = address - kStubs;
  return StubSlot{static_cast<RomTable>(offset / 0x100), (offset % 0x100) / 4};
}

std::vector<std::uint8_t> contents(std::uint32_t region_size) {
  std::vector<std::uint8_t> bytes(region_size, 0);
  for (RomTable table : {RomTable::gpio, RomTable::pwm, RomTable::sysctl}) {
    put_word(bytes, table_entry(table) - memory_map::kRomBase, function_table(table));
    for (std::uint32_t slot = 0; slot < kSlotsPerTable; ++slot) {
      put_word(bytes, function_table(table) - memory_map::kRomBase + slot * 4, stub(table, slot) | 1U);
      put_halfword(bytes, stub(table, slot) - memory_map::kRomBase, kBxLr);
      put_halfword(bytes, stub(table, slot) - memory_map::kRomBase + 2, kNop);
    }
  }
  put_halfword(bytes, kReturnTrap - memory_map::kRomBase, kBranchToSelf);
  return bytes;
}

}  // namespace rom_layout

const RomOperation* find_rom_operation(RomTable table, std::uint32_t slot) {
  for (const RomOperation& operation : kOperations) {
    if (operation.table == table && operation.slot == slot) return &operation;
  }
  return nullptr;
}

RomOutcome RomLibrary::call(const RomOperation& operation, const std::array<std::uint32_t, 4>& args, Cycles now) {
  pin_.advance_to(now);
  RomOutcome outcome;
  switch (operation.table) {
    case RomTable::sysctl:
      outcome = sysctl(operation, args, now);
      break;
    case RomTable::pwm:
      outcome = pwm(operation, args, now);
      break;
    case RomTable::gpio:
      outcome = gpio(operation, args, now);
      break;
  }
  return outcome;
}

void RomLibrary::publish(Cycles now) { pin_.refresh(now); }

RomOutcome RomLibrary::sysctl(const RomOperation& operation, const std::array<std::uint32_t, 4>& args, Cycles now) {
  RomOutcome outcome;
  SysCtlModel& sysctl = models_.sysctl;
  switch (operation.slot) {
    case 6:
      sysctl.peripheral_enable(args[0]);
      break;
    case 23:
      if (!sysctl.clock_set(args[0])) {
        return unsupported("SysCtlClockSet: configuration " + hex_word(args[0]) +
                           " is not modelled (the bench models 0x02400380: 40 MHz from an 8 MHz crystal)");
      }
      if (sysctl.rate_hz() != models_.clock.rate_hz()) models_.clock.change_rate(now, sysctl.rate_hz());
      break;
    case 24:
      outcome.result = sysctl.rate_hz();
      break;
    case 25:
      if (!sysctl.pwm_clock_set(args[0])) {
        return unsupported("SysCtlPWMClockSet: configuration " + hex_word(args[0]) +
                           " is not modelled (the bench models 0x00120000: system clock / 4)");
      }
      break;
    case 34:
      outcome.charge_cycles = Cycles{args[0]} * kCyclesPerDelayCount;
      break;
    default:
      break;
  }
  return outcome;
}

RomOutcome RomLibrary::pwm(const RomOperation& operation, const std::array<std::uint32_t, 4>& args, Cycles now) {
  const std::string name(operation.name);
  if (args[0] != PWM1_BASE)
    return unsupported(name + ": PWM module at " + hex_word(args[0]) + " is not modelled (only PWM1_BASE)");
  if (!models_.sysctl.peripheral_enabled(SYSCTL_PERIPH_PWM1)) {
    return bus_fault(name + " on PWM module 1 before its clock was enabled with SysCtlPeripheralEnable");
  }
  const bool generator_call = operation.slot != 0 && operation.slot != 11;
  if (generator_call && args[1] != PWM_GEN_1) {
    return unsupported(name + ": generator " + hex_word(args[1]) + " is not modelled (only PWM_GEN_1)");
  }
  PwmGenerator& generator = models_.pwm.generator1();
  RomOutcome outcome;
  switch (operation.slot) {
    case 0:
      if (args[1] != PWM_OUT_2)
        return unsupported(name + ": output " + hex_word(args[1]) + " is not modelled (only PWM_OUT_2)");
      generator.set_pulse_width(args[2], now);
      break;
    case 1:
      generator.configure(args[2]);
      break;
    case 2:
      if (!generator.set_period(args[2], now)) {
        outcome.warning = "PWMGenPeriodSet: period " + std::to_string(args[2]) +
                          " does not fit the 16-bit counter (1 to 65536); the generator runs with " +
                          std::to_string(generator.effective_period_ticks()) + " ticks";
      }
      break;
    case 4:
      generator.start(now, models_.sysctl.pwm_divider());
      break;
    case 5:
      generator.stop(now);
      break;
    // The flag is a C++ bool: only its low byte is defined by the calling convention.
    case 11:
      models_.pwm.output_state(args[1], (args[2] & 0xFF) != 0);
      break;
    default:
      break;
  }
  return outcome;
}

RomOutcome RomLibrary::gpio(const RomOperation& operation, const std::array<std::uint32_t, 4>& args, Cycles /*now*/) {
  const std::string name(operation.name);
  // Both operations write port A's registers, which fault while the port is unclocked.
  const bool port_enabled = models_.sysctl.peripheral_enabled(SYSCTL_PERIPH_GPIOA);
  switch (operation.slot) {
    case 26:
      if (!port_enabled)
        return bus_fault(name + " on GPIO port A before its clock was enabled with SysCtlPeripheralEnable");
      if (!models_.gpio.pin_configure(args[0])) {
        return unsupported(name + ": pin configuration " + hex_word(args[0]) +
                           " is not modelled (only GPIO_PA6_M1PWM2, 0x1805)");
      }
      break;
    case 17:
      if (args[0] != GPIO_PORTA_BASE)
        return unsupported(name + ": port at " + hex_word(args[0]) + " is not modelled (only GPIO_PORTA_BASE)");
      if (!port_enabled)
        return bus_fault(name + " on GPIO port A before its clock was enabled with SysCtlPeripheralEnable");
      models_.gpio.pin_type_pwm(args[1] & 0xFF);
      break;
    default:
      break;
  }
  return RomOutcome{};
}

}  // namespace bench
