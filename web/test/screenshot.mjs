// Takes docs/run-page.png, the picture of a run page: summary, sound, piano roll with
// one bar hovered, and the wave zoomed into the first tone's first periods.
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
  const { page, state } = await openPage(chromium.browser, file, { viewport: { width: 1100, height: 900 } });
  if (state !== 'ready') throw new Error(`${file} did not load`);
  const target = await page.evaluate(() => {
    const { pianoRoll, wave, view } = window.runPage;
    const first = pianoRoll.pitched[0];
    const period = first.period_ps;
    wave.setRange(first.start_ps - 0.5 * period, first.start_ps + 4.5 * period);
    const audio = document.getElementById('sound');
    audio.currentTime = (first.start_ps + 2.2 * period) / 1e12;
    const hovered = pianoRoll.pitched[2];
    const u = pianoRoll.chart;
    const box = u.over.getBoundingClientRect();
    const bottom = document.getElementById('wave-section').getBoundingClientRect().bottom + window.scrollY;
    return {
      x: box.left + u.valToPos((hovered.start_ps + hovered.end_ps) / 2 / 1e12, 'x'),
      y: box.top + window.scrollY + u.valToPos(hovered.key, 'y'),
      bottom,
      calls: view.calls.length,
    };
  });
  await page.waitForFunction(() => document.getElementById('sound').seeking === false);
  await page.mouse.move(target.x, target.y);
  await page.screenshot({ path: out, clip: { x: 0, y: 0, width: 1100, height: target.bottom + 10 }, captureBeyondViewport: true });
} finally {
  await chromium.stop();
}
