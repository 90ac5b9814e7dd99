// What a reader takes away: the tones and the ROM calls as CSV files (made in
// the page, handed over as blobs), and the files the bench wrote beside the
// page, linked by name so that the links work wherever the folder goes.

import { argumentList } from './rom_symbols.js';

// RFC 4180: a field with a comma, a quote or a line break goes in quotes.
const field = (value) => {
  const text = value === null || value === undefined ? '' : String(value);
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
};
const csv = (rows) => rows.map((row) => row.map(field).join(',')).join('\r\n') + '\r\n';

export function tonesCsv(view) {
  const titles = view.summary.note_table_titles;
  const rows = [[...titles, 'start (ps)', 'end (ps)', 'period (ps)', 'high (ps)', 'frequency (Hz)']];
  for (const tone of view.tones) {
    rows.push([...tone.row, tone.start_ps, tone.end_ps, tone.period_ps, tone.high_ps, tone.frequency_hz]);
  }
  return csv(rows);
}

export function callsCsv(view) {
  const rows = [['#', 'time (ps)', 'cycle', 'table', 'slot', 'operation', 'arguments', 'arguments (hex)', 'result']];
  view.calls.forEach((call, i) => {
    const hex = call.args.map((value) => `0x${value.toString(16).toUpperCase().padStart(8, '0')}`).join(' ');
    rows.push([i + 1, call.t, call.cycle, call.table, call.slot, call.op, argumentList(call.op, call.args), hex, call.result]);
  });
  return csv(rows);
}

// Fills the export section: two download links and the files beside the page.
export function renderExports(container, view) {
  const stem = view.summary.image.split('/').pop().replace(/\.elf$/, '');
  const list = document.createElement('ul');
  const item = (element, note) => {
    const li = document.createElement('li');
    li.appendChild(element);
    if (note) li.append(` ${note}`);
    list.appendChild(li);
  };
  for (const [id, name, text, what] of [
    ['export-tones', `${stem}-tones.csv`, () => tonesCsv(view), `${view.tones.length} tones`],
    ['export-calls', `${stem}-rom-calls.csv`, () => callsCsv(view), `${view.calls.length} ROM calls`],
  ]) {
    const link = document.createElement('a');
    link.id = id;
    link.download = name;
    link.textContent = `${name}`;
    link.href = '#';
    // The file is made when asked for: an hour's calls are a few MB.
    const make = () => {
      if (link.dataset.ready) return;
      link.href = URL.createObjectURL(new Blob([text()], { type: 'text/csv' }));
      link.dataset.ready = 'yes';
    };
    link.addEventListener('pointerdown', make);
    link.addEventListener('focus', make);
    link.addEventListener('click', make);
    item(link, `(${what}, CSV)`);
  }
  const beside = view.summary.beside || {};
  for (const [key, what] of [['vcd', 'value change dump of the signals'], ['json', 'JSON trace'], ['wav', 'sound']]) {
    if (!beside[key]) continue;
    const link = document.createElement('a');
    link.id = `beside-${key}`;
    link.href = encodeURIComponent(beside[key]);
    link.textContent = beside[key];
    item(link, `(${what}, written beside this page)`);
  }
  container.appendChild(list);
}
