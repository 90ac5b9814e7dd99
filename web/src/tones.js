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

// The tone sounding at `t`, or null. A tone ends where the next may begin:
// at that instant the next one sounds.
export function toneAt(tones, t) {
  let i = firstEndingAfter(tones, t);
  if (i < tones.length && tones[i].end_ps === t && i + 1 < tones.length && tones[i + 1].start_ps === t) i += 1;
  return i < tones.length && tones[i].start_ps <= t ? tones[i] : null;
}

// The equal-tempered frequency of a key (A4 = key 69 = 440 Hz), the bench's reference.
export function keyHz(key) {
  return 440 * 2 ** ((key - 69) / 12);
}
