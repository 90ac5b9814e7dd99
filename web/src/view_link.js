// The view kept in the page's URL fragment (#wave=T0,T1&roll=T0,T1&a=T&b=T,
// times in integer picoseconds), so that a link, a bookmark or a reload
// reopens the same windows and cursors.

const KEYS = ['wave', 'roll', 'pitch', 'a', 'b'];

export function readViewLink(hash) {
  const found = {};
  for (const part of hash.replace(/^#/, '').split('&')) {
    const [key, value] = part.split('=');
    if (!KEYS.includes(key) || value === undefined) continue;
    const numbers = value.split(',').map(Number);
    if (numbers.some((n) => !Number.isFinite(n) || n < 0)) continue;
    if ((key === 'a' || key === 'b') && numbers.length === 1) found[key] = numbers[0];
    else if (numbers.length === 2 && numbers[1] > numbers[0]) found[key] = numbers;
  }
  return found;
}

export function writeViewLink(state) {
  const parts = [];
  for (const key of KEYS) {
    const value = state[key];
    if (value === null || value === undefined) continue;
    parts.push(`${key}=${[].concat(value).map((n) => Math.round(n)).join(',')}`);
  }
  return `#${parts.join('&')}`;
}

// Calls `state()` at most once a frame after `changed()` and puts it in the URL.
export function keepViewLink(state) {
  let queued = false;
  return () => {
    if (queued) return;
    queued = true;
    requestAnimationFrame(() => {
      queued = false;
      const hash = writeViewLink(state());
      if (hash !== location.hash) history.replaceState(null, '', hash);
    });
  };
}
