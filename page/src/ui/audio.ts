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

// The file's bytes to decoded audio; fails with the platform's message.
export function decodeAudio(bytes: ArrayBuffer): Promise<AudioBuffer> {
  markStage('decode');
  return new Promise<AudioBuffer>((resolve, reject) => {
    const fail = (e: unknown) => {
      const err = e as { message?: string } | null;
      reject(new Error(err?.message || 'the audio could not be decoded'));
    };
    try {
      // The callback form: older WebKit does not return a promise from decodeAudioData.
      const r = audioContext().decodeAudioData(bytes, resolve, fail) as Promise<AudioBuffer> | undefined;
      r?.catch?.(fail);
    } catch (e) {
      fail(e);
    }
  }).then((buffer) => {
    markStage('decoded');
    return buffer;
  });
}

// Two channels at the analysis rate (the core's): the platform resamples, copies a mono song into
// both channels and mixes more channels down to two. The channels are the rendered buffer's own
// (nothing else holds that buffer), not copies: a long song's are tens of megabytes.
export async function renderForAnalysis(buffer: AudioBuffer, analysisRate: number): Promise<{ mono: Float32Array; right: Float32Array }> {
  const frames = Math.ceil(buffer.duration * analysisRate);
  const offline = new OfflineAudioContext(2, Math.max(1, frames), analysisRate);
  const source = offline.createBufferSource();
  source.buffer = buffer;
  source.connect(offline.destination);
  source.start(0);
  const out = await offline.startRendering();
  markStage('resampled');
  return { mono: out.getChannelData(0), right: out.getChannelData(1) };
}
