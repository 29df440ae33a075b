// Every message between the page and the analysis worker: one tagged union each way, both tagged
// by `kind`. The `id` ties each reply to its request, so a reply can never settle a request it
// does not belong to, and each request has the one kind of final reply it may be answered with.
import type { AnalysisRecord, ImportedLevel } from '../records';

export interface AnalyzeRequest {
  kind: 'analyze';
  mono: Float32Array;
  right?: Float32Array;
  bpm?: number;
  meter?: number;
}

// The song at its decoded rate (always two channels from the page), with `pad` seconds of
// silence to put before it.
export interface EncodeRequest {
  kind: 'encode';
  channels: Float32Array[];
  sampleRate: number;
  pad: number;
}

// A decoded song's channels (one or two) at the rate the platform decoded it at, to bring to the
// analysis rate; each channel's storage is handed over.
export interface ResampleRequest {
  kind: 'resample';
  channels: Float32Array[];
  sampleRate: number;
  // The file's integer sample size (0: not integer PCM).
  pcmBits: number;
}

// A level zip's bytes, moved to the worker: opening a large level there leaves the page free.
export interface ImportRequest {
  kind: 'import';
  bytes: Uint8Array;
}

export type RequestBody = AnalyzeRequest | EncodeRequest | ResampleRequest | ImportRequest;
export type WorkerRequest = { id: number } & RequestBody;

export interface AnalysisReply {
  kind: 'analysis';
  A: AnalysisRecord;
  // When the worker took the request, handed the samples to the core, had the record back and
  // replied (milliseconds since 1970, comparable across threads), for the benches' breakdown.
  times?: { received: number; started: number; analysed: number; replied: number };
}
// Two channels at the analysis rate (a one-channel song in both).
export interface SamplesReply {
  kind: 'samples';
  mono: Float32Array;
  right: Float32Array;
}
export interface OggReply {
  kind: 'ogg';
  bytes: Uint8Array;
}
export interface LevelReply {
  kind: 'level';
  level: ImportedLevel;
}

// What answers each kind of request when it succeeds.
export interface ReplyTo {
  analyze: AnalysisReply;
  encode: OggReply;
  resample: SamplesReply;
  import: LevelReply;
}
export const replyKindOf: { [K in keyof ReplyTo]: ReplyTo[K]['kind'] } = { analyze: 'analysis', encode: 'ogg', resample: 'samples', import: 'level' };

export type WorkerReply = { id: number } & (
  { kind: 'progress'; stage: string; p: number } | AnalysisReply | OggReply | SamplesReply | LevelReply | { kind: 'error'; message: string }
);
