// The page's and the worker's way into the core compiled to WebAssembly. Nothing here computes
// what the core computes: it only moves records in and out of the module's memory.
import type {
  AnalysisHead,
  AnalysisRecord,
  FlowBadge,
  GenerationOptions,
  ImportedLevel,
  MapRecord,
  MapStats,
  Section,
  LayerWeights,
} from '../src/records';
import { envNames } from '../src/records';

// The parts of the Emscripten module that are used.
export interface CoreModule {
  HEAPF32: Float32Array;
  HEAPU8: Uint8Array;
  onProgress?: (stage: string, p: number) => void;
  UTF8ToString(ptr: number): string;
  stringToUTF8(text: string, ptr: number, max: number): void;
  lengthBytesUTF8(text: string): number;
  _malloc(n: number): number;
  _free(ptr: number): void;
  _nw_last_error(): number;
  _nw_analyze(left: number, right: number, n: number, bpm: number, meter: number): number;
  _nw_series_count(): number;
  _nw_analyzed_series(which: number): number;
  _nw_analyzed_series_length(which: number): number;
  _nw_analyzed_release(): void;
  _nw_constants(): number;
  _nw_set_analysis(head: number): number;
  _nw_series_buffer(which: number, n: number): number;
  _nw_generate(names: number, options: number, sections: number): number;
  _nw_import_zip(bytes: number, n: number): number;
  _nw_imported_bytes(which: number): number;
  _nw_imported_release(): void;
}

export type CoreFactory = (options?: Record<string, unknown>) => Promise<CoreModule>;

// The series in the order the module numbers them.
const seriesKeys = [...envNames, 'loud', 'pitch', 'timbre'] as const;

function lastError(core: CoreModule): Error {
  return new Error(core.UTF8ToString(core._nw_last_error()) || 'the core failed');
}

function withText<T>(core: CoreModule, texts: string[], use: (ptrs: number[]) => T): T {
  const ptrs = texts.map((t) => {
    const n = core.lengthBytesUTF8(t) + 1;
    const p = core._malloc(n);
    core.stringToUTF8(t, p, n);
    return p;
  });
  try {
    return use(ptrs);
  } finally {
    for (const p of ptrs) core._free(p);
  }
}

function copyIn(core: CoreModule, data: Float32Array): number {
  const p = core._malloc(Math.max(4, data.length * 4));
  core.HEAPF32.set(data, p >> 2);
  return p;
}

// Worker side: the analysis of two channels at 22050 Hz. The series are copied out of the
// module's memory into arrays of their own, ready to be moved to the page.
export function analyze(
  core: CoreModule,
  mono: Float32Array,
  right: Float32Array | undefined,
  bpm: number | undefined,
  meter: number | undefined,
): AnalysisRecord {
  const n = mono.length;
  const pl = copyIn(core, mono);
  const pr = right ? copyIn(core, right.length === n ? right : right.slice(0, n)) : 0;
  try {
    const out = core._nw_analyze(pl, pr, n, bpm && Number.isFinite(bpm) ? bpm : 0, meter ?? 0);
    if (!out) throw lastError(core);
    const head = JSON.parse(core.UTF8ToString(out)) as AnalysisHead;
    const series: Record<string, Float32Array> = {};
    seriesKeys.forEach((key, which) => {
      const ptr = core._nw_analyzed_series(which);
      const len = core._nw_analyzed_series_length(which);
      series[key] = core.HEAPF32.slice(ptr >> 2, (ptr >> 2) + len);
    });
    core._nw_analyzed_release();
    const envs = Object.fromEntries(envNames.map((k) => [k, series[k]])) as AnalysisRecord['envs'];
    return { ...head, envs, loud: series.loud!, pitch: series.pitch!, timbre: series.timbre! };
  } finally {
    core._free(pl);
    if (pr) core._free(pr);
  }
}

// The buffers of a record, for moving it between threads.
export function recordBuffers(a: AnalysisRecord): ArrayBuffer[] {
  return [...Object.values(a.envs), a.loud, a.pitch, a.timbre].map((s) => s.buffer as ArrayBuffer);
}

export interface CoreConstants {
  difficulties: { name: string; njs: number }[];
  layers: string[];
  focusPresets: { name: string; weights: LayerWeights }[];
}

export interface Generated {
  maps: Record<string, MapRecord>;
  sections: Section[];
  badges: Record<string, FlowBadge>;
}

// Page side: holds the current record inside the module and makes maps from it.
export class PageCore {
  readonly constants: CoreConstants;

  constructor(private readonly core: CoreModule) {
    this.constants = JSON.parse(core.UTF8ToString(core._nw_constants())) as CoreConstants;
  }

  // The record crosses once per analysis: its JSON part, then each series written in place.
  setAnalysis(a: AnalysisRecord): void {
    const { envs: _e, loud: _l, pitch: _p, timbre: _t, ...head } = a;
    const ok = withText(this.core, [JSON.stringify(head)], ([p]) => this.core._nw_set_analysis(p!));
    if (!ok) throw lastError(this.core);
    seriesKeys.forEach((key, which) => {
      const data = key === 'loud' || key === 'pitch' || key === 'timbre' ? a[key] : a.envs[key];
      const ptr = this.core._nw_series_buffer(which, data.length);
      if (!ptr && data.length) throw new Error(`analysis record: no room for ${key}`);
      this.core.HEAPF32.set(data, ptr >> 2);
    });
  }

  // Maps for the named difficulties; the sections passed carry the user's overrides and come
  // back with what the generator wrote into them.
  generate(names: string[], options: GenerationOptions, sections: Section[]): Generated {
    const texts = [JSON.stringify(names), JSON.stringify(options), JSON.stringify(sections)];
    const out = withText(this.core, texts, ([a, b, c]) => this.core._nw_generate(a!, b!, c!));
    if (!out) throw lastError(this.core);
    return JSON.parse(this.core.UTF8ToString(out)) as Generated;
  }

  // A level zip made anywhere; fails with the import's message.
  importZip(bytes: Uint8Array): ImportedLevel {
    const core = this.core;
    const p = core._malloc(Math.max(1, bytes.length));
    core.HEAPU8.set(bytes, p);
    try {
      const out = core._nw_import_zip(p, bytes.length);
      if (!out) throw lastError(core);
      const r = JSON.parse(core.UTF8ToString(out)) as Omit<ImportedLevel, 'audio' | 'cover' | 'stats'> & {
        stats: MapStats[];
        audio: number;
        cover: number;
      };
      const take = (which: number, len: number) => {
        const ptr = core._nw_imported_bytes(which);
        return ptr && len ? core.HEAPU8.slice(ptr, ptr + len) : null;
      };
      const level: ImportedLevel = { ...r, audio: take(0, r.audio), cover: take(1, r.cover) };
      core._nw_imported_release();
      return level;
    } finally {
      core._free(p);
    }
  }
}
