// The ROM calls' arguments as a firmware developer writes them: the device
// library's names for bases, peripherals, generators, outputs, pins and
// configuration words (their values as the device's data sheet documents
// them), next to the hex; counts (periods, pulse widths, delays) in decimal.

const hex = (value, digits = 8) => `0x${value.toString(16).toUpperCase().padStart(digits, '0')}`;

const BASES = { 0x40029000: 'PWM1_BASE', 0x40028000: 'PWM0_BASE', 0x40004000: 'GPIO_PORTA_BASE' };
const PERIPHERALS = { 0xf0000800: 'SYSCTL_PERIPH_GPIOA', 0xf0004000: 'SYSCTL_PERIPH_PWM0', 0xf0004001: 'SYSCTL_PERIPH_PWM1' };
const GENERATORS = { 0x40: 'PWM_GEN_0', 0x80: 'PWM_GEN_1', 0xc0: 'PWM_GEN_2', 0x100: 'PWM_GEN_3' };
const OUTPUTS = Object.fromEntries([...Array(8).keys()].map((n) => [0x40 * (Math.floor(n / 2) + 1) + n, `PWM_OUT_${n}`]));
const OUTPUT_BITS = Object.fromEntries([...Array(8).keys()].map((n) => [1 << n, `PWM_OUT_${n}_BIT`]));
const PINS = Object.fromEntries([...Array(8).keys()].map((n) => [1 << n, `GPIO_PIN_${n}`]));
const PIN_CONFIGURATIONS = { 0x1805: 'GPIO_PA6_M1PWM2' };
const GEN_MODES = { 0x0: 'PWM_GEN_MODE_DOWN', 0x2: 'PWM_GEN_MODE_UP_DOWN' };
const BOOLEANS = { 0: 'false', 1: 'true' };

// A word made of fields: each part names the bits it explains; bits no part
// explains are shown in hex.
function fields(value, parts) {
  const names = [];
  let explained = 0;
  for (const [mask, name] of parts(value)) {
    names.push(name);
    explained |= mask;
  }
  const rest = (value & ~explained) >>> 0;
  if (rest !== 0) names.push(hex(rest));
  return names.join(' | ');
}

// SysCtlClockSet: system divider (bits 22..26), PLL bypass (bit 11), oscillator
// source (bits 4..5), crystal (bits 6..10).
const CRYSTALS = { 0x0e: 'SYSCTL_XTAL_8MHZ', 0x15: 'SYSCTL_XTAL_16MHZ' };
const OSCILLATORS = ['SYSCTL_OSC_MAIN', 'SYSCTL_OSC_INT', 'SYSCTL_OSC_INT4', 'SYSCTL_OSC_INT30'];
function clockConfiguration(value) {
  return fields(value, (v) => {
    const parts = [];
    if (v & 0x00400000) parts.push([0x07c00000, `SYSCTL_SYSDIV_${((v >>> 23) & 0xf) + 1}`]);
    parts.push([0x00000800, v & 0x800 ? 'SYSCTL_USE_OSC' : 'SYSCTL_USE_PLL']);
    parts.push([0x00000030, OSCILLATORS[(v >>> 4) & 3]]);
    const crystal = CRYSTALS[(v >>> 6) & 0x1f];
    if (crystal) parts.push([0x000007c0, crystal]);
    return parts;
  });
}

// SysCtlPWMClockSet: bit 20 uses the divider of bits 17..19: 2, 4, ... 64
// for 0 to 5, and 64 for 6 and 7 as well (SYSCTL_PWMDIV_64 is 7).
export function pwmClockDivisor(value) {
  return value & 0x00100000 ? 2 << Math.min((value >>> 17) & 7, 5) : 1;
}
function pwmClockConfiguration(value) {
  if ((value & ~0x001e0000) !== 0) return hex(value);
  return value & 0x00100000 ? `SYSCTL_PWMDIV_${pwmClockDivisor(value)}` : 'SYSCTL_PWMDIV_1';
}

const named = (table) => (value) => table[value];
const orOf = (table) => (value) => fields(value, (v) => Object.entries(table).filter(([bit]) => v & bit).map(([bit, name]) => [Number(bit), name]));
const COUNT = 'count';

// Per operation, how each argument reads.
const ARGUMENTS = {
  SysCtlPeripheralEnable: [named(PERIPHERALS)],
  SysCtlClockSet: [clockConfiguration],
  SysCtlPWMClockSet: [pwmClockConfiguration],
  SysCtlDelay: [COUNT],
  PWMGenConfigure: [named(BASES), named(GENERATORS), named(GEN_MODES)],
  PWMGenPeriodSet: [named(BASES), named(GENERATORS), COUNT],
  PWMPulseWidthSet: [named(BASES), named(OUTPUTS), COUNT],
  PWMGenEnable: [named(BASES), named(GENERATORS)],
  PWMGenDisable: [named(BASES), named(GENERATORS)],
  PWMOutputState: [named(BASES), orOf(OUTPUT_BITS), named(BOOLEANS)],
  GPIOPinTypePWM: [named(BASES), orOf(PINS)],
  GPIOPinConfigure: [named(PIN_CONFIGURATIONS)],
};

// One argument as the table shows it: a count in decimal, otherwise its name
// and its hex ("PWM_GEN_1 (0x00000080)"), or the hex alone.
export function argumentText(operation, position, value) {
  const reading = (ARGUMENTS[operation] || [])[position];
  if (reading === COUNT) return String(value);
  const name = reading ? reading(value) : undefined;
  return name && name !== hex(value) ? `${name} (${hex(value)})` : hex(value);
}

export function argumentList(operation, args) {
  return args.map((value, i) => argumentText(operation, i, value)).join(', ');
}
