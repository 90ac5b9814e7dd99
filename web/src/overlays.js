// What the charts share on their time axis, drawn in a band above the plot
// so that it never reads as part of it: the run's events (pass starts,
// warnings, exceptions taken, faults, the end state) in its upper row, the
// ROM calls that the table lets through in its lower row; the selected call
// as a dashed line, the audio playhead as a solid one (a DOM element, moved
// without a redraw) and, on the piano roll, the window the wave shows. A
// uPlot plugin, so each chart draws them on its own canvas.

import { palette } from './theme.js';

const playheads = new WeakMap();

export const MARK_BAND_PX = 30; // the band's height above the plot, in CSS pixels
const EVENT_ROW = [3, 13];
const CALL_ROW = [17, 27];
const PASS_GAP_PX = 12; // the least room between two pass markers

// Indices [first, last) of the sorted `times` (ps) inside [t0, t1].
export function indexRange(times, t0, t1, at = (i) => times[i]) {
  const search = (test) => {
    let low = 0;
    let high = times.length;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (test(at(middle))) low = middle + 1;
      else high = middle;
    }
    return low;
  };
  return [search((t) => t < t0), search((t) => t <= t1)];
}

// The run's events, in time order, from its tones, warnings and ending.
export function runEvents(summary, tones, warnings) {
  const events = [];
  for (const tone of tones) {
    if (tone.starts_pass) events.push({ t: tone.start_ps, kind: 'pass', text: `pass ${tone.pass} begins` });
  }
  for (const warning of warnings) {
    const taken = /^(\S+) taken at/.exec(warning.message);
    const kind = taken ? (/Fault$/.test(taken[1]) ? 'fault' : 'exception') : 'warning';
    events.push({ t: warning.t, kind, text: warning.message });
  }
  const { end } = summary;
  if (['halted', 'lockup', 'error'].includes(end.reason)) events.push({ t: end.time_ps, kind: 'end', text: end.detail });
  return events.sort((a, b) => a.t - b.t);
}

// Kinds that also draw a line across the plot, so that what follows them reads against them.
const ACROSS = new Set(['fault', 'exception', 'end']);

function drawTriangle(ctx, x, y0, y1) {
  const half = (y1 - y0) / 2;
  ctx.beginPath();
  ctx.moveTo(x, y1);
  ctx.lineTo(x - half, y0);
  ctx.lineTo(x + half, y0);
  ctx.closePath();
  ctx.fill();
}

function drawMarks(u, view) {
  const { ctx } = u;
  const colours = palette();
  const r = devicePixelRatio;
  const { left, top, width, height } = u.bbox;
  const t0 = u.scales.x.min * 1e12;
  const t1 = u.scales.x.max * 1e12;
  const bandTop = top - MARK_BAND_PX * r;
  const xOf = (ps) => Math.round(u.valToPos(ps / 1e12, 'x', true));
  const inside = (x) => x >= left && x <= left + width;
  ctx.save();
  ctx.font = `${10 * r}px sans-serif`;
  ctx.textAlign = 'right';
  ctx.textBaseline = 'middle';
  ctx.fillStyle = colours.text;
  ctx.fillText('events', left - 4 * r, bandTop + ((EVENT_ROW[0] + EVENT_ROW[1]) / 2) * r);
  ctx.fillText('ROM calls', left - 4 * r, bandTop + ((CALL_ROW[0] + CALL_ROW[1]) / 2) * r);
  ctx.strokeStyle = colours.grid;
  ctx.lineWidth = r;
  ctx.strokeRect(left, bandTop + 1 * r, width, (MARK_BAND_PX - 2) * r);

  // One tick per pixel column at most: a long run has tens of thousands of calls.
  const [first, last] = indexRange(view.markers, t0, t1);
  ctx.fillStyle = colours.call;
  let previous = -1;
  for (let i = first; i < last; i += 1) {
    const x = xOf(view.markers[i]);
    if (x !== previous && inside(x)) {
      ctx.fillRect(x, bandTop + CALL_ROW[0] * r, Math.max(1, r), (CALL_ROW[1] - CALL_ROW[0]) * r);
      previous = x;
    }
  }

  // Pass starts first and thinned out (an hour has hundreds), so that the
  // rarer warnings, exceptions and faults are drawn over them, each kind once
  // per pixel column.
  const [e0, e1] = indexRange(view.events, t0, t1, (i) => view.events[i].t);
  const order = [];
  for (let i = e0; i < e1; i += 1) if (view.events[i].kind === 'pass') order.push(i);
  for (let i = e0; i < e1; i += 1) if (view.events[i].kind !== 'pass') order.push(i);
  const drawn = new Set();
  let lastPassX = -Infinity;
  for (const i of order) {
    const event = view.events[i];
    const x = xOf(event.t);
    const key = `${event.kind}:${x}`;
    if (!inside(x) || drawn.has(key)) continue;
    if (event.kind === 'pass') {
      if (x - lastPassX < PASS_GAP_PX * r) continue;
      lastPassX = x;
    }
    drawn.add(key);
    ctx.fillStyle = colours[event.kind];
    drawTriangle(ctx, x, bandTop + EVENT_ROW[0] * r, bandTop + EVENT_ROW[1] * r);
    if (ACROSS.has(event.kind)) {
      ctx.strokeStyle = colours[event.kind];
      ctx.setLineDash([3 * r, 3 * r]);
      ctx.beginPath();
      ctx.moveTo(x + 0.5, top);
      ctx.lineTo(x + 0.5, top + height);
      ctx.stroke();
      ctx.setLineDash([]);
    }
  }

  if (view.selectedCallPs !== null) {
    const x = xOf(view.selectedCallPs);
    if (inside(x)) {
      ctx.strokeStyle = colours.selectedCall;
      ctx.fillStyle = colours.selectedCall;
      ctx.lineWidth = 2 * r;
      ctx.setLineDash([6 * r, 4 * r]);
      ctx.beginPath();
      ctx.moveTo(x, top);
      ctx.lineTo(x, top + height);
      ctx.stroke();
      ctx.setLineDash([]);
      drawTriangle(ctx, x, bandTop + CALL_ROW[0] * r - 2 * r, bandTop + CALL_ROW[1] * r);
    }
  }
  ctx.restore();
}

function drawWaveWindow(u, view) {
  const [t0, t1] = view.waveWindow;
  const { ctx } = u;
  const colours = palette();
  const { left, top, width, height } = u.bbox;
  const x0 = Math.max(left, u.valToPos(t0 / 1e12, 'x', true));
  const x1 = Math.min(left + width, u.valToPos(t1 / 1e12, 'x', true));
  if (x1 < left || x0 > left + width) return;
  ctx.save();
  ctx.fillStyle = colours.windowFill;
  ctx.strokeStyle = colours.windowLine;
  ctx.lineWidth = devicePixelRatio;
  ctx.fillRect(x0, top, Math.max(x1 - x0, devicePixelRatio), height);
  ctx.strokeRect(x0, top, Math.max(x1 - x0, devicePixelRatio), height);
  ctx.restore();
}

// Moves the chart's playhead line to `ps` (or hides it).
export function placePlayhead(u, ps) {
  const line = playheads.get(u);
  if (!line) return;
  const x = ps === null ? NaN : u.valToPos(ps / 1e12, 'x');
  const inside = Number.isFinite(x) && x >= 0 && x <= u.over.clientWidth;
  line.hidden = !inside;
  if (inside) line.style.left = `${x}px`;
  line.dataset.ps = ps === null ? '' : String(ps);
}

export function timeOverlays(view, { showWaveWindow = false } = {}) {
  return {
    opts: (u, opts) => {
      const padding = opts.padding || [null, null, null, null];
      return { ...opts, padding: [MARK_BAND_PX + 4, padding[1] ?? 16, padding[2], padding[3]] };
    },
    hooks: {
      init: [
        (u) => {
          const line = document.createElement('div');
          line.className = 'playhead';
          line.hidden = true;
          u.over.appendChild(line);
          playheads.set(u, line);
        },
      ],
      draw: [
        (u) => {
          if (showWaveWindow && view.waveWindow) drawWaveWindow(u, view);
          drawMarks(u, view);
          placePlayhead(u, view.playheadPs);
        },
      ],
    },
  };
}
