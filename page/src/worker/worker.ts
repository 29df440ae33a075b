// The analysis worker: one request at a time, no state kept between requests. Its source text
// follows the core's loader in one script, so `createNotewrightCore` is a global here. The
// encoder module is carried as text and started on the first "encode" request only.
import encoderSource from 'nw:encoder-source';
import { analysisRate, analyze, importLevel, recordBuffers, resampleChannel, warmUpClip, type CoreFactory, type CoreModule } from '../../wasm/core';
import { encodeOgg, type EncoderFactory, type EncoderModule } from '../../wasm/encoder';
import type { WorkerReply, WorkerRequest } from './messages';

declare const createNotewrightCore: CoreFactory;

const scope = self as unknown as {
  postMessage(message: WorkerReply, transfer?: Transferable[]): void;
  addEventListener(type: 'message', listener: (e: MessageEvent<WorkerRequest>) => void): void;
};

let corePromise: Promise<CoreModule> | null = null;
function core(): Promise<CoreModule> {
  corePromise ??= createNotewrightCore();
  return corePromise;
}

let encoderPromise: Promise<EncoderModule> | null = null;
function encoder(): Promise<EncoderModule> {
  if (!encoderPromise) {
    // The loader defines createNotewrightEncoder at its top level; evaluated here it stays local.
    const factory = new Function(`${encoderSource}\nreturn createNotewrightEncoder;`)() as EncoderFactory;
    encoderPromise = factory().catch((e: unknown) => {
      encoderPromise = null; // the next request tries again
      throw e;
    });
  }
  return encoderPromise;
}

function describe(e: unknown): string {
  const err = e as { message?: string; stack?: string } | null;
  if (err && err.message) return err.stack && !err.stack.includes(err.message) ? `${err.message}\n${err.stack}` : err.message;
  return String(e);
}

// Milliseconds since 1970, comparable between the page and the worker.
const now = () => performance.timeOrigin + performance.now();

// How long after an analysis the encoder starts compiling.
const encoderDelay = 3000;

function warmUp(m: CoreModule): void {
  try {
    const clip = warmUpClip(m);
    // The song's first step too: its rate as if decoded at 44.1 kHz.
    resampleChannel(m, clip, 44100, analysisRate(m));
    analyze(m, clip, clip, undefined, undefined);
  } catch {
    // Only a warm-up: the first song is analysed all the same.
  }
}

// The module compiles and warms up while the page starts, not when the first song arrives.
// Messages are handled strictly one after another, also while the module is still loading.
let chain: Promise<void> = core().then(warmUp, () => undefined);

scope.addEventListener('message', (e) => {
  const req = e.data;
  chain = chain.then(() => handle(req));
});

async function handle(req: WorkerRequest): Promise<void> {
  const id = req.id;
  try {
    switch (req.kind) {
      case 'analyze': {
        const times = { received: now(), started: 0, analysed: 0, replied: 0 };
        const m = await core();
        m.onProgress = (stage, p) => scope.postMessage({ id, kind: 'progress', stage, p });
        try {
          const A = analyze(m, req.mono, req.right, req.bpm, req.meter, (step) => (times[step] = now()));
          times.replied = now();
          scope.postMessage({ id, kind: 'analysis', A, times }, recordBuffers(A));
        } finally {
          m.onProgress = undefined;
        }
        // The encoder compiles while the user looks at the maps, so the first export does not
        // wait for it; a failure shows when an export asks for it. It waits until the page has
        // made and drawn the first maps, which it would otherwise slow on a machine of few cores.
        setTimeout(() => encoder().catch(() => undefined), encoderDelay);
        return;
      }
      case 'resample': {
        const m = await core();
        const channels = Array.isArray(req.channels) ? req.channels.slice(0, 2) : [];
        if (!channels[0]) throw new Error('no audio to resample');
        const rate = analysisRate(m);
        const bits = Number(req.pcmBits) || 0;
        const mono = resampleChannel(m, channels[0], Number(req.sampleRate), rate, bits);
        // A one-channel song is resampled once and plays on both sides.
        const right = channels[1] ? resampleChannel(m, channels[1], Number(req.sampleRate), rate, bits) : mono.slice();
        scope.postMessage({ id, kind: 'samples', mono, right }, [mono.buffer as ArrayBuffer, right.buffer as ArrayBuffer]);
        return;
      }
      case 'encode': {
        const m = await encoder();
        const channels = Array.isArray(req.channels) ? req.channels : [];
        const bytes = encodeOgg(m, channels, Number(req.sampleRate), Number(req.pad), (p) =>
          scope.postMessage({ id, kind: 'progress', stage: 'Encoding audio', p }),
        );
        scope.postMessage({ id, kind: 'ogg', bytes }, [bytes.buffer as ArrayBuffer]);
        return;
      }
      case 'import': {
        const level = importLevel(await core(), req.bytes);
        const moved = [level.audio, level.cover].filter((b): b is Uint8Array => b !== null).map((b) => b.buffer as ArrayBuffer);
        scope.postMessage({ id, kind: 'level', level }, moved);
        return;
      }
      default: {
        // Every kind of request is handled above; a message of another kind is refused.
        const unknown: never = req;
        scope.postMessage({ id, kind: 'error', message: `unknown request ${(unknown as { kind?: unknown }).kind}` });
      }
    }
  } catch (e) {
    scope.postMessage({ id, kind: 'error', message: describe(e) });
  }
}
