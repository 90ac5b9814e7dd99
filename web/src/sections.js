// Reads the run's data out of the page: <script> elements of non-script types
// that the bench wrote (see sim/trace/html_writer.hpp). JSON sections are
// zlib streams in base64, inflated by the browser's own DecompressionStream.

function element(id) {
  const found = document.getElementById(`section-${id}`);
  if (!found) throw new Error(`the page has no ${id} section`);
  return found;
}

export function hasSection(id) {
  return document.getElementById(`section-${id}`) !== null;
}

export function runSummary() {
  return JSON.parse(element('run').textContent);
}

export function base64Bytes(id) {
  const text = atob(element(id).textContent.trim());
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
  return bytes;
}

async function inflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

export async function jsonSection(id) {
  const bytes = await inflate(base64Bytes(id));
  return JSON.parse(new TextDecoder().decode(bytes));
}

// The edges section: per change, a LEB128 varint of (delta_ps × n + signal),
// n the number of signals the summary lists, and for a signal wider than one
// bit a second varint with its new level. Returns each signal's change times
// in ps, in the summary's order; every signal starts low (0). A wide signal
// is drawn as a 1-bit lane of "not zero", so only the changes between zero
// and not zero are kept for it.
export async function edgeSection(signals) {
  return decodeEdges(await inflate(base64Bytes('edges')), signals);
}

export function decodeEdges(bytes, signals) {
  const n = signals.length;
  const times = signals.map((signal) => new Float64Array(signal.edges));
  const filled = signals.map(() => 0);
  const seen = signals.map(() => 0); // changes read, of every width
  const nonZero = signals.map(() => false);
  const counts = signals.map((signal) => signal.edges);
  const wide = signals.map((signal) => signal.width > 1);
  let t = 0;
  let i = 0;
  // One LEB128 varint from bytes[i] on (inline: millions of them in an hour).
  // Multiplication, not shifts: JavaScript's bit operators stop at 32 bits.
  const varint = () => {
    let value = 0;
    let scale = 1;
    let byte;
    do {
      byte = bytes[i];
      i += 1;
      value += (byte & 0x7f) * scale;
      scale *= 128;
    } while (byte & 0x80);
    return value;
  };
  while (i < bytes.length) {
    const value = varint();
    const signal = value % n;
    t += (value - signal) / n;
    seen[signal] += 1;
    if (seen[signal] > counts[signal]) throw new Error(`the edges section holds more changes of ${signals[signal].id} than the summary says`);
    if (wide[signal]) {
      const level = varint();
      if ((level !== 0) === nonZero[signal]) continue;
      nonZero[signal] = level !== 0;
    }
    times[signal][filled[signal]] = t;
    filled[signal] += 1;
  }
  signals.forEach((signal, k) => {
    if (seen[k] !== signal.edges) throw new Error(`the edges section holds ${seen[k]} changes of ${signal.id}, the summary says ${signal.edges}`);
  });
  return times.map((array, k) => array.subarray(0, filled[k]));
}
