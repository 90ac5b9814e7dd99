// What a logic analyser's PWM decoder reads off one pulse of a pin: from the
// rising edge at or before a time to the next rising edge, with the falling
// edge between, measured only inside one tone so that a "period" never spans
// a change of note or a pause. Also the edges nearest a time, for snapping
// cursors and stepping from edge to edge.

import { firstEndingAfter, toneAt } from './tones.js';

// Changes at or before `t` (times are whole picoseconds).
function countAtOrBefore(track, t) {
  return track.countBefore(Math.floor(t) + 1);
}

function isRising(track, index) {
  return track.levelAfter(index) === 1;
}

// The pulse of `track` around time `t`, within the tone of `tones` that holds
// `t`; null where there is no whole pulse of one tone.
export function pulseAt(track, tones, t) {
  const tone = toneAt(tones, t);
  if (!tone) return null;
  let rise = countAtOrBefore(track, t) - 1;
  if (rise >= 0 && !isRising(track, rise)) rise -= 1;
  if (rise < 0 || rise + 2 >= track.times.length) return null;
  const [risePs, fallPs, nextRisePs] = [track.times[rise], track.times[rise + 1], track.times[rise + 2]];
  // A tone ends at the rising edge that starts the next one (or at the end of
  // its last period): a pulse ending there runs into the pause between them.
  if (risePs < tone.start_ps || nextRisePs >= tone.end_ps) return null;
  const periodPs = nextRisePs - risePs;
  const highPs = fallPs - risePs;
  return { tone, risePs, fallPs, nextRisePs, periodPs, highPs, duty: highPs / periodPs, hz: 1e12 / periodPs };
}

// The first change after `t`, or the last before it; null past either end.
export function nextEdge(track, t) {
  const i = countAtOrBefore(track, t);
  return i < track.times.length ? track.times[i] : null;
}

export function previousEdge(track, t) {
  const i = track.countBefore(t) - 1;
  return i >= 0 ? track.times[i] : null;
}

// The change of any of `tracks` nearest `t`, if within `reachPs` of it.
export function nearestEdge(tracks, t, reachPs) {
  let best = null;
  for (const track of tracks) {
    for (const edge of [previousEdge(track, t + 1), nextEdge(track, t)]) {
      if (edge !== null && Math.abs(edge - t) <= reachPs && (best === null || Math.abs(edge - t) < Math.abs(best - t))) best = edge;
    }
  }
  return best;
}

// The tone a moment of the run belongs to, as a reader of the ROM calls
// means it: the tone whose pulses are going on then, else the next to start
// (the calls that set a tone up come in the tail of the one before), else the last.
export function toneOfMoment(track, tones, t) {
  const pulse = pulseAt(track, tones, t);
  if (pulse) return pulse.tone;
  let i = firstEndingAfter(tones, t);
  while (i < tones.length && tones[i].start_ps < t) i += 1;
  return tones[Math.min(i, tones.length - 1)] ?? null;
}
