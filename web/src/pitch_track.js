// The pitch track: each tone's measured frequency against its target, the
// equal-tempered frequency of the note it is nearest (A4 = 440 Hz, as the
// bench names notes), as the cents between them, at the tone's time. A point
// per tone; hovering or stepping to one (with [ and ]) reads it out, a click
// or Enter zooms the wave to it.

import uPlot from 'uplot';
import { frequency } from './format.js';
import { timeOverlays } from './overlays.js';
import { keyHz } from './tones.js';
import { palette } from './theme.js';
import { bindKeys, bindZoom, chartWidth, clampRange, selectHook, timeAxis, valueAxis, zoomCursor } from './chart_controls.js';

const signedCents = (cents) => `${cents >= 0 ? '+' : '−'}${Math.abs(cents).toFixed(2)} cents`;

export function pitchText(tone) {
  return `tone ${tone.index} ${tone.note}: ${frequency(tone.frequency_hz)} against ${frequency(keyHz(tone.key))}, `
    + signedCents(tone.cents);
}

export function createPitchTrack(container, readout, view, { onToneClick }) {
  const pitched = view.tones.filter((tone) => tone.key !== undefined);
  const endPs = view.summary.end.time_ps;
  const reach = Math.max(5, ...pitched.map((tone) => Math.ceil(Math.abs(tone.cents) + 1)));
  let selected = -1;

  const show = (i) => {
    selected = i;
    readout.textContent = i >= 0 ? pitchText(pitched[i]) : 'Hover a point, or step with [ and ], for its frequency and target.';
    readout.dataset.tone = i >= 0 ? String(pitched[i].index) : '';
  };
  const setRange = (t0, t1) => {
    const [a, b] = clampRange(t0, t1, endPs, 1e6);
    u.setScale('x', { min: a / 1e12, max: b / 1e12 });
  };
  const shown = () => [u.scales.x.min * 1e12, u.scales.x.max * 1e12];

  const drawZero = (u) => {
    const { ctx } = u;
    const y = Math.round(u.valToPos(0, 'y', true)) + 0.5;
    ctx.save();
    ctx.strokeStyle = palette().muted;
    ctx.setLineDash([4 * devicePixelRatio, 4 * devicePixelRatio]);
    ctx.beginPath();
    ctx.moveTo(u.bbox.left, y);
    ctx.lineTo(u.bbox.left + u.bbox.width, y);
    ctx.stroke();
    ctx.restore();
  };

  const u = new uPlot(
    {
      width: chartWidth(container),
      height: 220,
      scales: {
        x: { time: false, auto: false, range: (_, min, max) => [min, max] },
        // A little room past the outermost ticks, so their labels stay inside the plot.
        y: { auto: false, range: () => [-reach * 1.25, reach * 1.25] },
      },
      axes: [timeAxis(), valueAxis({ label: 'cents from the note', size: 64 })],
      series: [{}, {
        label: 'pitch',
        stroke: () => palette().pitch,
        paths: () => null,
        points: { show: true, size: 7, fill: () => palette().pitch, stroke: () => palette().pitch },
      }],
      legend: { show: false },
      cursor: { ...zoomCursor(), points: { show: true, size: 11 } },
      hooks: {
        setCursor: [(u) => {
          if (u.cursor.idx !== null && u.cursor.idx !== undefined && u.cursor.left >= 0) show(u.cursor.idx);
        }],
        setSelect: [selectHook((a, b) => setRange(a, b))],
        drawAxes: [drawZero],
      },
      plugins: [timeOverlays(view)],
    },
    [pitched.map((tone) => (tone.start_ps + tone.end_ps) / 2 / 1e12), pitched.map((tone) => tone.cents)],
    container,
  );
  bindZoom(u, {
    onRange: setRange,
    onWhole: () => setRange(0, endPs),
    onClick: () => {
      if (u.cursor.idx !== null && u.cursor.idx !== undefined) onToneClick(pitched[u.cursor.idx]);
    },
  });
  const step = (direction) => {
    if (pitched.length === 0) return;
    const i = Math.max(0, Math.min(pitched.length - 1, selected < 0 ? (direction > 0 ? 0 : pitched.length - 1) : selected + direction));
    const tone = pitched[i];
    const [t0, t1] = shown();
    if (tone.start_ps < t0 || tone.end_ps > t1) setRange(tone.start_ps - (t1 - t0) / 2, tone.start_ps + (t1 - t0) / 2);
    show(i);
    u.setCursor({ left: u.valToPos((tone.start_ps + tone.end_ps) / 2 / 1e12, 'x'), top: u.valToPos(tone.cents, 'y') });
  };
  bindKeys(container, {
    shown,
    onRange: setRange,
    end: endPs,
    extra: {
      ']': () => step(1),
      '[': () => step(-1),
      Enter: () => (selected >= 0 ? onToneClick(pitched[selected]) : false),
    },
  });
  setRange(0, endPs);
  show(-1);
  return {
    chart: u,
    pitched,
    setRange,
    window: shown,
    redraw: () => u.redraw(false, false),
    resize: () => u.setSize({ width: chartWidth(container), height: u.height }),
  };
}
