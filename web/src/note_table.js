// The note table as the bench prints it, one row per tone with a line where
// each pass begins (in time order), a page at a time and sortable by any
// column; activating a row zooms the wave to that tone.

import { instant } from './format.js';
import { dataTable } from './data_table.js';

// A cell as a sort key: its number where it is one, else its text.
const cellKey = (text) => (text !== '' && Number.isFinite(Number(text)) ? Number(text) : text);

export function createNoteTable(elements, view, { onToneClick }) {
  const { summary, tones } = view;
  const titles = summary.note_table_titles;
  const line = (text, className) => {
    const tr = document.createElement('tr');
    tr.className = className;
    const cell = tr.insertCell();
    cell.colSpan = titles.length;
    cell.textContent = text;
    return tr;
  };
  const table = dataTable({
    table: elements.table,
    pager: elements.pager,
    count: elements.count,
    columns: titles.map((title, i) => ({
      title,
      // The tone column orders by time; the others by their cell.
      key: i === 1 ? (tone) => tone.index : (tone) => cellKey(tone.row[i]),
    })),
    naturalColumn: 1,
    makeRow: (tone) => {
      const row = document.createElement('tr');
      row.className = 'tone';
      row.dataset.tone = String(tone.index);
      if (tone.index === summary.cut_tone) row.classList.add('cut');
      for (const cell of tone.row) row.insertCell().textContent = cell;
      return row;
    },
    separator: (tone) => (tone.starts_pass ? line(`pass ${tone.pass} begins at ${instant(tone.start_ps)}`, 'pass-line') : null),
    describe: (first, last, n) => (n === 0 ? 'No tone in this run.' : `tones ${first + 1}–${last} of ${n}`),
    onActivate: (tone) => onToneClick(tone),
  });
  table.show(tones);
  return table;
}
