// The web platform's audio services that the page relies on: one audio context for the page's
// life, decoding, and rendering a song to two channels at the analysis rate.

let context: AudioContext | null = null;

export function audioContext(): AudioContext {
  if (!context) context = new AudioContext();
  return context;
}

// Making the audio context can hold the page's thread for a third of a second while the output
// opens: it is made once the page is idle after start-up, not between a drop and its decoding.
export function prepareAudio(): void {
  whenIdle(() => void audioContext());
}

// Runs work that can wait once the page is idle, or after a while where the browser cannot say.
export function whenIdle(run: () => void): void {
  if (typeof window.requestIdleCallback === 'function') window.requestIdleCallback(run, { timeout: 3000 });
  else setTimeout(run, 1000);
}

// Seconds from the audio clock to the speakers: the context's processing delay and the output
// device's, as far as the platform reports them (WebKit gives no output latency).
export function outputDelay(): number {
  const ctx = audioContext();
  const delay = (Number.isFinite(ctx.outputLatency) ? ctx.outputLatency : 0) + (Number.isFinite(ctx.baseLatency) ? ctx.baseLatency : 0);
  return Math.min(Math.max(delay, 0), 1);
}

// The page marks the stages of a song's way in on the performance timeline (names starting
// "nw:"), where the benches read where a drop's time goes.
export function markStage(name: string): void {
  performance.mark?.(`nw:${name}`);
}

// A song whose header does not tell its rate (MP4) is decoded at the most common one.
export const fallbackDecodeRate = 44100;

// The file's bytes to decoded audio; fails with the platform's message. With `sampleRate` (the
// file's own, read from its header) the platform decodes at that rate and resamples nothing, so
// the core's resampler is the only one between the file and the analysis; without, it decodes at
// the page's audio context's rate.
export function decodeAudio(bytes: ArrayBuffer, sampleRate?: number): Promise<AudioBuffer> {
  markStage('decode');
  return new Promise<AudioBuffer>((resolve, reject) => {
    const fail = (e: unknown) => {
      const err = e as { message?: string } | null;
      reject(new Error(err?.message || 'the audio could not be decoded'));
    };
    try {
      const ctx: BaseAudioContext = sampleRate ? new OfflineAudioContext(1, 1, sampleRate) : audioContext();
      // The callback form: older WebKit does not return a promise from decodeAudioData.
      const r = ctx.decodeAudioData(bytes, resolve, fail) as Promise<AudioBuffer> | undefined;
      r?.catch?.(fail);
    } catch (e) {
      fail(e);
    }
  }).then((buffer) => {
    markStage('decoded');
    return buffer;
  });
}

// The decoded song's channels at its own rate, for the worker to bring to the analysis rate with
// the core's resampler: one or two channels as they are (copies: the buffer keeps playing), more
// mixed down to two by the platform's standard down-mix, rendered at the same rate.
export async function channelsForAnalysis(buffer: AudioBuffer): Promise<Float32Array[]> {
  let out: Float32Array[];
  if (buffer.numberOfChannels <= 2) {
    out = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c).slice());
  } else {
    const offline = new OfflineAudioContext(2, Math.max(1, buffer.length), buffer.sampleRate);
    const source = offline.createBufferSource();
    source.buffer = buffer;
    source.connect(offline.destination);
    source.start(0);
    const mixed = await offline.startRendering();
    out = [mixed.getChannelData(0), mixed.getChannelData(1)];
  }
  markStage('channels');
  return out;
}
