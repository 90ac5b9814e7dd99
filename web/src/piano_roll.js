// The tones as a piano roll: one bar per tone at its pitch, from its first
// rising edge to the end of its last period, note names on the axis, pauses
// shaded and labelled. Hovering a bar, or stepping to it with [ and ] from
// the keyboard, shows its row of the note table; clicking it (or Enter) zooms
// the wave to it and turns the note table to its row.

import uPlot from 'uplot';
import { duration, noteName } from './format.js';
import { timeOverlays } from './overlays.js';
import { firstEndingAfter, toneAt } from './tones.js';
import { palette } from './theme.js';
import { bindKeys, bindZoom, chartWidth, clampRange, selectHook, timeAxis, valueAxis, zoomCursor } from './chart_controls.js';
import { placeTooltip } from './tooltip.js';

const PAUSE_LABEL_MIN_PS = 10e9; // pauses under 10 ms are the gaps between notes

function keyRange(pitched) {
  if (pitched.length === 0) return [72, 83]; // C5..B5: where this firmware plays
  let low = Infinity;
  let high = -Infinity;
  for (const tone of pitched) {
    low = Math.min(low, tone.key);
    high = Math.max(high, tone.key);
  }
  return [low - 1, high + 1];
}

export function createPianoRoll(container, view, { onToneClick }) {
  const pitched = view.tones.filter((tone) => tone.key !== undefined);
  const [lowKey, highKey] = keyRange(pitched);
  const keys = [];
  for (let key = lowKey; key <= highKey; key += 1) keys.push(key);
  const endPs = view.summary.end.time_ps;
  let hovered = null;
  let selected = null; // the bar the keyboard stepped to

  const rowHeight = (u) => Math.abs(u.valToPos(0, 'y', true) - u.valToPos(1, 'y', true));
  const barRect = (u, tone) => {
    const h = Math.max(2, rowHeight(u) * 0.7);
    const x0 = u.valToPos(tone.start_ps / 1e12, 'x', true);
    const x1 = u.valToPos(tone.end_ps / 1e12, 'x', true);
    return [x0, u.valToPos(tone.key, 'y', true) - h / 2, Math.max(devicePixelRatio, x1 - x0), h];
  };

  // uPlot's series path builder, given the whole tone list instead of points.
  const barPaths = (u) => {
    const path = new Path2D();
    const t1 = u.scales.x.max * 1e12;
    for (let i = firstEndingAfter(pitched, u.scales.x.min * 1e12); i < pitched.length; i += 1) {
      if (pitched[i].start_ps > t1) break;
      path.rect(...barRect(u, pitched[i]));
    }
    return { stroke: path, fill: path, clip: null, band: null, gaps: null, flags: 0 };
  };

  const drawPauses = (u) => {
    const { ctx } = u;
    const colours = palette();
    const { left, top, width, height } = u.bbox;
    const t0 = u.scales.x.min * 1e12;
    const t1 = u.scales.x.max * 1e12;
    ctx.save();
    const area = new Path2D();
    area.rect(left, top, width, height);
    ctx.clip(area);
    ctx.font = `${12 * devicePixelRatio}px sans-serif`;
    ctx.textAlign = 'center';
    const pause = (from, to, label) => {
      if (to - from < PAUSE_LABEL_MIN_PS || to < t0 || from > t1) return;
      const x0 = Math.max(left, u.valToPos(from / 1e12, 'x', true));
      const x1 = Math.min(left + width, u.valToPos(to / 1e12, 'x', true));
      // A pause narrower than a few pixels shows as the gap between bars alone.
      if (x1 - x0 < 3 * devicePixelRatio) return;
      ctx.fillStyle = colours.pause;
      ctx.fillRect(x0, top, x1 - x0, height);
      // Labelled where the label fits, on paper too.
      const text = `${label} ${duration(to - from)}`;
      if (x1 - x0 > ctx.measureText(text).width + 8 * devicePixelRatio) {
        ctx.fillStyle = colours.pauseText;
        ctx.fillText(text, (x0 + x1) / 2, top + height / 2);
      }
    };
    let previousEnd = 0;
    let lastPassX = -Infinity;
    const first = Math.max(0, firstEndingAfter(view.tones, t0) - 1);
    if (first > 0) previousEnd = view.tones[first - 1].end_ps;
    for (let i = first; i < view.tones.length; i += 1) {
      const tone = view.tones[i];
      if (previousEnd > t1) break;
      pause(previousEnd, tone.start_ps, i === 0 ? 'silence' : 'pause');
      const passX = tone.starts_pass ? u.valToPos(tone.start_ps / 1e12, 'x', true) : NaN;
      // Passes closer than a label's width go unmarked: the bars show them.
      if (passX >= left && passX <= left + width && passX - lastPassX >= 60 * devicePixelRatio) {
        const x = passX;
        lastPassX = x;
        ctx.fillStyle = colours.pass;
        ctx.fillRect(x, top, devicePixelRatio, height);
        ctx.textAlign = 'left';
        ctx.fillStyle = colours.text;
        ctx.fillText(`pass ${tone.pass}`, x + 4 * devicePixelRatio, top + 12 * devicePixelRatio);
        ctx.textAlign = 'center';
      }
      previousEnd = tone.end_ps;
    }
    pause(previousEnd, endPs, view.tones.length === 0 ? 'silence' : 'after the last tone:');
    // The bar in hand, and the tone the run cut short.
    for (const [tone, colour] of [
      [pitched.find((t) => t.index === view.summary.cut_tone), colours.cut],
      [selected, colours.hovered],
      [hovered, colours.hovered],
    ]) {
      if (!tone) continue;
      ctx.strokeStyle = colour;
      ctx.lineWidth = 2 * devicePixelRatio;
      ctx.strokeRect(...barRect(u, tone));
    }
    ctx.restore();
  };

  const tooltip = document.createElement('div');
  tooltip.className = 'tooltip';
  tooltip.id = 'piano-roll-tooltip';
  tooltip.setAttribute('role', 'tooltip');
  tooltip.hidden = true;
  container.appendChild(tooltip);

  // The tooltip beside the bar's point (left, top in the plot's CSS pixels).
  const showTooltip = (u, tone, left, top) => {
    const titles = view.summary.note_table_titles;
    tooltip.replaceChildren();
    const table = document.createElement('table');
    titles.forEach((title, i) => {
      const row = table.insertRow();
      const th = document.createElement('th');
      th.scope = 'row';
      th.textContent = title;
      row.appendChild(th);
      row.insertCell().textContent = tone.row[i];
    });
    tooltip.appendChild(table);
    if (tone.index === view.summary.cut_tone) {
      const cut = document.createElement('p');
      cut.className = 'cut';
      cut.textContent = 'cut short by the end of the run';
      tooltip.appendChild(cut);
    }
    tooltip.dataset.tone = String(tone.index);
    tooltip.hidden = false;
    placeTooltip(tooltip, container, u.over.offsetLeft + left, u.over.offsetTop + top);
  };

  const hoverTone = (u) => {
    const { left, top } = u.cursor;
    let found = null;
    if (left >= 0 && top >= 0) {
      const tone = toneAt(pitched, u.posToVal(left, 'x') * 1e12);
      if (tone && Math.abs(u.posToVal(top, 'y') - tone.key) <= 0.5) found = tone;
    }
    if (found !== hovered) {
      hovered = found;
      u.redraw(false, false);
    }
    if (found) showTooltip(u, found, left, top);
    else if (!selected) tooltip.hidden = true;
  };

  const setRange = (t0, t1) => {
    const [a, b] = clampRange(t0, t1, endPs, 1e6);
    u.setScale('x', { min: a / 1e12, max: b / 1e12 });
  };
  const shown = () => [u.scales.x.min * 1e12, u.scales.x.max * 1e12];

  // Selects a bar from the keyboard: brings it into view and shows its row.
  const select = (tone) => {
    selected = tone;
    if (!tone) {
      tooltip.hidden = true;
      container.removeAttribute('aria-activedescendant');
      u.redraw(false, false);
      return;
    }
    const [t0, t1] = shown();
    if (tone.start_ps < t0 || tone.end_ps > t1) {
      const span = Math.max(t1 - t0, (tone.end_ps - tone.start_ps) * 1.2);
      setRange((tone.start_ps + tone.end_ps) / 2 - span / 2, (tone.start_ps + tone.end_ps) / 2 + span / 2);
    }
    u.redraw(false, false);
    const [x, y] = barRect(u, tone);
    // The bar's corner in the plot's CSS pixels (barRect is in canvas pixels).
    showTooltip(u, tone, (x - u.bbox.left) / devicePixelRatio, (y - u.bbox.top) / devicePixelRatio);
    container.dataset.selectedTone = String(tone.index);
  };
  const step = (direction) => {
    if (pitched.length === 0) return;
    const at = selected ? pitched.indexOf(selected) + direction : direction > 0 ? 0 : pitched.length - 1;
    select(pitched[Math.max(0, Math.min(pitched.length - 1, at))]);
  };

  const xs = pitched.length ? pitched.map((tone) => tone.start_ps / 1e12) : [0];
  const ys = pitched.length ? pitched.map((tone) => tone.key) : [null];
  const u = new uPlot(
    {
      width: chartWidth(container),
      height: Math.min(440, Math.max(250, keys.length * 22 + 90)),
      scales: {
        x: { time: false, auto: false, range: (_, min, max) => [min, max] },
        y: { auto: false, range: () => [lowKey - 0.5, highKey + 0.5] },
      },
      axes: [
        timeAxis(),
        valueAxis({ label: 'note', splits: () => keys, values: (_, splits) => splits.map(noteName), size: 64 }),
      ],
      series: [{}, {
        label: 'tones', stroke: () => palette().barEdge, fill: () => palette().bar, width: 1, paths: barPaths, points: { show: false },
      }],
      legend: { show: false },
      cursor: zoomCursor(),
      hooks: { draw: [drawPauses], setCursor: [hoverTone], setSelect: [selectHook((a, b) => setRange(a, b))] },
      plugins: [timeOverlays(view, { showWaveWindow: true })],
    },
    [xs, ys],
    container,
  );
  u.over.addEventListener('mouseleave', () => {
    if (!selected) tooltip.hidden = true;
  });
  bindZoom(u, {
    onRange: setRange,
    onWhole: () => setRange(0, endPs),
    onClick: (t, key) => {
      const tone = toneAt(pitched, t);
      if (tone && Math.abs(key - tone.key) <= 0.5) onToneClick(tone);
    },
  });
  bindKeys(container, {
    shown,
    onRange: setRange,
    end: endPs,
    extra: {
      ']': () => step(1),
      '[': () => step(-1),
      Enter: () => (selected ? onToneClick(selected) : false),
      Escape: () => select(null),
    },
  });
  container.addEventListener('blur', () => {
    if (selected) select(null);
  });
  setRange(0, endPs);
  return {
    chart: u,
    pitched,
    setRange,
    window: shown,
    select,
    redraw: () => u.redraw(false, false),
    resize: () => u.setSize({ width: chartWidth(container), height: u.height }),
  };
}
