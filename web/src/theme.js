// The charts' colours, read from the style sheet's custom properties so that
// the dark theme (prefers-color-scheme) and print change them in one place.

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

function read() {
  const style = getComputedStyle(document.documentElement);
  const colours = {};
  for (const [key, name] of Object.entries(NAMES)) colours[key] = style.getPropertyValue(name).trim();
  colours.lanes = [1, 2, 3, 4].map((n) => style.getPropertyValue(`--lane-${n}`).trim());
  colours.laneFills = [1, 2, 3, 4].map((n) => style.getPropertyValue(`--lane-${n}-fill`).trim());
  return colours;
}

// Read once per scheme and kept: reading computed style on every draw would
// make the browser recompute the page's style each time.
const dark = matchMedia('(prefers-color-scheme: dark)');
const paper = matchMedia('print');
let current = null;
let currentKey = null;
export function palette() {
  const key = `${dark.matches}/${paper.matches}`;
  if (key !== currentKey) {
    current = read();
    currentKey = key;
  }
  return current;
}

// Redraws whenever the reader's colour scheme changes or the page goes to
// paper and back.
export function onSchemeChange(redraw) {
  dark.addEventListener('change', redraw);
  paper.addEventListener('change', redraw);
}
