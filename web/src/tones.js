// Looking tones up by time (tones are in time order and do not overlap).

// The first tone whose end is at or after `t`.
export function firstEndingAfter(tones, t) {
  let low = 0;
  let high = tones.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (tones[middle].end_ps < t) low = middle + 1;
    else high = middle;
  }
  return low;
}

// The tone sounding at `t`, or null.
export function toneAt(tones, t) {
  const i = firstEndingAfter(tones, t);
  return i < tones.length && tones[i].start_ps <= t ? tones[i] : null;
}

// The equal-tempered frequency of a key (A4 = key 69 = 440 Hz), the bench's reference.
export function keyHz(key) {
  return 440 * 2 ** ((key - 69) / 12);
}
