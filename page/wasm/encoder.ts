// The worker's way into the encoder module (libvorbis and the core's encoding driver compiled to
// WebAssembly). Nothing here encodes: it moves the channels in and the Ogg bytes out.

// The parts of the Emscripten module that are used.
export interface EncoderModule {
  HEAPF32: Float32Array;
  HEAPU8: Uint8Array;
  onProgress?: (p: number) => void;
  UTF8ToString(ptr: number): string;
  _malloc(n: number): number;
  _free(ptr: number): void;
  _nw_encode_ogg(left: number, right: number, n: number, sampleRate: number, pad: number): number;
  _nw_encoded_size(): number;
  _nw_encoded_release(): void;
  _nw_encode_error(): number;
}

export type EncoderFactory = (options?: Record<string, unknown>) => Promise<EncoderModule>;

// The song with `pad` seconds of silence in front, as one Ogg Vorbis file. At most the first two
// channels are encoded; they must be as long as the first.
export function encodeOgg(m: EncoderModule, channels: Float32Array[], sampleRate: number, pad: number, progress: (p: number) => void): Uint8Array {
  const used = channels.slice(0, 2);
  const first = used[0];
  if (!first) throw new Error('No audio channels to encode');
  const n = first.length;
  if (used.some((c) => c.length !== n)) throw new Error('The audio channels differ in length');
  const ptrs: number[] = [];
  try {
    for (const c of used) {
      const p = m._malloc(Math.max(4, n * 4));
      if (!p) throw new Error('Not enough memory to encode the song');
      ptrs.push(p);
      m.HEAPF32.set(c, p >> 2);
    }
    m.onProgress = progress;
    const out = m._nw_encode_ogg(ptrs[0]!, ptrs[1] ?? 0, n, sampleRate, pad);
    if (!out) throw new Error(m.UTF8ToString(m._nw_encode_error()) || 'the encoder failed');
    const bytes = m.HEAPU8.slice(out, out + m._nw_encoded_size());
    m._nw_encoded_release();
    return bytes;
  } finally {
    m.onProgress = undefined;
    for (const p of ptrs) m._free(p);
  }
}
