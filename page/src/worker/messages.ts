// Every message between the page and the analysis worker: one tagged union each way. The `id`
// ties each reply to its request, so a reply can never settle a request it does not belong to.
import type { AnalysisRecord } from '../records';

export type WorkerRequest = { id: number } & (
  | {
      cmd: 'analyze';
      mono: Float32Array;
      right?: Float32Array;
      bpm?: number;
      meter?: number;
    }
  | {
      // The song at its decoded rate (always two channels from the page), with `pad` seconds of
      // silence to put before it.
      cmd: 'encode';
      channels: Float32Array[];
      sampleRate: number;
      pad: number;
    }
);

export type WorkerReply = { id: number } & (
  | { type: 'progress'; stage: string; p: number }
  | { type: 'analysis'; A: AnalysisRecord }
  | { type: 'ogg'; bytes: Uint8Array }
  | { type: 'error'; message: string }
);

// The replies that end a request.
export type FinalReply = Exclude<WorkerReply, { type: 'progress' }>;
