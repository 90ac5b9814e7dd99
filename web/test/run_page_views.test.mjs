// The run page as a reader meets it beyond the mouse on a desk: the time
// axis at every zoom, on paper, from the keyboard alone, to a screen reader
// (axe-core's WCAG 2 A and AA rules), in the dark scheme, on a phone; and the
// pages of long runs (an hour of the tune), loaded by headless Chromium.
//
//   node run_page_views.test.mjs views|long-runs
//   environment: see page_test_support.mjs

import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { startBrowser } from './browser.mjs';
import { MELODY, chartPoint, contrast, loadClean as load, runBench } from './page_test_support.mjs';

const which = process.argv[2];
const require = createRequire(import.meta.url);

let chromium;
before(async () => {
  chromium = await startBrowser();
});
after(async () => {
  await chromium?.stop();
});
const loadClean = (t, file, options) => load(t, chromium.browser, file, options);
const frame = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));

// The x axis of a chart as drawn: each tick's time in ps, its label, the
// axis title, the label widths in the axis font and the ticks' positions.
function timeAxis(page, chart) {
  return page.evaluate((name) => {
    const u = window.runPage[name].chart;
    const axis = u.axes[0];
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = axis.font[0];
    const [incr, space] = axis._found;
    return {
      splits: axis._splits,
      labels: axis._values,
      title: typeof axis.label === 'function' ? axis.label(u, 0, incr, space) : axis.label,
      widths: axis._values.map((label) => ctx.measureText(label).width),
      xs: axis._splits.map((s) => u.valToPos(s, 'x')),
      min: u.scales.x.min,
      max: u.scales.x.max,
    };
  }, chart);
}

// A label's time in ps, read the way a person reads it: seconds, or an
// offset in the title's unit after the title's origin.
const UNIT_PS = { s: 1e12, ms: 1e9, 'µs': 1e6, ns: 1e3 };
function readTick(title, label) {
  const offset = /^device time: ticks in (\S+) after ([\d.]+) s$/.exec(title);
  if (offset) {
    assert.match(label, /^\+\d+(\.\d+)?$/);
    return { ps: Number(offset[2]) * 1e12 + Number(label) * UNIT_PS[offset[1]], digitPs: UNIT_PS[offset[1]] * 10 ** -(label.split('.')[1] || '').length };
  }
  assert.equal(title, 'device time (s)');
  return { ps: Number(label) * 1e12, digitPs: 1e12 * 10 ** -(label.split('.')[1] || '').length };
}

if (which === 'views') {
  test('the run page away from the mouse', async (t) => {
    const run = runBench('views', MELODY, ['--passes', '1']);
    assert.equal(run.code, 0, run.stderr);

    await t.test('axe-core finds no serious or critical WCAG 2 A/AA violation, in either colour scheme', async (t) => {
      const axe = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
      for (const scheme of ['light', 'dark']) {
        const { page, problems } = await loadClean(t, run.page);
        await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
        await frame(page);
        // The page with a tooltip open and a row selected, as a reader leaves it.
        await page.focus('#piano-roll');
        await page.keyboard.press(']');
        await page.evaluate(axe);
        const found = await page.evaluate(async () => {
          const result = await window.axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa'] } });
          return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')).slice(0, 5) }));
        });
        const serious = found.filter((v) => v.impact === 'serious' || v.impact === 'critical');
        assert.deepEqual(serious, [], `${scheme}: ${JSON.stringify(serious)}`);
        assert.deepEqual(problems.requests, [], 'axe made no request');
      }
    });

    await t.test('the dark scheme: dark page, light text, and the charts drawn in it', async (t) => {
      const { page } = await loadClean(t, run.page);
      const colours = async () => page.evaluate(() => {
        const style = getComputedStyle(document.body);
        const surface = getComputedStyle(document.querySelector('section')).backgroundColor;
        const u = window.runPage.wave.chart;
        return { text: style.color, surface, axis: u.axes[0].stroke(u, 0) };
      });
      const light = await colours();
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
      await frame(page);
      const dark = await colours();
      const rgb = (css) => css.match(/\d+/g).slice(0, 3).map(Number);
      assert.ok(contrast(rgb(dark.text), rgb(dark.surface)) >= 7, `${dark.text} on ${dark.surface}`);
      assert.ok(rgb(dark.surface).every((v) => v < 60), `a dark surface: ${dark.surface}`);
      assert.notEqual(dark.axis, light.axis, 'the axes follow the scheme');
    });

    await t.test('the pause labels on the piano roll read at 4.5:1 or more', async (t) => {
      for (const scheme of ['light', 'dark']) {
        const { page } = await loadClean(t, run.page);
        await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
        await page.evaluate(() => window.runPage.pianoRoll.redraw());
        await frame(page);
        // The label "silence 3.000 s" sits in the middle of the first pause; its
        // darkest (or lightest) pixel against the shading around it.
        const seen = await page.evaluate(() => {
          const u = window.runPage.pianoRoll.chart;
          const first = window.runPage.view.tones[0];
          const x = Math.round(u.valToPos(first.start_ps / 2 / 1e12, 'x', true));
          const y = Math.round(u.bbox.top + u.bbox.height / 2);
          // The canvas is transparent where nothing is drawn: pixels as seen over the section.
          const surface = getComputedStyle(document.getElementById('piano-roll-section')).backgroundColor.match(/\d+/g).map(Number);
          const over = (d, i) => [0, 1, 2].map((k) => Math.round((d[i + k] * d[i + 3] + surface[k] * (255 - d[i + 3])) / 255));
          const box = u.ctx.getImageData(x - 50, y - 12, 100, 16).data;
          const pixels = [];
          for (let i = 0; i < box.length; i += 4) pixels.push(over(box, i));
          const background = over(u.ctx.getImageData(x, y + 31, 1, 1).data, 0);
          return { pixels, background };
        });
        const best = Math.max(...seen.pixels.map((p) => contrast(p, seen.background)));
        assert.ok(best >= 4.5, `${scheme}: ${best.toFixed(2)}:1 against ${seen.background}`);
      }
    });

    await t.test('on paper (print media at an A4 page\'s width): charts fit, every row prints, no controls', async (t) => {
      // A4 is 210 mm wide; less the browser's default margins of 1 cm, 718 CSS px.
      const { page } = await loadClean(t, run.page, { viewport: { width: 1280, height: 900 } });
      await page.setViewport({ width: 718, height: 1000 });
      await page.emulateMediaType('print');
      await frame(page);
      await frame(page);
      const seen = await page.evaluate(() => {
        const width = document.documentElement.clientWidth;
        const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
        const charts = [...document.querySelectorAll('.chart canvas')].map((canvas) => ({
          id: canvas.closest('.chart').id,
          right: canvas.getBoundingClientRect().right,
        }));
        const clipped = [...document.querySelectorAll('.scroller')].map((s) => s.scrollHeight - s.clientHeight);
        const lastCells = [...document.querySelectorAll('#note-table tr.tone td:last-child, #call-table td:last-child')].map((td) => td.getBoundingClientRect().right);
        const controls = [...document.querySelectorAll('button:not(.sort), select, input, audio')].filter(shown).map((el) => el.id || el.outerHTML.slice(0, 60));
        const callRows = [...document.querySelectorAll('#call-table tbody tr')].filter(shown).length;
        return { width, charts, clipped, rightmost: Math.max(...lastCells), controls, callRows };
      });
      assert.ok(seen.charts.length >= 2);
      for (const chart of seen.charts) assert.ok(chart.right <= seen.width, `${chart.id} ends at ${chart.right} px of ${seen.width}`);
      assert.deepEqual(seen.clipped.filter((px) => px > 1), [], 'no table cut by its scroll box');
      assert.equal(seen.callRows, 69, 'every ROM call prints');
      assert.ok(seen.rightmost <= seen.width, `the tables' last column ends at ${seen.rightmost} px of ${seen.width}`);
      assert.deepEqual(seen.controls, [], 'no control is printed');
      // A real print to A4 from a screen 1280 px wide: in the print layout the charts take its width.
      const { page: wide } = await loadClean(t, run.page, { viewport: { width: 1280, height: 900 } });
      await wide.evaluate(() => {
        window.printLayouts = [];
        matchMedia('print').addEventListener('change', (event) => {
          if (!event.matches) return;
          window.printLayouts.push({
            width: document.documentElement.clientWidth,
            rights: [...document.querySelectorAll('.chart canvas')].map((canvas) => canvas.getBoundingClientRect().right),
          });
        });
      });
      const pdf = await wide.pdf({ format: 'A4' });
      assert.ok(pdf.length > 10000);
      const layouts = await wide.evaluate(() => window.printLayouts);
      assert.ok(layouts.length > 0, 'the print layout was seen');
      for (const layout of layouts) {
        assert.ok(layout.width < 1280, `printing lays the page out anew: ${layout.width} px`);
        for (const right of layout.rights) assert.ok(right <= layout.width + 1, `a chart ends at ${right} px of the printed ${layout.width}`);
      }
    });

    await t.test('from the keyboard alone: Tab reaches every control, chart and row; Enter and the chart keys act', async (t) => {
      const { page } = await loadClean(t, run.page);
      const reachable = await page.evaluate(() => {
        const shown = (el) => el.getClientRects().length > 0 && !el.closest('[hidden]') && !el.disabled;
        const id = (el, i) => el.id || `${el.tagName.toLowerCase()}${el.dataset.index ?? el.dataset.tone ?? ''}:${i}`;
        const wanted = [...document.querySelectorAll('button, select, input, a[href], summary, .chart, tr.item, .scroller, audio')].filter(shown);
        wanted.forEach((el, i) => { el.dataset.keyTarget = id(el, i); });
        return wanted.map((el) => el.dataset.keyTarget);
      });
      assert.ok(reachable.filter((key) => key.startsWith('tr')).length >= 7 + 69, 'the rows are among them');
      const reached = new Set();
      for (let i = 0; i < reachable.length * 2 + 20; i += 1) {
        await page.keyboard.press('Tab');
        const key = await page.evaluate(() => document.activeElement?.closest('[data-key-target]')?.dataset.keyTarget ?? null);
        if (key) reached.add(key);
        if (reached.size === reachable.length) break;
      }
      assert.deepEqual(reachable.filter((key) => !reached.has(key)), [], 'nothing Tab never reaches');

      // Enter on the third row of the note table zooms the wave to tone 3.
      const third = await page.evaluate(() => window.runPage.view.tones[2]);
      await page.focus('#note-table tr[data-tone="3"]');
      await page.keyboard.press('Enter');
      const window3 = await page.evaluate(() => window.runPage.wave.window());
      assert.ok(window3[0] <= third.start_ps && window3[1] >= third.end_ps && window3[1] - window3[0] < 1.1 * (third.end_ps - third.start_ps));
      // Enter on a call row selects that call.
      await page.focus('#call-table tr[data-index="5"]');
      await page.keyboard.press('Enter');
      assert.equal(await page.evaluate(() => window.runPage.view.selectedCallPs), await page.evaluate(() => window.runPage.view.calls[5].t));
      // The piano roll: ] steps to the first bar and shows its row, Enter zooms the wave to it.
      await page.focus('#piano-roll');
      await page.keyboard.press(']');
      await page.keyboard.press(']');
      assert.equal(await page.$eval('#piano-roll .tooltip', (el) => (el.hidden ? null : el.dataset.tone)), '2', 'the tooltip from the keyboard');
      await page.keyboard.press('Enter');
      const second = await page.evaluate(() => window.runPage.view.tones[1]);
      const window2 = await page.evaluate(() => window.runPage.wave.window());
      assert.ok(window2[0] <= second.start_ps && window2[1] >= second.end_ps);
      // The wave: + zooms in around the middle, arrows pan, Home and End go to the ends.
      await page.focus('#wave');
      const end = await page.evaluate(() => window.runPage.view.summary.end.time_ps);
      const cases = [
        ['+', ([a, b]) => [(3 * a + b) / 4, (a + 3 * b) / 4]],
        ['-', ([a, b]) => [a - (b - a) / 2, b + (b - a) / 2]],
        ['ArrowRight', ([a, b]) => [a + (b - a) / 10, b + (b - a) / 10]],
        ['ArrowLeft', ([a, b]) => [a - (b - a) / 10, b - (b - a) / 10]],
        ['Home', ([a, b]) => [0, b - a]],
        ['End', ([a, b]) => [end - (b - a), end]],
      ];
      for (const [key, expected] of cases) {
        const before = await page.evaluate(() => window.runPage.wave.window());
        await page.keyboard.press(key);
        const seen = await page.evaluate(() => window.runPage.wave.window());
        expected(before).forEach((v, i) => assert.ok(Math.abs(seen[i] - v) < 2, `${key}: ${seen} against ${expected(before)}`));
      }
      // ] steps the probe to the top lane's next edge and reads its pulse out.
      // From 100 µs before D5's first edge (C5's last edge is 1.6 ms before it).
      await page.evaluate((tone) => window.runPage.wave.setRange(tone.start_ps - 100e6, tone.start_ps + 3 * tone.period_ps), second);
      await page.keyboard.press('Escape');
      await page.keyboard.press(']');
      assert.equal(await page.evaluate(() => window.runPage.view.probePs), second.start_ps);
      assert.match(await page.$eval('#wave-cursor', (el) => el.textContent), /pulse of tone 2: period 1703\.400 µs/);
    });

    await t.test('the tooltip opens where it fits: above a low note, left of a late one', async (t) => {
      const { page } = await loadClean(t, run.page, { viewport: { width: 1000, height: 700 } });
      const tones = await page.evaluate(() => window.runPage.pianoRoll.pitched);
      for (const tone of [tones[0], tones[tones.length - 1]]) {
        const bar = await chartPoint(page, 'pianoRoll', (tone.start_ps + tone.end_ps * 3) / 4 / 1e12, tone.key);
        await page.mouse.move(bar.x, bar.y);
        await page.waitForFunction((index) => document.querySelector('#piano-roll .tooltip')?.dataset.tone === String(index), {}, tone.index);
        const seen = await page.evaluate(() => {
          const tip = document.querySelector('#piano-roll .tooltip').getBoundingClientRect();
          const chart = document.getElementById('piano-roll').getBoundingClientRect();
          return { tip: [tip.left, tip.top, tip.right, tip.bottom], chart: [chart.left, chart.top, chart.right, chart.bottom], height: innerHeight };
        });
        assert.ok(seen.tip[3] <= seen.chart[3] + 0.5, `tone ${tone.index}: the tooltip stays above the chart's bottom: ${seen.tip} in ${seen.chart}`);
        assert.ok(seen.tip[2] <= seen.chart[2] + 0.5, `tone ${tone.index}: and inside its right edge: ${seen.tip} in ${seen.chart}`);
        assert.ok(seen.tip[3] <= seen.height, 'and inside the window');
      }
    });

    await t.test('on a phone: one finger drags the wave along, two pinch it', async (t) => {
      const { page } = await loadClean(t, run.page, { viewport: { width: 390, height: 844, hasTouch: true, isMobile: true } });
      const first = await page.evaluate(() => window.runPage.view.tones[0]);
      await page.evaluate((tone) => window.runPage.wave.setRange(tone.start_ps, tone.end_ps), first);
      const box = await page.evaluate(() => {
        const u = window.runPage.wave.chart;
        u.root.scrollIntoView({ block: 'center' });
        const r = u.over.getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height };
      });
      const session = await page.createCDPSession();
      const touch = (type, points) => session.send('Input.dispatchTouchEvent', {
        type,
        touchPoints: points.map(([x, y], id) => ({ x, y, id })),
      });
      const y = box.top + box.height / 2;
      const x = (f) => box.left + box.width * f;
      // One finger from 60 % to 40 % of the plot: the view moves a fifth of its span later.
      const before = await page.evaluate(() => window.runPage.wave.window());
      await touch('touchStart', [[x(0.6), y]]);
      for (const f of [0.55, 0.5, 0.45, 0.4]) await touch('touchMove', [[x(f), y]]);
      await touch('touchEnd', []);
      const dragged = await page.evaluate(() => window.runPage.wave.window());
      const span = before[1] - before[0];
      assert.ok(Math.abs(dragged[0] - before[0] - span / 5) < span / 50, `dragged from ${before} to ${dragged}`);
      // Two fingers from 40 %/60 % apart to 20 %/80 %: three times closer.
      await touch('touchStart', [[x(0.4), y], [x(0.6), y]]);
      for (const f of [0.35, 0.3, 0.25, 0.2]) await touch('touchMove', [[x(f), y], [x(1 - f), y]]);
      await touch('touchEnd', []);
      const pinched = await page.evaluate(() => window.runPage.wave.window());
      const ratio = (pinched[1] - pinched[0]) / (dragged[1] - dragged[0]);
      assert.ok(Math.abs(ratio - 1 / 3) < 0.02, `the span shrank by ${ratio}`);
    });

    await t.test('the time axis: from 200 ns to the whole run every label is distinct, true to its tick and clear of the next', async (t) => {
      const { page } = await loadClean(t, run.page);
      const end = await page.evaluate(() => window.runPage.view.summary.end.time_ps);
      const spans = [200e3, 1e6, 2.5e6, 10e6, 25e6, 200e6, 1e9, 2.5e9, 10e9, 250e9, 2e12, end];
      for (const chart of ['wave', 'pianoRoll']) {
        for (const centre of [3.0000168e12, 6.5e12]) {
          for (const span of spans) {
            await page.evaluate((name, a, b) => window.runPage[name].setRange(a, b), chart, centre - span / 2, centre + span / 2);
            await frame(page);
            const axis = await timeAxis(page, chart);
            const where = `${chart} ${span / 1e12} s around ${centre / 1e12} s: ${axis.title} | ${axis.labels.join(' | ')}`;
            assert.ok(axis.labels.length >= 2, where);
            assert.equal(new Set(axis.labels).size, axis.labels.length, `distinct: ${where}`);
            axis.splits.forEach((s, i) => {
              const read = readTick(axis.title, axis.labels[i]);
              assert.ok(Math.abs(read.ps - s * 1e12) <= read.digitPs / 2 + 1e-3 * read.digitPs, `true to its tick ${s}: ${where}`);
            });
            for (let i = 1; i < axis.xs.length; i += 1) {
              const gap = axis.xs[i] - axis.xs[i - 1];
              assert.ok(gap >= (axis.widths[i] + axis.widths[i - 1]) / 2 + 4, `clear of each other: ${where}`);
            }
          }
        }
      }
    });
  });
}

if (which === 'long-runs') {
  test('the page of an hour', async (t) => {
    const run = runBench('hour', MELODY, ['--seconds', '3600', '--quiet']);
    assert.equal(run.code, 0, run.stderr);
    const { page } = await loadClean(t, run.page);

    await t.test('the ROM calls are ticks in the band above the plot, never a strip in the lowest row', async () => {
      await frame(page);
      const seen = await page.evaluate(() => {
        const { pianoRoll, view } = window.runPage;
        const u = pianoRoll.chart;
        // The ticks' colour (the same amber before the page had a palette).
        const colour = getComputedStyle(document.documentElement).getPropertyValue('--mark-call').trim() || '#b45309';
        const target = [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16));
        const isCall = (d, i) => [0, 1, 2].every((k) => Math.abs(d[i + k] - target[k]) <= 30) && d[i + 3] > 200;
        const count = (y0, y1) => {
          const data = u.ctx.getImageData(u.bbox.left, y0, u.bbox.width, y1 - y0).data;
          let n = 0;
          for (let i = 0; i < data.length; i += 4) if (isCall(data, i)) n += 1;
          return n;
        };
        // The lowest note row holds no tone (the axis starts a semitone below the lowest note).
        const low = u.scales.y.min;
        const rowTop = Math.round(u.valToPos(low + 1, 'y', true));
        const rowBottom = Math.round(u.valToPos(low, 'y', true));
        return {
          inPlot: count(u.bbox.top, u.bbox.top + u.bbox.height),
          lowestRow: count(rowTop, rowBottom),
          inBand: count(u.bbox.top - 30 * devicePixelRatio, u.bbox.top),
          calls: view.markers.length,
        };
      });
      assert.ok(seen.calls > 50000, `${seen.calls} calls`);
      assert.equal(seen.lowestRow, 0, 'nothing drawn in the lowest row');
      assert.equal(seen.inPlot, 0, 'no call tick inside the plot');
      assert.ok(seen.inBand > 500, `the calls are in the band: ${seen.inBand} pixels`);
    });

    await t.test('the filter waits for the typing to pause, and narrows what it found', async () => {
      const runs = Number(await page.$eval('#call-table', (el) => el.dataset.filterRuns));
      // Seven keys within a few milliseconds, sent in one go so that a loaded machine cannot space them out.
      await page.$eval('#call-filter', (el) => {
        for (const key of 'pwmgenp') {
          el.value += key;
          el.dispatchEvent(new Event('input', { bubbles: true }));
        }
      });
      await page.waitForFunction((n) => Number(document.getElementById('call-table').dataset.filterRuns) > n, { timeout: 20000 }, runs);
      await new Promise((resolve) => setTimeout(resolve, 400));
      assert.equal(Number(await page.$eval('#call-table', (el) => el.dataset.filterRuns)), runs + 1, 'seven keys, one filtering');
      const expected = await page.evaluate(() => window.runPage.view.calls.filter((c) => c.op === 'PWMGenPeriodSet').length);
      assert.equal(await page.evaluate(() => window.runPage.view.markers.length), expected);
      assert.match(await page.$eval('#call-count', (el) => el.textContent), new RegExp(`of ${expected} matching`));
    });

    await t.test('the note table: any page by number or the last, and a late tone\'s row found from its bar', async () => {
      const tones = await page.evaluate(() => window.runPage.view.tones.length);
      assert.ok(tones > 6000);
      await page.click('#note-pager button[aria-label="last page"]');
      const lastPage = Math.ceil(tones / 200);
      assert.match(await page.$eval('#note-count', (el) => el.textContent), new RegExp(`tones ${(lastPage - 1) * 200 + 1}–${tones} of ${tones}`));
      await page.$eval('#note-pager input', (input) => { input.value = '12'; input.dispatchEvent(new Event('change')); });
      assert.match(await page.$eval('#note-count', (el) => el.textContent), /tones 2201–2400 of/);
      // Tone 4321's bar, in a piano roll zoomed onto it, turns the table to page 22 and marks its row.
      const tone = await page.evaluate(() => window.runPage.view.tones[4320]);
      await page.evaluate((tn) => window.runPage.pianoRoll.setRange(tn.start_ps - 1e12, tn.end_ps + 1e12), tone);
      await frame(page);
      const bar = await chartPoint(page, 'pianoRoll', (tone.start_ps + tone.end_ps) / 2 / 1e12, tone.key);
      await page.mouse.click(bar.x, bar.y);
      assert.match(await page.$eval('#note-count', (el) => el.textContent), /tones 4201–4400 of/);
      const selected = await page.$$eval('#note-table tr.selected', (trs) => trs.map((tr) => {
        const box = tr.getBoundingClientRect();
        const scroller = tr.closest('.scroller').getBoundingClientRect();
        return { tone: tr.dataset.tone, visible: box.top >= scroller.top && box.bottom <= scroller.bottom };
      }));
      assert.deepEqual(selected, [{ tone: '4321', visible: true }]);
    });
  });
}
