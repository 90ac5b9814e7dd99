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
// n the number of signals the summary lists. Returns each signal's change
// times in ps, in the summary's order; every signal starts low.
export async function edgeSection(signals) {
  const bytes = await inflate(base64Bytes('edges'));
  const n = signals.length;
  const times = signals.map((signal) => new Float64Array(signal.edges));
  const filled = signals.map(() => 0);
  let t = 0;
  for (let i = 0; i < bytes.length; ) {
    // Multiplication, not shifts: JavaScript's bit operators stop at 32 bits.
    let value = 0;
    let scale = 1;
    let byte;
    do {
      byte = bytes[i];
      i += 1;
      value += (byte & 0x7f) * scale;
      scale *= 128;
    } while (byte & 0x80);
    const signal = value % n;
    t += (value - signal) / n;
    if (filled[signal] >= times[signal].length) throw new Error(`the edges section holds more changes of ${signals[signal].id} than the summary says`);
    times[signal][filled[signal]] = t;
    filled[signal] += 1;
  }
  signals.forEach((signal, k) => {
    if (filled[k] !== signal.edges) throw new Error(`the edges section holds ${filled[k]} changes of ${signal.id}, the summary says ${signal.edges}`);
  });
  return times;
}
