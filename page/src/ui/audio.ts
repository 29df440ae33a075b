// The web platform's audio services that the page relies on: one audio context for the page's
// life, decoding, and rendering a song to two channels at the analysis rate.

let context: AudioContext | null = null;

export function audioContext(): AudioContext {
  if (!context) context = new AudioContext();
  return context;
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

// For an imported song, which has no analysis: frames of about 1/86 s over channel 0, each the
// mean power of every fourth sample in dB, shifted so the loudest frame is 0 dB.
export function loudnessCurve(buffer: AudioBuffer): number[] {
  const x = buffer.getChannelData(0);
  const len = Math.round(buffer.sampleRate / 86);
  const out: number[] = [];
  if (len <= 0) return out;
  for (let start = 0; start + len <= x.length; start += len) {
    let sum = 0;
    for (let i = start; i < start + len; i += 4) sum += (x[i] as number) * (x[i] as number);
    out.push(10 * Math.log10(sum / (len / 4) + 1e-10));
  }
  let max = -Infinity;
  for (const v of out) if (v > max) max = v;
  return out.map((v) => v - max);
}
