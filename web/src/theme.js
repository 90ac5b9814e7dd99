// The charts' colours, read from the style sheet's custom properties so that
// the dark theme (prefers-color-scheme) and print change them in one place.
// Read afresh on every draw: a change of the reader's scheme redraws the charts.

const NAMES = {
  text: '--text',
  muted: '--muted',
  grid: '--grid',
  surface: '--surface',
  call: '--mark-call',
  selectedCall: '--mark-selected-call',
  pass: '--mark-pass',
  warning: '--mark-warning',
  exception: '--mark-exception',
  fault: '--mark-fault',
  end: '--mark-fault',
  windowFill: '--window-fill',
  windowLine: '--window-line',
  bar: '--bar',
  barEdge: '--bar-edge',
  pause: '--pause',
  pauseText: '--pause-text',
  hovered: '--hovered',
  cut: '--cut',
  cursorA: '--cursor-a',
  cursorB: '--cursor-b',
  probe: '--probe',
  pitch: '--pitch',
};

export function palette() {
  const style = getComputedStyle(document.documentElement);
  const colours = {};
  for (const [key, name] of Object.entries(NAMES)) colours[key] = style.getPropertyValue(name).trim();
  colours.lanes = [1, 2, 3, 4].map((n) => style.getPropertyValue(`--lane-${n}`).trim());
  colours.laneFills = [1, 2, 3, 4].map((n) => style.getPropertyValue(`--lane-${n}-fill`).trim());
  return colours;
}

// Runs `redraw` whenever the reader's colour scheme changes.
export function onSchemeChange(redraw) {
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', redraw);
}
