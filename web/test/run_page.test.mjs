// The run page in a real browser: pages of real runs of the product image
// and of the fixture images, written by tm4c-sim and loaded from disk by
// headless Chromium, checked through what a reader sees and does (hovering
// bars, clicking, dragging, filtering, playing).
//
//   node run_page.test.mjs product|bad-runs
//   environment: TM4C_SIM (the command), MELODY_ELF (the product image),
//                FIXTURE_DIR (the fixture images), PAGE_TEST_OUT (a scratch folder)

import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { openPage, startBrowser } from './browser.mjs';

const SIM = process.env.TM4C_SIM;
const MELODY = process.env.MELODY_ELF;
const FIXTURES = process.env.FIXTURE_DIR;
const OUT = process.env.PAGE_TEST_OUT;
const which = process.argv[2];
for (const [name, value] of Object.entries({ TM4C_SIM: SIM, MELODY_ELF: MELODY, FIXTURE_DIR: FIXTURES, PAGE_TEST_OUT: OUT })) {
  if (!value) throw new Error(`${name} is not set`);
}

const SAMPLE_S = 1 / 44100;

// Runs the bench into a fresh folder; returns the page's path, stdout and exit code.
function runBench(name, image, args) {
  const folder = path.join(OUT, name);
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  const run = spawnSync(SIM, [image, ...args, '--out', folder], { encoding: 'utf8' });
  if (run.error) throw run.error;
  return { page: path.join(folder, `${path.basename(image, '.elf')}.html`), stdout: run.stdout, stderr: run.stderr, code: run.status };
}

// The tone rows of the note table the command printed: 11 cells each.
function printedRows(stdout) {
  return stdout
    .split('\n')
    .filter((line) => /^\s+\d+\s+\d+\s+\d+\.\d{6}\s/.test(line))
    .map((line) => line.trim().split(/\s+/));
}

let chromium;
before(async () => {
  chromium = await startBrowser();
});
after(async () => {
  await chromium?.stop();
});

async function loadClean(t, file) {
  const opened = await openPage(chromium.browser, file);
  t.after(() => opened.page.close());
  assert.equal(opened.state, 'ready', 'the page reports it could show the run');
  assert.deepEqual(opened.problems.consoleErrors, [], 'no console error');
  assert.deepEqual(opened.problems.pageErrors, [], 'no uncaught error');
  return opened;
}

// Where on screen (CSS px) a device time and a y value of a chart are, with
// the chart scrolled into view, where the mouse can reach it.
function chartPoint(page, chart, seconds, y) {
  return page.evaluate(
    (name, s, value) => {
      const u = window.runPage[name].chart;
      u.root.scrollIntoView({ block: 'nearest' });
      const box = u.over.getBoundingClientRect();
      return { x: box.left + u.valToPos(s, 'x'), y: box.top + u.valToPos(value, 'y') };
    },
    chart,
    seconds,
    y,
  );
}

if (which === 'product') {
  test('the page of one pass of the product image', async (t) => {
    const run = runBench('product', MELODY, ['--passes', '1']);
    assert.equal(run.code, 0, run.stderr);
    assert.match(run.stdout, new RegExp(`HTML page written to ${run.page.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
    const { page, problems } = await loadClean(t, run.page);
    assert.deepEqual(problems.requests, [], 'no request beyond the page itself');
    const rows = printedRows(run.stdout);
    assert.equal(rows.length, 7);

    await t.test('summary', async () => {
      const text = await page.$eval('#summary-list', (el) => el.textContent);
      assert.match(text, /melody\.elf/);
      const version = spawnSync(SIM, ['--version'], { encoding: 'utf8' }).stdout.split('\n')[0];
      assert.match(version, /^tm4c-sim \d+\.\d+\.\d+$/);
      assert.ok(text.includes(version), `the summary names the bench that wrote it, ${version}`);
      assert.match(text, /40 MHz/);
      const trace = JSON.parse(readFileSync(run.page.replace(/\.html$/, '.json'), 'utf8'));
      assert.match(trace.run.run_id, /^[0-9a-f]{16}$/);
      assert.equal(await page.$eval('#summary-run-id', (el) => el.textContent), trace.run.run_id,
        'the page shows the run id the JSON trace of the same run carries');
      // One pass from reset: 92,000,000 delay counts of 3 cycles and 3,773 cycles of
      // code by the core's timing model, the first 35 at 16 MHz.
      assert.match(text, /6\.900095 s/);
      assert.match(text, /passes done: 1 pass\(es\) of the tune completed/);
      assert.equal(await page.$('#notice-end-state'), null);
      assert.equal(await page.$('#notice-cut'), null);
    });

    await t.test('piano roll: 7 tones C5..B5 in order, each at its pitch, with its note-table row on hover', async () => {
      const tones = await page.evaluate(() =>
        window.runPage.pianoRoll.pitched.map((tone) => ({ index: tone.index, key: tone.key, start: tone.start_ps, end: tone.end_ps })),
      );
      assert.equal(tones.length, 7);
      // What the note axis says at each bar's height.
      const axis = await page.evaluate(() => {
        const axis = window.runPage.pianoRoll.chart.axes[1];
        return Object.fromEntries(axis._splits.map((key, i) => [key, axis._values[i]]));
      });
      const names = tones.map((tone) => axis[tone.key]);
      assert.deepEqual(names, ['C5', 'D5', 'E5', 'F5', 'G5', 'A5', 'B5']);
      let previousY = Infinity;
      for (const [i, tone] of tones.entries()) {
        const middle = (tone.start + tone.end) / 2 / 1e12;
        const at = await chartPoint(page, 'pianoRoll', middle, tone.key);
        assert.ok(at.y < previousY, `tone ${tone.index} sits above the lower note before it`);
        previousY = at.y;
        // The bar is drawn there: the canvas holds the bar's colour at its middle.
        const pixel = await page.evaluate(
          (s, key) => {
            const u = window.runPage.pianoRoll.chart;
            const x = Math.round(u.valToPos(s, 'x', true));
            const y = Math.round(u.valToPos(key, 'y', true));
            return Array.from(u.ctx.getImageData(x, y, 1, 1).data);
          },
          middle,
          tone.key,
        );
        // The bar's fill, under the faint band that marks the wave's window.
        const bar = [59, 130, 246];
        assert.ok(pixel.slice(0, 3).every((v, k) => Math.abs(v - bar[k]) <= 12), `tone ${tone.index} has its bar: ${pixel}`);
        await page.mouse.move(at.x, at.y);
        await page.waitForFunction((index) => document.querySelector('#piano-roll .tooltip')?.dataset.tone === String(index), {}, tone.index);
        const shown = await page.$$eval('#piano-roll .tooltip td', (cells) => cells.map((cell) => cell.textContent));
        assert.deepEqual(shown, rows[i], `tone ${tone.index}'s hover shows its printed row`);
      }
      // The note table on the page is the printed one too.
      const table = await page.$$eval('#note-table tr.tone', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
      assert.deepEqual(table, rows);
    });

    await t.test('wave: zoomed into the first tone its periods are 523 Hz at the clock rate', async () => {
      const first = await page.evaluate(() => window.runPage.pianoRoll.pitched[0]);
      // A click on the first bar zooms the wave to that tone...
      const bar = await chartPoint(page, 'pianoRoll', (first.start_ps + first.end_ps) / 2 / 1e12, first.key);
      await page.mouse.click(bar.x, bar.y);
      const window0 = await page.evaluate(() => window.runPage.wave.window());
      assert.ok(window0[0] <= first.start_ps && window0[1] >= first.end_ps && window0[1] - window0[0] < 1.1 * (first.end_ps - first.start_ps));
      // ...and a drag over its first three periods zooms in to them.
      const clockHz = Number(await page.$eval('#summary-clock-rate', (el) => el.dataset.hz));
      // The firmware's arithmetic: PWM clock = system clock / 4, period = PWM clock / 523 - 1 ticks.
      const ticks = Math.floor(clockHz / 4 / 523) - 1;
      const expectedS = (ticks * 4) / clockHz;
      const from = await chartPoint(page, 'wave', first.start_ps / 1e12 - expectedS * 0.2, 0);
      const to = await chartPoint(page, 'wave', first.start_ps / 1e12 + expectedS * 3.1, 0);
      await page.mouse.move(from.x, from.y - 20);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y - 20, { steps: 8 });
      await page.mouse.up();
      const seen = await page.evaluate(() => {
        const u = window.runPage.wave.chart;
        return { xs: Array.from(u.data[0]), pa6: Array.from(u.data[1]), mode: window.runPage.wave.mode(), range: window.runPage.wave.window() };
      });
      assert.equal(seen.mode, 'exact');
      assert.ok(seen.range[1] - seen.range[0] < 5 * expectedS * 1e12, `zoomed to a few periods: ${seen.range}`);
      const rises = seen.xs.filter((x, i) => i > 0 && seen.pa6[i] === 1 && seen.pa6[i - 1] === 0);
      assert.ok(rises.length >= 3, `at least three rising edges in view, saw ${rises.length}`);
      for (let i = 1; i < rises.length; i += 1) {
        const period = rises[i] - rises[i - 1];
        assert.ok(Math.abs(period - expectedS) < 1e-9, `period ${period} s against ${expectedS} s`);
        assert.ok(Math.abs(1 / period - 523) < 0.5, `${1 / period} Hz`);
      }
      // Time on the axis is device time in seconds; the readout under the pointer gives the period.
      const middle = await chartPoint(page, 'wave', (rises[0] + rises[1]) / 2, 0.5);
      await page.mouse.move(middle.x, middle.y);
      assert.match(await page.$eval('#wave-cursor', (el) => el.textContent), /period 1911\.900 µs \(523\.04 Hz\)/);
    });

    await t.test('wave: the whole run is decimated without hiding any edge', async () => {
      await page.click('#zoom-whole');
      const check = await page.evaluate(() => {
        const { wave, view } = window.runPage;
        const [xs, upper, lower] = wave.chart.data;
        const hidden = [];
        let column = 0;
        for (const t of view.pa6.times) {
          const s = t / 1e12;
          while (column + 1 < xs.length - 1 && xs[column + 1] <= s) column += 1;
          if (!(upper[column] === 1 && lower[column] === 0)) hidden.push(s);
        }
        return { mode: wave.mode(), edges: view.pa6.times.length, hidden: hidden.length };
      });
      assert.equal(check.mode, 'decimated');
      assert.ok(check.edges > 3000);
      assert.equal(check.hidden, 0, 'every edge lies in a column drawn from low to high');
    });

    await t.test('sound: as long as the run, and playing moves the playhead on both charts', async () => {
      const deviceS = Number(await page.$eval('#summary-device-time', (el) => el.dataset.ps)) / 1e12;
      await page.waitForFunction(() => Number.isFinite(document.getElementById('sound').duration));
      const durationS = await page.$eval('#sound', (audio) => audio.duration);
      assert.ok(Math.abs(durationS - deviceS) <= SAMPLE_S, `audio ${durationS} s against device time ${deviceS} s`);
      assert.equal(await page.$eval('#sound', (audio) => audio.dataset.source), 'embedded');
      await page.$eval('#follow', (box) => {
        box.checked = false;
      });
      await page.evaluate(() => {
        const audio = document.getElementById('sound');
        audio.currentTime = 3.2;
        return audio.play();
      });
      await page.waitForFunction(() => document.getElementById('sound').currentTime > 3.5, { timeout: 20000 });
      await page.evaluate(() => document.getElementById('sound').pause());
      const heads = await page.evaluate(() => {
        const audio = document.getElementById('sound');
        return ['pianoRoll', 'wave'].map((name) => {
          const u = window.runPage[name].chart;
          const line = u.over.querySelector('.playhead');
          return { hidden: line.hidden, left: parseFloat(line.style.left), expected: u.valToPos(audio.currentTime, 'x') };
        });
      });
      for (const head of heads) {
        assert.equal(head.hidden, false);
        assert.ok(Math.abs(head.left - head.expected) < 1, `playhead at ${head.left} px, audio at ${head.expected} px`);
        assert.ok(head.left > 0);
      }
    });

    await t.test('ROM calls: filtered to PWMGenPeriodSet the table shows the seven periods', async () => {
      await page.select('#call-op', 'PWMGenPeriodSet');
      const shown = await page.$$eval('#call-table tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
      assert.equal(shown.length, 7);
      assert.ok(shown.every((cells) => cells[3] === 'PWMGenPeriodSet'));
      const periods = shown.map((cells) => cells[4].split(', ')[2]);
      assert.deepEqual(periods, rows.map((row) => row[5]), 'the periods the note table says were set');
      assert.equal(await page.evaluate(() => window.runPage.view.markers.length), 7, 'seven markers on the time axis');
      await page.type('#call-filter', '17034');
      assert.equal(await page.$$eval('#call-table tbody tr', (trs) => trs.length), 1);
    });
  });
}

if (which === 'bad-runs') {
  const fixture = (name) => path.join(FIXTURES, `${name}.elf`);
  const cases = [
    {
      name: 'a fault at start-up: an end state with a warning and no tone',
      image: fixture('fixture_fpu_before_access'),
      args: ['--seconds', '1'],
      code: 3,
      notices: { '#notice-end-state': /End state .*FaultISR/, '#notice-no-tone': /No tone/ },
      sound: 'none',
      warnings: 1,
    },
    {
      name: 'abort right after reset: an end state with no edge at all',
      image: fixture('fixture_faults'),
      args: ['--seconds', '1'],
      code: 3,
      notices: { '#notice-end-state': /halted in abort/, '#notice-no-tone': /No tone/ },
      sound: 'none',
    },
    {
      name: 'an NMI handler that never returns, halfway through the tune',
      image: MELODY,
      args: ['--pend', 'nmi@3.45s'],
      code: 3,
      notices: { '#notice-end-state': /halted in NmiSR/, '#notice-cut': /The end of the run cut tone 2 \(D5\)/ },
      tones: ['C5', 'D5'],
      sound: 'embedded',
    },
    {
      name: 'a time limit before the first tone: no tone',
      image: MELODY,
      args: ['--seconds', '2'],
      code: 0,
      notices: { '#notice-no-tone': /No tone/ },
      absent: ['#notice-cut', '#notice-end-state'],
      sound: 'embedded',
    },
    {
      name: 'a time limit in the middle of a tone',
      image: MELODY,
      args: ['--seconds', '3.45'],
      code: 0,
      notices: { '#notice-cut': /The time limit cut tone 2 \(D5\) short/ },
      absent: ['#notice-no-tone', '#notice-end-state'],
      tones: ['C5', 'D5'],
      cutRow: '2',
      sound: 'embedded',
    },
    {
      name: 'a ROM call the bench does not model, after a tone',
      image: fixture('fixture_unmodelled_after_tone'),
      args: ['--seconds', '5'],
      code: 1,
      notices: { '#notice-error': /stopped the run .*ROM call through the system control table \(entry 0x01000044\), slot 3, is not modelled/ },
      tones: ['B5'],
      sound: 'embedded',
    },
    {
      name: 'a run longer than the sound the page carries plays the WAV beside it',
      image: MELODY,
      args: ['--seconds', '62', '--quiet'],
      code: 0,
      notices: { '#notice-cut': /The time limit cut tone/ },
      scale: true,
      sound: 'wav',
    },
  ];

  for (const c of cases) {
    test(c.name, async (t) => {
      const run = runBench(c.name.replace(/[^a-z0-9]+/gi, '_'), c.image, c.args);
      assert.equal(run.code, c.code, run.stderr);
      const { page, problems } = await loadClean(t, run.page);
      const beside = `file://${run.page.replace(/\.html$/, '.wav')}`;
      assert.deepEqual(problems.requests, c.sound === 'wav' ? [beside] : [], 'no request but the WAV beside a long run');
      for (const [selector, pattern] of Object.entries(c.notices)) {
        const text = await page.$eval(selector, (el) => el.textContent).catch(() => null);
        assert.ok(text !== null, `the page shows ${selector}`);
        assert.match(text, pattern);
      }
      for (const selector of c.absent || []) assert.equal(await page.$(selector), null, `no ${selector}`);
      const names = await page.$$eval('#note-table tr.tone', (trs) => trs.map((tr) => tr.cells[8].textContent));
      const bars = await page.evaluate(() => window.runPage.pianoRoll.pitched.length);
      if (c.scale) {
        // Pass after pass of the scale, the last one cut wherever the limit fell.
        assert.ok(names.length > 100);
        names.forEach((name, i) => assert.equal(name, ['C5', 'D5', 'E5', 'F5', 'G5', 'A5', 'B5'][i % 7]));
        assert.equal(bars, names.length);
      } else {
        assert.deepEqual(names, c.tones || []);
        assert.equal(bars, (c.tones || []).length);
      }
      if (c.cutRow) {
        assert.deepEqual(await page.$$eval('#note-table tr.cut', (trs) => trs.map((tr) => tr.cells[1].textContent)), [c.cutRow]);
      }
      if (c.warnings) {
        assert.equal(await page.$$eval('#warnings li', (items) => items.length), c.warnings);
      }
      const audio = await page.$eval('#sound', (el) => ({ source: el.dataset.source, hidden: el.hidden }));
      assert.equal(audio.source, c.sound);
      const note = await page.$eval('#sound-note', (el) => el.textContent);
      if (c.sound === 'none') assert.match(note, /No sound to play/);
      if (c.sound === 'wav') assert.match(note, /plays melody\.wav from the page's folder/);
      if (c.sound !== 'none') {
        await page.waitForFunction(() => Number.isFinite(document.getElementById('sound').duration), { timeout: 20000 });
        const durationS = await page.$eval('#sound', (el) => el.duration);
        const deviceS = Number(await page.$eval('#summary-device-time', (el) => el.dataset.ps)) / 1e12;
        assert.ok(Math.abs(durationS - deviceS) <= SAMPLE_S, `audio ${durationS} s against device time ${deviceS} s`);
      }
      // The wave holds every edge of the run whatever the ending: as many as
      // the VCD's PA6 changes (its first PA6 line is the initial value, and no
      // two edges of these runs fall within one of its 100 ns ticks).
      const edges = await page.evaluate(() => window.runPage.view.pa6.times.length);
      const vcd = readFileSync(run.page.replace(/\.html$/, '.vcd'), 'utf8').split('\n').filter((line) => /^[01]!$/.test(line));
      assert.equal(edges, vcd.length - 1);
    });
  }
}
