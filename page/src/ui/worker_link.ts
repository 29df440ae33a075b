// The page's side of the analysis worker. One request is pending at a time; a request made while
// another is pending waits for it to settle, and every reply carries its request's id, so no
// reply is ever taken for the wrong request. Each request settles with the reply its kind has.
import { type ReplyTo, type RequestBody, type WorkerReply, replyKindOf } from '../worker/messages';

type Progress = (stage: string, p: number) => void;

interface Pending {
  id: number;
  expects: string;
  progress: Progress | undefined;
  resolve: (reply: WorkerReply) => void;
  reject: (error: Error) => void;
}

// The requests' way through the worker on the performance timeline (names starting "nw:"), for
// the benches' breakdown of a drop.
function mark(name: string, at?: number): void {
  try {
    if (at === undefined) performance.mark(`nw:${name}`);
    else performance.mark(`nw:${name}`, { startTime: at });
  } catch {
    // A platform without the timeline, or without marks at a given time, goes without them.
  }
}

export interface WorkerPort {
  postMessage(message: unknown, transfer: Transferable[]): void;
  addEventListener(type: 'message', listener: (e: MessageEvent) => void): void;
  removeEventListener(type: 'message', listener: (e: MessageEvent) => void): void;
  terminate?(): void;
}

export class WorkerLink {
  private nextId = 1;
  private pending: Pending | null = null;
  private queue: Promise<unknown> = Promise.resolve();
  private readonly onMessage = (e: MessageEvent) => this.handle(e.data as WorkerReply);

  constructor(private readonly port: WorkerPort) {
    port.addEventListener('message', this.onMessage);
  }

  // Sends a request once every earlier one has settled; the listed buffers are moved.
  call<R extends RequestBody>(body: R, transfers: Transferable[] = [], progress?: Progress): Promise<ReplyTo[R['kind']]> {
    const run = () =>
      new Promise<ReplyTo[R['kind']]>((resolve, reject) => {
        const id = this.nextId++;
        // handle() passes only a final reply of the kind this request expects.
        const settle = (reply: WorkerReply) => resolve(reply as unknown as ReplyTo[R['kind']]);
        this.pending = { id, expects: replyKindOf[body.kind], progress, resolve: settle, reject };
        mark(`${body.kind}-sent`);
        this.port.postMessage({ ...body, id }, transfers);
      });
    const result = this.queue.then(run, run);
    this.queue = result.catch(() => undefined);
    return result;
  }

  get busy(): boolean {
    return this.pending !== null;
  }

  dispose(): void {
    this.port.removeEventListener('message', this.onMessage);
    this.port.terminate?.();
    this.pending?.reject(new Error('the worker was stopped'));
    this.pending = null;
  }

  private handle(msg: WorkerReply): void {
    const p = this.pending;
    if (!p || !msg || msg.id !== p.id) return; // nothing waits for it: dropped
    if (msg.kind === 'progress') {
      p.progress?.(msg.stage, msg.p);
      return;
    }
    this.pending = null;
    mark(`${p.expects}-reply`);
    if (msg.kind === 'analysis' && msg.times) for (const [step, at] of Object.entries(msg.times)) mark(`worker-${step}`, at - performance.timeOrigin);
    if (msg.kind === 'error') p.reject(new Error(msg.message));
    else if (msg.kind !== p.expects) p.reject(new Error(`the worker answered "${msg.kind}" where "${p.expects}" was due`));
    else p.resolve(msg);
  }
}
