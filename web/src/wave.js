// The run's signals as the lanes of a logic analyser's view, the tune's pin
// on top: zoomable from the whole run down to single PWM periods. The data
// for the window in view is made afresh from the change times on every zoom
// (see edges.js), so the chart never holds more than about two points per
// pixel column. Two cursors (a click sets A, a shift-click B, both snapping
// to a nearby edge) give Δt and 1/Δt; the probe (the pointer, or the edge the
// keyboard stepped to) gives the levels there and the pulse of the tune's pin
// it lies in: high time, period, duty and frequency, within one tone.

import uPlot from 'uplot';
import { duration, formatTime, frequency, grouped, instant, percent, PS_PER_US } from './format.js';
import { waveView } from './edges.js';
import { timeOverlays } from './overlays.js';
import { nearestEdge, nextEdge, previousEdge, pulseAt } from './pulse.js';
import { palette } from './theme.js';
import { bindKeys, bindZoom, chartWidth, clampRange, selectHook, timeAxis, valueAxis, zoomCursor } from './chart_controls.js';

const MIN_SPAN_PS = 200e3; // two ticks of the 10 MHz PWM clock
const LANE_HEIGHT = 1;
const LANE_GAP = 0.5;
const SNAP_PX = 8;

// Lane k (0 on top) of n: its baseline and height in the chart's y units.
function laneGeometry(n) {
  return Array.from({ length: n }, (_, k) => ({ base: (n - 1 - k) * (LANE_HEIGHT + LANE_GAP), height: LANE_HEIGHT }));
}

export function createWave(container, readout, view, { onWindow, onCursors }) {
  const endPs = view.summary.end.time_ps;
  const lanes = view.lanes;
  const tracks = lanes.map((lane) => lane.track);
  const geometry = laneGeometry(lanes.length);
  const pin = tracks[0];
  const pitched = view.tones;
  let current = null;

  const stepped = uPlot.paths.stepped({ align: 1 });
  const columns = (u) => Math.max(1, Math.floor(u.bbox.width / devicePixelRatio));
  const laneColour = (k) => () => palette().lanes[k % 4];

  const describe = () => {
    const [t0, t1] = current.window;
    const how = current.exact
      ? `every edge drawn (${grouped(current.edges)} in view)`
      : `min/max per pixel column: ${grouped(current.edges)} edges in ${current.columns} columns`;
    readout.view.textContent = `${instant(t0)} – ${instant(t1)} (${duration(t1 - t0)}); ${how}`;
  };

  const setRange = (t0, t1) => {
    const range = clampRange(t0, t1, endPs, MIN_SPAN_PS);
    const n = columns(u);
    const data = waveView(tracks, geometry, range[0], range[1], n);
    current = { window: range, exact: data.exact, edges: data.edges, columns: n };
    const series = [Array.from(data.xs)];
    lanes.forEach((_, k) => series.push(Array.from(data.upper[k]), Array.from(data.lower[k])));
    u.batch(() => {
      u.setData(series, false);
      u.setScale('x', { min: range[0] / 1e12, max: range[1] / 1e12 });
    });
    container.dataset.mode = data.exact ? 'exact' : 'decimated';
    describe();
    onWindow(range);
  };

  const pwmTicks = (ps) => {
    if (!view.pwmClockHz) return '';
    const ticks = (ps * view.pwmClockHz) / 1e12;
    return Math.abs(ticks - Math.round(ticks)) < 0.01 ? ` = ${grouped(Math.round(ticks))} ticks` : '';
  };

  // What the signals do at `t`: their levels, and the tune pin's pulse there.
  const measure = (t) => {
    const levels = lanes.map((lane) => `${lane.name} ${lane.track.levelBefore(t + 1) ? 'high' : 'low'}`).join(', ');
    let text = `at ${instant(t)}: ${levels}`;
    const pulse = pulseAt(pin, pitched, t);
    if (pulse) {
      const clock = view.pwmClockHz ? ` of the ${frequency(view.pwmClockHz).replace('.0000 ', ' ')} PWM clock` : '';
      text += `; ${lanes[0].name} pulse of tone ${pulse.tone.index}: period ${formatTime(pulse.periodPs, PS_PER_US, 3)} µs`
        + ` (${pulse.hz.toFixed(2)} Hz)${pwmTicks(pulse.periodPs)}${clock}, high ${formatTime(pulse.highPs, PS_PER_US, 3)} µs`
        + `${pwmTicks(pulse.highPs)}, duty ${percent(pulse.duty)}`;
    } else {
      text += `; no whole pulse of one tone here`;
    }
    return { text, pulse };
  };

  const showProbe = (t) => {
    view.probePs = t;
    if (t === null) {
      readout.cursor.textContent = '';
      delete readout.cursor.dataset.period;
      return;
    }
    const { text, pulse } = measure(t);
    readout.cursor.textContent = text;
    readout.cursor.dataset.periodPs = pulse ? String(pulse.periodPs) : '';
    readout.cursor.dataset.highPs = pulse ? String(pulse.highPs) : '';
  };

  const showCursors = () => {
    const { a, b } = view.cursors;
    const parts = [];
    if (a !== null) parts.push(`A ${instant(a)}`);
    if (b !== null) parts.push(`B ${instant(b)}`);
    if (a !== null && b !== null && a !== b) {
      const delta = Math.abs(b - a);
      parts.push(`Δt ${duration(delta)}${pwmTicks(delta)}, 1/Δt ${frequency(1e12 / delta)}`);
    }
    readout.cursors.textContent = parts.length ? parts.join('; ') : 'Click to place cursor A, shift-click for B (both snap to an edge).';
    onCursors();
  };

  const setCursor = (which, t) => {
    view.cursors[which] = t;
    showCursors();
    u.redraw(false, false);
  };

  const pointerTime = (u) => {
    const { left } = u.cursor;
    return left >= 0 ? u.posToVal(left, 'x') * 1e12 : null;
  };

  const drawCursors = (u) => {
    const { ctx } = u;
    const colours = palette();
    const { left, top, width, height } = u.bbox;
    const r = devicePixelRatio;
    ctx.save();
    ctx.font = `bold ${11 * r}px sans-serif`;
    ctx.textAlign = 'left';
    ctx.textBaseline = 'top';
    const line = (t, colour, label, dash) => {
      if (t === null) return;
      const x = Math.round(u.valToPos(t / 1e12, 'x', true)) + 0.5;
      if (x < left || x > left + width) return;
      ctx.strokeStyle = colour;
      ctx.fillStyle = colour;
      ctx.lineWidth = r;
      ctx.setLineDash(dash);
      ctx.beginPath();
      ctx.moveTo(x, top);
      ctx.lineTo(x, top + height);
      ctx.stroke();
      if (label) ctx.fillText(label, x + 3 * r, top + 2 * r);
    };
    line(view.probePs, colours.probe, '', [2 * r, 3 * r]);
    line(view.cursors.a, colours.cursorA, 'A', []);
    line(view.cursors.b, colours.cursorB, 'B', []);
    ctx.restore();
  };

  const lanesAxis = valueAxis({
    label: 'signals',
    splits: () => geometry.map((g) => g.base + g.height / 2),
    values: () => lanes.map((lane) => lane.name),
    size: 150,
    grid: { show: false },
    ticks: { show: false },
  });

  const series = [{}];
  const bands = [];
  lanes.forEach((lane, k) => {
    const line = { label: lane.name, stroke: laneColour(k), width: 1.5, paths: stepped, points: { show: false } };
    series.push(line, { ...line, label: `${lane.name} (low side)` });
    bands.push({ series: [1 + 2 * k, 2 + 2 * k], fill: () => palette().laneFills[k % 4] });
  });
  const top = geometry.length ? geometry[0].base + LANE_HEIGHT : 1;
  const initial = [[0, endPs / 1e12]];
  geometry.forEach((g) => initial.push([g.base, g.base], [g.base, g.base]));

  const u = new uPlot(
    {
      width: chartWidth(container),
      height: 110 + 70 * lanes.length,
      scales: {
        x: { time: false, auto: false, range: (_, min, max) => [min, max] },
        y: { auto: false, range: () => [-0.2, top + 0.2] },
      },
      axes: [timeAxis(), lanesAxis],
      series,
      bands,
      legend: { show: false },
      cursor: zoomCursor(),
      hooks: {
        setCursor: [(u) => {
          const t = pointerTime(u);
          if (t !== null) showProbe(t);
        }],
        setSelect: [selectHook((a, b) => setRange(a, b))],
        draw: [drawCursors],
      },
      plugins: [timeOverlays(view)],
    },
    initial,
    container,
  );
  bindZoom(u, {
    onRange: setRange,
    onWhole: () => setRange(0, endPs),
    onClick: (t, _y, event) => {
      const [t0, t1] = current.window;
      const reach = ((t1 - t0) / u.bbox.width) * devicePixelRatio * SNAP_PX;
      const edge = nearestEdge(tracks, t, reach);
      setCursor(event.shiftKey ? 'b' : 'a', edge ?? Math.round(t));
    },
  });

  const zoomBy = (factor) => {
    const [t0, t1] = current.window;
    const middle = (t0 + t1) / 2;
    setRange(middle - ((t1 - t0) * factor) / 2, middle + ((t1 - t0) * factor) / 2);
  };
  const panBy = (fraction) => {
    const [t0, t1] = current.window;
    setRange(t0 + (t1 - t0) * fraction, t1 + (t1 - t0) * fraction);
  };
  // Moves the probe to the tune pin's next or previous edge, bringing it into view.
  const stepEdge = (direction) => {
    const [t0, t1] = current.window;
    // From the probe if it is in view, else from the window's edge.
    const probe = view.probePs;
    const from = probe !== null && probe >= t0 && probe <= t1 ? probe : direction > 0 ? t0 : t1;
    const edge = direction > 0 ? nextEdge(pin, from) : previousEdge(pin, from);
    if (edge === null) return;
    if (edge < t0 || edge > t1) setRange(edge - (t1 - t0) / 2, edge + (t1 - t0) / 2);
    showProbe(edge);
    u.redraw(false, false);
  };
  const probeOrMiddle = () => view.probePs ?? (current.window[0] + current.window[1]) / 2;

  bindKeys(container, {
    shown: () => current.window,
    onRange: setRange,
    end: endPs,
    extra: {
      ']': () => stepEdge(1),
      '[': () => stepEdge(-1),
      a: () => setCursor('a', probeOrMiddle()),
      b: () => setCursor('b', probeOrMiddle()),
      Escape: () => {
        view.cursors.a = null;
        view.cursors.b = null;
        showProbe(null);
        showCursors();
        u.redraw(false, false);
      },
    },
  });

  setRange(0, endPs);
  showCursors();
  return {
    chart: u,
    setRange,
    zoomBy,
    panBy,
    stepEdge,
    setCursor,
    lanes: geometry,
    window: () => current.window,
    mode: () => (current.exact ? 'exact' : 'decimated'),
    redraw: () => u.redraw(false, false),
    resize: () => {
      u.setSize({ width: chartWidth(container), height: u.height });
      setRange(...current.window);
    },
  };
}
