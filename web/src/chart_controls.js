// Interaction shared by the charts, on top of uPlot's own cursor: a drag
// selects a time range to zoom to, a click (a press without a drag) picks a
// time, the wheel zooms around the pointer, a double click shows the whole
// run; on a touch screen one finger pans and two pinch; from the keyboard
// the arrows pan, + and − zoom, Home and End go to the run's ends.

import { timeTicks } from './format.js';
import { palette } from './theme.js';

const X_TICK_SPACE_PX = 90; // room for a label of nine characters and a gap

export function timeAxis() {
  return {
    space: X_TICK_SPACE_PX,
    // The title says how the ticks read, so it is made from the same ticks.
    label: (u, axisIdx, increment) => timeTicks(u.axes[axisIdx]._splits || [], increment, u.scales.x.min).title,
    values: (u, splits, axisIdx, space, increment) => timeTicks(splits, increment, u.scales.x.min).labels,
    stroke: () => palette().text,
    grid: { stroke: () => palette().grid, width: 1 },
    ticks: { stroke: () => palette().grid, width: 1 },
  };
}

// A value axis in the theme's colours.
export function valueAxis(options) {
  return {
    stroke: () => palette().text,
    grid: { stroke: () => palette().grid, width: 1 },
    ticks: { stroke: () => palette().grid, width: 1 },
    ...options,
  };
}

export function zoomCursor() {
  return {
    drag: { x: true, y: false, setScale: false },
    points: { show: false },
    bind: { dblclick: () => null },
  };
}

// `onRange(t0ps, t1ps)` is given every zoom the user asks for; `onClick(tps, y, event)` a click.
export function bindZoom(u, { onRange, onClick, onWhole }) {
  let pressedAt = null;
  const shown = () => [u.scales.x.min * 1e12, u.scales.x.max * 1e12];
  u.over.addEventListener('mousedown', (event) => {
    pressedAt = [event.clientX, event.clientY];
  });
  u.over.addEventListener('mouseup', (event) => {
    if (!pressedAt) return;
    const moved = Math.abs(event.clientX - pressedAt[0]) + Math.abs(event.clientY - pressedAt[1]);
    pressedAt = null;
    if (moved < 4 && onClick) {
      const rect = u.over.getBoundingClientRect();
      onClick(u.posToVal(event.clientX - rect.left, 'x') * 1e12, u.posToVal(event.clientY - rect.top, 'y'), event);
    }
  });
  u.over.addEventListener('dblclick', () => onWhole());
  u.over.addEventListener(
    'wheel',
    (event) => {
      event.preventDefault();
      const rect = u.over.getBoundingClientRect();
      const anchor = u.posToVal(event.clientX - rect.left, 'x') * 1e12;
      const factor = 1.0015 ** event.deltaY;
      const [t0, t1] = shown();
      onRange(anchor - (anchor - t0) * factor, anchor + (t1 - anchor) * factor);
    },
    { passive: false },
  );
  bindTouch(u, onRange, shown);
}

// One finger drags the view along, two fingers pinch it; vertical swipes
// still scroll the page (touch-action: pan-y in the style sheet).
function bindTouch(u, onRange, shown) {
  const touches = new Map();
  let start = null;
  const snapshot = () => {
    const rect = u.over.getBoundingClientRect();
    const xs = [...touches.values()].map((x) => x - rect.left);
    return { xs, window: shown(), width: rect.width };
  };
  u.over.addEventListener('pointerdown', (event) => {
    if (event.pointerType !== 'touch') return;
    touches.set(event.pointerId, event.clientX);
    u.over.setPointerCapture?.(event.pointerId);
    start = snapshot();
  });
  u.over.addEventListener('pointermove', (event) => {
    if (event.pointerType !== 'touch' || !touches.has(event.pointerId) || !start) return;
    touches.set(event.pointerId, event.clientX);
    const now = snapshot();
    const [t0, t1] = start.window;
    const perPx = (t1 - t0) / start.width;
    if (start.xs.length === 1 && now.xs.length === 1) {
      const shift = (now.xs[0] - start.xs[0]) * perPx;
      onRange(t0 - shift, t1 - shift);
    } else if (start.xs.length >= 2 && now.xs.length >= 2) {
      const before = Math.abs(start.xs[1] - start.xs[0]);
      const after = Math.abs(now.xs[1] - now.xs[0]);
      if (before < 10 || after < 10) return;
      // The time under the fingers' first midpoint stays under their midpoint.
      const anchor = t0 + ((start.xs[0] + start.xs[1]) / 2) * perPx;
      const span = ((t1 - t0) * before) / after;
      const at = (now.xs[0] + now.xs[1]) / 2 / start.width;
      onRange(anchor - span * at, anchor + span * (1 - at));
    }
  });
  const lift = (event) => {
    if (!touches.delete(event.pointerId)) return;
    start = touches.size > 0 ? snapshot() : null;
  };
  u.over.addEventListener('pointerup', lift);
  u.over.addEventListener('pointercancel', lift);
}

// The keys every chart takes when it has the focus; `shown()` is the chart's
// window [t0, t1] in ps. `extra` maps more keys
// to actions; an action returns false to let the key through.
export function bindKeys(element, { shown, onRange, end, extra = {} }) {
  element.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const [t0, t1] = shown();
    const span = t1 - t0;
    const step = event.shiftKey ? span / 2 : span / 10;
    const zoom = (factor) => {
      const middle = (t0 + t1) / 2;
      onRange(middle - (span * factor) / 2, middle + (span * factor) / 2);
    };
    const actions = {
      ArrowLeft: () => onRange(t0 - step, t1 - step),
      ArrowRight: () => onRange(t0 + step, t1 + step),
      '+': () => zoom(0.5),
      '=': () => zoom(0.5),
      '-': () => zoom(2),
      '−': () => zoom(2),
      _: () => zoom(2),
      Home: () => onRange(0, span),
      End: () => onRange(end - span, end),
      ...extra,
    };
    const action = actions[event.key];
    if (action && action(event) !== false) event.preventDefault();
  });
}

// uPlot's setSelect hook: a drag of a few pixels or more zooms to what it covers.
export function selectHook(onRange) {
  return (chart) => {
    const { left, width } = chart.select;
    if (width >= 4) {
      onRange(chart.posToVal(left, 'x') * 1e12, chart.posToVal(left + width, 'x') * 1e12);
    }
    chart.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
  };
}

// Keeps a [t0, t1] window inside [0, end] and at least `minimum` wide.
export function clampRange(t0, t1, end, minimum) {
  let span = Math.max(t1 - t0, minimum);
  span = Math.min(span, end);
  let start = Math.min(Math.max(0, t0), end - span);
  if (!(span > 0)) {
    start = 0;
    span = Math.max(end, minimum);
  }
  return [start, start + span];
}

// The width a chart may take: its container's, or on paper the printed page's.
export function chartWidth(container) {
  return Math.max(280, Math.floor(container.clientWidth));
}
