// A table body that shows a long list a page at a time, so that a run of an
// hour (thousands of tones, tens of thousands of ROM calls) costs the page no
// more than a short one; sorted by any column (its header's button, again
// for the other direction), turned to any page (first, previous, a page
// number, next, last) or to the page of a given item. Every row takes the
// focus and Enter does what a click does.

export function dataTable({ table, pager, count, pageRows = 200, columns, naturalColumn = 0, makeRow, separator, describe, onActivate }) {
  const body = table.tBodies[0] || table.createTBody();
  let items = [];
  let order = [];
  let page = 0;
  let sort = null; // { column, descending }
  let selected = null;

  const head = table.tHead || table.createTHead();
  head.replaceChildren();
  const headRow = head.insertRow();
  const headers = columns.map((column, i) => {
    const th = document.createElement('th');
    th.scope = 'col';
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'sort';
    button.textContent = column.title;
    button.addEventListener('click', () => {
      sort = sort && sort.column === i ? { column: i, descending: !sort.descending } : { column: i, descending: false };
      arrange();
      page = 0;
      render();
    });
    th.appendChild(button);
    headRow.appendChild(th);
    return th;
  });

  const make = (tag, text, label) => {
    const element = document.createElement(tag);
    if (text) element.textContent = text;
    if (label) element.setAttribute('aria-label', label);
    return element;
  };
  const first = make('button', '⏮', 'first page');
  const previous = make('button', '◀', 'previous page');
  const next = make('button', '▶', 'next page');
  const last = make('button', '⏭', 'last page');
  const pageLabel = make('label', 'page ');
  const pageInput = make('input');
  pageInput.type = 'number';
  pageInput.min = '1';
  pageInput.className = 'page-number';
  const pageCount = make('span');
  pageLabel.append(pageInput, pageCount);
  for (const button of [first, previous, next, last]) button.type = 'button';
  pager.replaceChildren(first, previous, pageLabel, next, last);

  const pages = () => Math.max(1, Math.ceil(order.length / pageRows));
  const inNaturalOrder = () => sort === null || (sort.column === naturalColumn && !sort.descending);

  function arrange() {
    order = items.slice();
    if (sort !== null) {
      const key = columns[sort.column].key;
      const sign = sort.descending ? -1 : 1;
      order.sort((a, b) => {
        const x = key(a);
        const y = key(b);
        return (x < y ? -1 : x > y ? 1 : 0) * sign;
      });
    }
    headers.forEach((th, i) => {
      th.setAttribute('aria-sort', sort && sort.column === i ? (sort.descending ? 'descending' : 'ascending') : 'none');
    });
  }

  function render() {
    page = Math.max(0, Math.min(page, pages() - 1));
    const from = page * pageRows;
    const to = Math.min(from + pageRows, order.length);
    const fragment = document.createDocumentFragment();
    const natural = inNaturalOrder();
    for (let i = from; i < to; i += 1) {
      const item = order[i];
      if (natural && separator) {
        const line = separator(item);
        if (line) fragment.appendChild(line);
      }
      const row = makeRow(item);
      row.tabIndex = 0;
      row.classList.add('item');
      row.dataset.position = String(i);
      if (item === selected) row.classList.add('selected');
      fragment.appendChild(row);
    }
    body.replaceChildren(fragment);
    count.textContent = describe(from, to, order.length);
    first.disabled = previous.disabled = page === 0;
    next.disabled = last.disabled = to >= order.length;
    pageInput.value = String(page + 1);
    pageInput.max = String(pages());
    pageCount.textContent = ` of ${pages()}`;
    pager.hidden = order.length <= pageRows;
  }

  const turn = (to) => {
    page = to;
    render();
  };
  first.addEventListener('click', () => turn(0));
  previous.addEventListener('click', () => turn(page - 1));
  next.addEventListener('click', () => turn(page + 1));
  last.addEventListener('click', () => turn(pages() - 1));
  pageInput.addEventListener('change', () => {
    const wanted = Number(pageInput.value);
    if (Number.isInteger(wanted)) turn(wanted - 1);
  });

  const activate = (row) => {
    const item = order[Number(row.dataset.position)];
    selected = item;
    for (const other of body.querySelectorAll('tr.selected')) other.classList.remove('selected');
    row.classList.add('selected');
    onActivate?.(item, row);
  };
  body.addEventListener('click', (event) => {
    const row = event.target.closest('tr.item');
    if (row) activate(row);
  });
  body.addEventListener('keydown', (event) => {
    const row = event.target.closest?.('tr.item');
    if (row && event.key === 'Enter') {
      event.preventDefault();
      activate(row);
    }
  });

  return {
    show(list) {
      items = list;
      arrange();
      page = 0;
      render();
    },
    // Turns to the page holding `item`, marks its row and brings it into view.
    reveal(item) {
      const at = order.indexOf(item);
      if (at < 0) return null;
      selected = item;
      page = Math.floor(at / pageRows);
      render();
      const row = body.querySelector(`tr.item[data-position="${at}"]`);
      row?.scrollIntoView({ block: 'nearest' });
      return row;
    },
    page: () => page,
    rows: () => order,
  };
}
