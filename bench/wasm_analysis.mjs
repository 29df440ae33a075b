// Times the WebAssembly analysis of a 16-bit stereo WAV under Node.
// usage: node wasm_analysis.mjs notewright_core.js song.wav [runs]
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { resolve } from 'node:path';

const [coreJs, wavPath, runsArg] = process.argv.slice(2);
const runs = Number(runsArg || 3);
const buf = readFileSync(wavPath);
let off = 12,
  channels = 2,
  left,
  right;
while (off + 8 <= buf.length) {
  const id = buf.toString('ascii', off, off + 4),
    size = buf.readUInt32LE(off + 4);
  if (id === 'fmt ') channels = buf.readUInt16LE(off + 10);
  if (id === 'data') {
    const n = size / (2 * channels);
    left = new Float32Array(n);
    right = new Float32Array(n);
    for (let i = 0; i < n; i++) {
      left[i] = buf.readInt16LE(off + 8 + i * channels * 2) / 32768;
      right[i] = buf.readInt16LE(off + 8 + (i * channels + channels - 1) * 2) / 32768;
    }
    break;
  }
  off += 8 + size + (size & 1);
}
const core = await createRequire(import.meta.url)(resolve(coreJs))();
const n = left.length;
const pl = core._malloc(n * 4),
  pr = core._malloc(n * 4);
core.HEAPF32.set(left, pl / 4);
core.HEAPF32.set(right, pr / 4);
let best = Infinity;
for (let r = 0; r < runs; r++) {
  const t0 = performance.now();
  const out = core._nw_analyze(pl, pr, n, 0, 0);
  const t = performance.now() - t0;
  if (!out) throw new Error(core.UTF8ToString(core._nw_last_error()));
  best = Math.min(best, t);
}
console.log((best / 1000).toFixed(3));
