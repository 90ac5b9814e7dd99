// Takes the picture of a run page for docs/run-page.md: summary, sound, the
// piano roll with one bar hovered, the pitch track, and the signals zoomed
// into the first tone's first periods with cursors A and B on two rising
// edges and the probe on an edge, its pulse read out.
//
//   node screenshot.mjs PAGE.html OUT.png

import { openPage, startBrowser } from './browser.mjs';

const [file, out] = process.argv.slice(2);
if (!file || !out) {
  console.error('usage: node screenshot.mjs PAGE.html OUT.png');
  process.exit(2);
}
const chromium = await startBrowser();
try {
  const { page, state } = await openPage(chromium.browser, file, { viewport: { width: 1100, height: 2200 } });
  if (state !== 'ready') throw new Error(`${file} did not load`);
  const target = await page.evaluate(() => {
    const { pianoRoll, wave } = window.runPage;
    const first = pianoRoll.pitched[0];
    const period = first.period_ps;
    wave.setRange(first.start_ps - 0.5 * period, first.start_ps + 4.5 * period);
    wave.setCursor('a', first.start_ps + period);
    wave.setCursor('b', first.start_ps + 2 * period);
    // The probe on the falling edge after A.
    for (let i = 0; i < 4; i += 1) wave.stepEdge(1);
    const audio = document.getElementById('sound');
    audio.currentTime = (first.start_ps + 3.2 * period) / 1e12;
    const hovered = pianoRoll.pitched[2];
    const u = pianoRoll.chart;
    const box = u.over.getBoundingClientRect();
    const bottom = document.getElementById('wave-section').getBoundingClientRect().bottom + window.scrollY;
    return {
      x: box.left + u.valToPos((hovered.start_ps + hovered.end_ps) / 2 / 1e12, 'x'),
      y: box.top + window.scrollY + u.valToPos(hovered.key, 'y'),
      bottom,
    };
  });
  await page.waitForFunction(() => document.getElementById('sound').seeking === false);
  // Onto the bar from beside it, so that the chart sees the pointer arrive.
  await page.mouse.move(target.x - 40, target.y + 30);
  await page.mouse.move(target.x, target.y, { steps: 4 });
  await page.waitForFunction(() => !document.querySelector('#piano-roll .tooltip').hidden);
  await page.screenshot({ path: out, clip: { x: 0, y: 0, width: 1100, height: target.bottom + 10 }, captureBeyondViewport: true });
} finally {
  await chromium.stop();
}
