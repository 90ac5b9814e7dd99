// The sound: a plain <audio> element playing the FLAC the page carries, or
// for a long run the WAV written beside the page. Its playhead is drawn on
// the piano roll and the wave while it plays or is moved.

import { base64Bytes, hasSection } from './sections.js';
import { duration, plural } from './format.js';

export function createPlayer(audio, note, view, { onPlayhead }) {
  const { sound } = view.summary;
  if (sound.embedded && hasSection('sound')) {
    const bytes = base64Bytes('sound');
    audio.src = URL.createObjectURL(new Blob([bytes], { type: 'audio/flac' }));
    note.textContent = `The sound is in this page (FLAC, ${Math.round(bytes.length / 1024)} KB, ${plural(
      sound.frames, 'sample', 'samples')} at ${sound.sample_rate_hz / 1000} kHz): the same samples as the WAV.`;
  } else if (sound.why === 'too-long' && sound.wav) {
    audio.preload = 'metadata';
    audio.src = encodeURIComponent(sound.wav);
    note.textContent = `This run is longer than ${duration(sound.embedded_limit_ps)} of device time, so the page `
      + `does not carry its sound: the player plays ${sound.wav} from the page's folder.`;
    note.classList.add('notice');
  } else {
    audio.hidden = true;
    note.textContent = sound.why === 'empty'
      ? 'No sound to play: the run is shorter than one sample.'
      : `No sound to play: the run is longer than ${duration(sound.embedded_limit_ps)} of device time, the page `
        + 'does not carry its sound, and no WAV was written beside the page (see --outputs).';
    note.classList.add('notice');
  }
  audio.dataset.source = audio.hidden ? 'none' : sound.embedded ? 'embedded' : 'wav';
  audio.addEventListener('error', () => {
    note.textContent = `The browser cannot play the sound (${audio.error ? audio.error.message || audio.error.code : 'unknown error'}).`;
    note.classList.add('notice');
  });

  let frame = null;
  const update = () => onPlayhead(audio.currentTime * 1e12, !audio.paused);
  const follow = () => {
    update();
    frame = audio.paused ? null : requestAnimationFrame(follow);
  };
  audio.addEventListener('play', () => {
    if (frame === null) frame = requestAnimationFrame(follow);
  });
  for (const event of ['timeupdate', 'seeked', 'pause', 'ended']) audio.addEventListener(event, update);

  return {
    available: !audio.hidden,
    seek(ps) {
      if (!audio.hidden && Number.isFinite(audio.duration)) {
        audio.currentTime = Math.min(ps / 1e12, audio.duration);
      }
    },
  };
}
