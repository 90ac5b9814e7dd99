// The ROM calls as a table that filters by operation and by any text of a
// row (once the typing pauses, and only among the rows of the last filter
// while the text grows), shown a page at a time and sortable; the calls that
// pass the filter are marked on the time axis of every chart.

import { grouped, instant } from './format.js';
import { argumentList } from './rom_symbols.js';
import { dataTable } from './data_table.js';

export const FILTER_PAUSE_MS = 150;

export function createRomCalls(elements, view, { onFilter, onCallClick }) {
  const { select, filter } = elements;
  const calls = view.calls;
  const argumentText = (call) => argumentList(call.op, call.args);
  const resultText = (call) => (call.result === null ? '' : String(call.result));
  let searchable = null; // made on the first text filter: most readers never type one
  const operations = new Map();
  for (const call of calls) operations.set(call.op, (operations.get(call.op) || 0) + 1);
  select.add(new Option(`every operation (${calls.length})`, ''));
  for (const [op, n] of operations) select.add(new Option(`${op} (${n})`, op));

  const table = dataTable({
    table: elements.table,
    pager: elements.pager,
    count: elements.count,
    columns: [
      { title: '#', key: (i) => i },
      { title: 'time (s)', key: (i) => calls[i].t },
      { title: 'cycle', key: (i) => calls[i].cycle },
      { title: 'operation', key: (i) => calls[i].op },
      { title: 'arguments', key: (i) => argumentText(calls[i]) },
      { title: 'result', key: (i) => calls[i].result ?? -1 },
    ],
    makeRow: (i) => {
      const call = calls[i];
      const tr = document.createElement('tr');
      tr.dataset.index = String(i);
      for (const text of [String(i + 1), instant(call.t).replace(' s', ''), grouped(call.cycle), call.op, argumentText(call), resultText(call)]) {
        tr.insertCell().textContent = text;
      }
      return tr;
    },
    describe: (first, last, n) =>
      n === 0 ? `no call of ${calls.length} matches` : `calls ${first + 1}–${last} of ${n} matching (${calls.length} in all)`,
    onActivate: (i) => onCallClick(calls[i]),
  });

  // The last filter and what passed it, so that a longer text searches only those.
  let last = { op: null, text: null, matching: [] };
  let runs = 0;
  const apply = () => {
    const op = select.value;
    const text = filter.value.trim().toLowerCase();
    if (text !== '' && searchable === null) {
      // Every notation of each argument, so that 0x40029000, 1073909760 and PWM1_BASE all find a call.
      searchable = calls.map((call) =>
        `${call.op} ${call.table} ${argumentText(call)} ${call.args.join(' ')} ${resultText(call)}`.toLowerCase());
    }
    const narrower = last.op === op && last.text !== null && text.startsWith(last.text);
    const candidates = narrower ? last.matching : calls.map((_, i) => i);
    const matching = candidates.filter((i) => (op === '' || calls[i].op === op) && (text === '' || searchable[i].includes(text)));
    last = { op, text, matching };
    runs += 1;
    elements.table.dataset.filterRuns = String(runs);
    table.show(matching);
    onFilter(Float64Array.from(matching, (i) => calls[i].t));
  };

  let pending = null;
  select.addEventListener('change', apply);
  filter.addEventListener('input', () => {
    clearTimeout(pending);
    pending = setTimeout(apply, FILTER_PAUSE_MS);
  });
  filter.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      clearTimeout(pending);
      apply();
    }
  });
  apply();
  return { table };
}
