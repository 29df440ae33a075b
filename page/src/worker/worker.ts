// The analysis worker: one request at a time, no state kept between requests. Its source text
// follows the core's loader in one script, so `createNotewrightCore` is a global here.
import { analyze, recordBuffers, type CoreFactory, type CoreModule } from '../../wasm/core';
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

function describe(e: unknown): string {
  const err = e as { message?: string; stack?: string } | null;
  if (err && err.message) return err.stack && !err.stack.includes(err.message) ? `${err.message}\n${err.stack}` : err.message;
  return String(e);
}

// The module compiles while the page starts, not when the first song arrives.
void core();

// Messages are handled strictly one after another, also while the module is still loading.
let chain: Promise<void> = Promise.resolve();

scope.addEventListener('message', (e) => {
  const req = e.data;
  chain = chain.then(() => handle(req));
});

async function handle(req: WorkerRequest): Promise<void> {
  const id = req.id;
  try {
    const m = await core();
    if (req.cmd === 'analyze') {
      m.onProgress = (stage, p) => scope.postMessage({ id, type: 'progress', stage, p });
      try {
        const A = analyze(m, req.mono, req.right, req.bpm, req.meter);
        scope.postMessage({ id, type: 'analysis', A }, recordBuffers(A));
      } finally {
        m.onProgress = undefined;
      }
      return;
    }
    scope.postMessage({ id, type: 'error', message: `unknown request ${(req as { cmd?: unknown }).cmd}` });
  } catch (e) {
    scope.postMessage({ id, type: 'error', message: describe(e) });
  }
}
