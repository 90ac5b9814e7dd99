// The identity of each ROM operation the bench models, for code that must
// recognise a call without knowing the ROM's layout (the tone analyser, the
// writers): compare ids, never names.
#pragma once

#include <cstdint>

namespace bench::rom {

enum class RomTable : std::uint8_t { gpio, pwm, sysctl };

enum class RomOp : std::uint8_t {
  SysCtlPeripheralEnable,
  SysCtlClockSet,
  SysCtlClockGet,
  SysCtlPWMClockSet,
  SysCtlDelay,
  PWMPulseWidthSet,
  PWMGenConfigure,
  PWMGenPeriodSet,
  PWMGenEnable,
  PWMGenDisable,
  PWMOutputState,
  GPIOPinTypePWM,
  GPIOPinConfigure,
};

}  // namespace bench::rom
