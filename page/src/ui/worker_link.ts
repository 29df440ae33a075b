// The page's side of the analysis worker. One request is pending at a time; a request made while
// another is pending waits for it to settle, and every reply carries its request's id, so no
// reply is ever taken for the wrong request.
import type { FinalReply, WorkerReply, WorkerRequest } from '../worker/messages';

type Progress = (stage: string, p: number) => void;

// What a request sends: the message without its id, which the link assigns.
export type RequestBody = WorkerRequest extends infer R ? (R extends unknown ? Omit<R, 'id'> : never) : never;

interface Pending {
  id: number;
  progress: Progress | undefined;
  resolve: (reply: FinalReply) => void;
  reject: (error: Error) => void;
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
  call(body: RequestBody, transfers: Transferable[] = [], progress?: Progress): Promise<FinalReply> {
    const run = () =>
      new Promise<FinalReply>((resolve, reject) => {
        const id = this.nextId++;
        this.pending = { id, progress, resolve, reject };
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
    if (msg.type === 'progress') {
      p.progress?.(msg.stage, msg.p);
      return;
    }
    this.pending = null;
    if (msg.type === 'error') p.reject(new Error(msg.message));
    else p.resolve(msg);
  }
}
