// Every message between the page and the analysis worker: one tagged union each way. The `id`
// ties each reply to its request, so a reply can never settle a request it does not belong to.
import type { AnalysisRecord } from '../records';

export type WorkerRequest = { id: number } & {
  cmd: 'analyze';
  mono: Float32Array;
  right?: Float32Array;
  bpm?: number;
  meter?: number;
};

export type WorkerReply = { id: number } & (
  | { type: 'progress'; stage: string; p: number }
  | { type: 'analysis'; A: AnalysisRecord }
  | { type: 'error'; message: string }
);

// The replies that end a request.
export type FinalReply = Exclude<WorkerReply, { type: 'progress' }>;
