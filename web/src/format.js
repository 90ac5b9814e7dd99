// Text for times, rates and values, computed from integer picoseconds so that
// the page shows the same digits as the note table the bench prints.

export const PS_PER_S = 1e12;
export const PS_PER_MS = 1e9;
export const PS_PER_US = 1e6;

// `ps` in units of `unitPs` with `decimals` digits, rounded half up. Exact for
// every time below 2^53 ps (about 2.5 hours); beyond that the last digit may be off.
export function formatTime(ps, unitPs, decimals) {
  const step = unitPs / 10 ** decimals;
  const scaled = Math.floor((ps + step / 2) / step);
  const whole = Math.floor(scaled / 10 ** decimals);
  const fraction = scaled - whole * 10 ** decimals;
  return decimals === 0 ? String(whole) : `${whole}.${String(fraction).padStart(decimals, '0')}`;
}

export function seconds(ps, decimals = 6) {
  return `${formatTime(ps, PS_PER_S, decimals)} s`;
}

// A length in the unit that suits it: 1.500 s, 300.009 ms, 1911.900 µs, 250 ns.
export function duration(ps) {
  if (ps >= PS_PER_S) return `${formatTime(ps, PS_PER_S, 3)} s`;
  if (ps >= PS_PER_MS) return `${formatTime(ps, PS_PER_MS, 3)} ms`;
  if (ps >= PS_PER_US) return `${formatTime(ps, PS_PER_US, 3)} µs`;
  return `${formatTime(ps, 1e3, 0)} ns`;
}

export function hertz(hz) {
  if (hz >= 1e6 && hz % 1e3 === 0) return `${hz / 1e6} MHz`;
  return `${hz} Hz`;
}

const PITCH_CLASSES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];

// Scientific pitch notation for a key counted in semitones above C-1 (A4 = 69),
// as the bench names notes.
export function noteName(key) {
  const pitchClass = ((key % 12) + 12) % 12;
  return `${PITCH_CLASSES[pitchClass]}${Math.floor(key / 12) - 1}`;
}

// An instant of the run: seconds to the nanosecond, the same everywhere on
// the page (the note table's own cells keep the bench's digits).
export function instant(ps) {
  return seconds(ps, 9);
}

// A count with its digits in groups of three: 2 399 999 948.
export function grouped(count) {
  return String(count).replace(/\B(?=(\d{3})+(?!\d))/g, '\u202f');
}

export function percent(fraction, decimals = 1) {
  return `${(fraction * 100).toFixed(decimals)} %`;
}

// A frequency in hertz with the decimals that matter at that size.
export function frequency(hz) {
  if (hz >= 1e6) return `${(hz / 1e6).toFixed(4)} MHz`;
  if (hz >= 1e4) return `${(hz / 1e3).toFixed(3)} kHz`;
  return `${hz.toFixed(2)} Hz`;
}

// The time axis's tick labels. A tick is a multiple of the tick step, made
// exact in picoseconds; its label carries just the decimals the step needs
// (a step of 2.5 × 10^n needs one more than 1 × 10^n). Where seconds would
// take more than nine characters (single PWM periods late in a run), the
// ticks read as offsets in a unit that suits the step from a round origin
// that the axis title gives.
const UNITS = [
  [1e12, 's'],
  [1e9, 'ms'],
  [1e6, 'µs'],
  [1e3, 'ns'],
];
const MAX_SECONDS_CHARS = 9;

function decimalsFor(stepPs, unitPs) {
  for (let d = 0; d < 12; d += 1) {
    if ((stepPs * 10 ** d) % unitPs === 0) return d;
  }
  return 12;
}

export function timeTicks(splitsS, stepS, minS) {
  const stepPs = Math.max(1, Math.round(stepS * 1e12));
  const ticks = splitsS.map((s) => Math.round((s * 1e12) / stepPs) * stepPs);
  const secondsDecimals = decimalsFor(stepPs, 1e12);
  const absolute = ticks.map((ps) => formatTime(ps, 1e12, secondsDecimals));
  if (Math.max(0, ...absolute.map((text) => text.length)) <= MAX_SECONDS_CHARS) {
    return { title: 'device time (s)', labels: absolute, ticksPs: ticks, originPs: 0, unitPs: 1e12 };
  }
  const [unitPs, unit] = UNITS.find(([size]) => size <= stepPs * 10) || UNITS[UNITS.length - 1];
  // The origin: the first tick's time rounded down to a thousand units.
  const blockPs = unitPs * 1000;
  const originPs = Math.floor(Math.round(minS * 1e12) / blockPs) * blockPs;
  const decimals = decimalsFor(stepPs, unitPs);
  const labels = ticks.map((ps) => `+${formatTime(ps - originPs, unitPs, decimals)}`);
  const origin = formatTime(originPs, 1e12, decimalsFor(blockPs, 1e12));
  return { title: `device time: ticks in ${unit} after ${origin} s`, labels, ticksPs: ticks, originPs, unitPs };
}

export function plural(count, one, many) {
  return `${count} ${count === 1 ? one : many}`;
}
