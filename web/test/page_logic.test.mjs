// The run page's arithmetic on its own, in Node, against small hand-made
// signals: the pulse a PWM decoder reads within one tone, the tone of a
// moment at a tone boundary, the time axis's labels, the view link, the
// argument names and the CSV fields.
//
//   node page_logic.test.mjs

import test from 'node:test';
import assert from 'node:assert/strict';
import { EdgeTrack } from '../src/edges.js';
import { nearestEdge, nextEdge, previousEdge, pulseAt, toneOfMoment } from '../src/pulse.js';
import { toneAt } from '../src/tones.js';
import { timeTicks } from '../src/format.js';
import { readViewLink, writeViewLink } from '../src/view_link.js';
import { argumentText } from '../src/rom_symbols.js';
import { callsCsv } from '../src/export.js';
import { decodeEdges } from '../src/sections.js';

// Two tones back to back as the bench sees them: rising edges every 1000 ps
// high for 100, then from 3000 (where tone 1 ends) every 800 ps high for 400,
// three of them, the last tone ending at the end of its last period.
const pin = new EdgeTrack(Float64Array.from([0, 100, 1000, 1100, 2000, 2100, 3000, 3400, 3800, 4200, 4600, 5000]));
const tones = [
  { index: 1, start_ps: 0, end_ps: 3000 },
  { index: 2, start_ps: 3000, end_ps: 5400 },
];

test('the pulse under a time: within one tone, never across a change of tone', () => {
  const cases = [
    // t, [rise, period, high] or null
    [50, [0, 1000, 100]],
    [500, [0, 1000, 100]],
    [1000, [1000, 1000, 100]],
    [2500, null], // the last period of tone 1 ends where tone 2 begins
    [2999.5, null],
    [3000, [3000, 800, 400]],
    [3900, [3800, 800, 400]],
    [4300, [3800, 800, 400]],
    [4700, null], // in tone 2's last period: no next rising edge
    [-5, null],
    [9000, null],
  ];
  for (const [t, expected] of cases) {
    const pulse = pulseAt(pin, tones, t);
    assert.deepEqual(pulse && [pulse.risePs, pulse.periodPs, pulse.highPs], expected, `at ${t} ps`);
    if (pulse) {
      assert.equal(pulse.duty, expected[2] / expected[1]);
      assert.equal(pulse.hz, 1e12 / expected[1]);
    }
  }
});

test('the tone of a moment: at a boundary the tone that begins; between tones the next', () => {
  assert.equal(toneAt(tones, 3000).index, 2);
  assert.equal(toneAt(tones, 2999).index, 1);
  assert.equal(toneAt(tones, 5401), null);
  // In tone 1's tail (no whole pulse) a call belongs to the tone it sets up.
  assert.equal(toneOfMoment(pin, tones, 2500).index, 2);
  assert.equal(toneOfMoment(pin, tones, 500).index, 1);
  assert.equal(toneOfMoment(pin, tones, 9000).index, 2, 'after the last tone, the last');
});

test('edges next to a time, and the nearest within reach', () => {
  assert.equal(nextEdge(pin, 100), 1000);
  assert.equal(nextEdge(pin, 99.5), 100);
  assert.equal(previousEdge(pin, 100), 0);
  assert.equal(nextEdge(pin, 5000), null);
  assert.equal(previousEdge(pin, 0), null);
  assert.equal(nearestEdge([pin], 1040, 50), 1000);
  assert.equal(nearestEdge([pin], 1060, 50), 1100);
  assert.equal(nearestEdge([pin], 1550, 50), null);
});

test('time axis labels: the decimals the step needs, offsets where seconds grow long', () => {
  const cases = [
    // splits (s), step (s), min (s), title, labels
    [[3.000025, 3.00005, 3.000075], 25e-6, 3.00002, 'device time (s)', ['3.000025', '3.000050', '3.000075']],
    [[0.25, 0.5, 0.75], 0.25, 0.2, 'device time (s)', ['0.25', '0.50', '0.75']],
    [[0, 500, 1000], 500, 0, 'device time (s)', ['0', '500', '1000']],
    [[3.0000168, 3.00001685, 3.0000169], 5e-8, 3.00001679, 'device time: ticks in ns after 3.000016 s', ['+800', '+850', '+900']],
    [[3599.99999925, 3599.9999995], 2.5e-7, 3599.9999992, 'device time: ticks in µs after 3599.999 s', ['+999.25', '+999.50']],
  ];
  for (const [splits, step, min, title, labels] of cases) {
    const ticks = timeTicks(splits, step, min);
    assert.equal(ticks.title, title, String(splits));
    assert.deepEqual(ticks.labels, labels, String(splits));
  }
});

test('the view link: written and read back, anything malformed ignored', () => {
  const state = { wave: [3000016987500, 3001928887500], roll: [0, 6900095637500], a: 3001000000000, b: null };
  assert.equal(writeViewLink(state), '#wave=3000016987500,3001928887500&roll=0,6900095637500&a=3001000000000');
  assert.deepEqual(readViewLink(writeViewLink(state)), { wave: state.wave, roll: state.roll, a: state.a });
  for (const bad of ['#wave=5,3', '#wave=x,4', '#a=-1', '#roll=1', '#other=1,2', '#wave=1,2,3']) {
    assert.deepEqual(readViewLink(bad), {}, bad);
  }
});

test('ROM call arguments by name with their hex, counts in decimal, unknown values in hex', () => {
  const cases = [
    ['GPIOPinConfigure', 0, 0x1805, 'GPIO_PA6_M1PWM2 (0x00001805)'],
    ['GPIOPinConfigure', 0, 0x1806, '0x00001806'],
    ['PWMPulseWidthSet', 1, 0x107, 'PWM_OUT_7 (0x00000107)'],
    ['PWMPulseWidthSet', 2, 1911, '1911'],
    ['SysCtlClockSet', 0, 0x02400540, 'SYSCTL_SYSDIV_5 | SYSCTL_USE_PLL | SYSCTL_OSC_MAIN | SYSCTL_XTAL_16MHZ (0x02400540)'],
    ['SysCtlClockSet', 0, 0x00003810, 'SYSCTL_USE_OSC | SYSCTL_OSC_INT | 0x00003000 (0x00003810)'],
    ['SysCtlPWMClockSet', 0, 0x001e0000, 'SYSCTL_PWMDIV_64 (0x001E0000)'],
    ['SysCtlPWMClockSet', 0, 0x001a0000, 'SYSCTL_PWMDIV_64 (0x001A0000)'],
    ['SysCtlPWMClockSet', 0, 0x00120000, 'SYSCTL_PWMDIV_4 (0x00120000)'],
    ['SysCtlPWMClockSet', 0, 0x00000000, 'SYSCTL_PWMDIV_1 (0x00000000)'],
    ['GPIOPinTypePWM', 1, 0x41, 'GPIO_PIN_0 | GPIO_PIN_6 (0x00000041)'],
    ['NoSuchOperation', 0, 5, '0x00000005'],
  ];
  for (const [op, position, value, text] of cases) assert.equal(argumentText(op, position, value), text, `${op} ${value}`);
});

test('CSV fields with commas and quotes are quoted', () => {
  const view = {
    calls: [{ t: 1, cycle: 2, table: 'gpio', slot: 26, op: 'GPIOPinConfigure', args: [0x1805], result: null }],
  };
  const lines = callsCsv(view).split('\r\n');
  assert.equal(lines[1], '1,1,2,gpio,26,GPIOPinConfigure,GPIO_PA6_M1PWM2 (0x00001805),0x00001805,');
  const two = callsCsv({ calls: [{ ...view.calls[0], op: 'PWMGenPeriodSet', args: [0x40029000, 0x80, 19119] }] }).split('\r\n');
  assert.equal(two[1], '1,1,2,gpio,26,PWMGenPeriodSet,"PWM1_BASE (0x40029000), PWM_GEN_1 (0x00000080), 19119",0x40029000 0x00000080 0x00004AAF,');
});

test('the edges section: a varint per change, the signal in the remainder, a level after a wide one', () => {
  const varint = (value) => {
    const out = [];
    let v = value;
    while (v >= 128) {
      out.push((v % 128) | 0x80);
      v = Math.floor(v / 128);
    }
    out.push(v);
    return out;
  };
  const signals = [
    { id: 'pa6', width: 1, edges: 3 },
    { id: 'pwm1_gen1_running', width: 1, edges: 1 },
    { id: 'count', width: 4, edges: 3 },
  ];
  // (time since the last change × 3 + signal), and for the 4-bit one its level.
  const changes = [[5, 1], [10, 0], [2 ** 40, 2, 9], [1, 2, 3], [7, 0], [0, 2, 0], [3, 0]];
  const bytes = Uint8Array.from(changes.flatMap(([delta, signal, level]) => [...varint(delta * 3 + signal), ...(level === undefined ? [] : varint(level))]));
  const [pin, generator, count] = decodeEdges(bytes, signals);
  const t = (i) => changes.slice(0, i + 1).reduce((sum, [delta]) => sum + delta, 0);
  assert.deepEqual(Array.from(pin), [t(1), t(4), t(6)]);
  assert.deepEqual(Array.from(generator), [t(0)]);
  // 9 then 3 are both "not zero": the lane changes at 9 and at 0 only.
  assert.deepEqual(Array.from(count), [t(2), t(5)]);
  assert.throws(() => decodeEdges(bytes, [{ ...signals[0], edges: 2 }, signals[1], signals[2]]), /more changes of pa6/);
});
