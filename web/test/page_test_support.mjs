// What the run page's browser tests share: running the bench into a scratch
// folder, loading a page cleanly, and finding chart points on screen.
//   environment: TM4C_SIM (the command), MELODY_ELF (the product image),
//                FIXTURE_DIR (the fixture images), PAGE_TEST_OUT (a scratch folder)

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { openPage } from './browser.mjs';

export const SIM = process.env.TM4C_SIM;
export const MELODY = process.env.MELODY_ELF;
export const FIXTURES = process.env.FIXTURE_DIR;
export const OUT = process.env.PAGE_TEST_OUT;
for (const [name, value] of Object.entries({ TM4C_SIM: SIM, MELODY_ELF: MELODY, FIXTURE_DIR: FIXTURES, PAGE_TEST_OUT: OUT })) {
  if (!value) throw new Error(`${name} is not set`);
}

export const SAMPLE_S = 1 / 44100;

// Runs the bench into a fresh folder; returns the page's path, stdout and exit code.
export function runBench(name, image, args) {
  const folder = path.join(OUT, name);
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  const run = spawnSync(SIM, [image, ...args, '--out', folder], { encoding: 'utf8', maxBuffer: 64 * 2 ** 20 });
  if (run.error) throw run.error;
  return { page: path.join(folder, `${path.basename(image, '.elf')}.html`), stdout: run.stdout, stderr: run.stderr, code: run.status };
}

// The tone rows of the note table the command printed: 11 cells each.
export function printedRows(stdout) {
  return stdout
    .split('\n')
    .filter((line) => /^\s+\d+\s+\d+\s+\d+\.\d{6}\s/.test(line))
    .map((line) => line.trim().split(/\s+/));
}

export async function loadClean(t, browser, file, options) {
  const opened = await openPage(browser, file, options);
  t.after(() => opened.page.close());
  assert.equal(opened.state, 'ready', 'the page reports it could show the run');
  assert.deepEqual(opened.problems.consoleErrors, [], 'no console error');
  assert.deepEqual(opened.problems.pageErrors, [], 'no uncaught error');
  return opened;
}

// Where on screen (CSS px) a device time and a y value of a chart are, with
// the chart scrolled into view, where the mouse can reach it.
export function chartPoint(page, chart, seconds, y) {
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

// Relative luminance and contrast ratio of sRGB colours, as WCAG defines them.
export function contrast(a, b) {
  const luminance = ([r, g, bl]) => {
    const [R, G, B] = [r, g, bl].map((v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * R + 0.7152 * G + 0.0722 * B;
  };
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
}
