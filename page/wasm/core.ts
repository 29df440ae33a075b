// The page's and the worker's way into the core compiled to WebAssembly. Nothing here computes
// what the core computes: it only moves records in and out of the module's memory.
import type {
  AnalysisHead,
  AnalysisRecord,
  BeatSlot,
  CutDirection,
  FlowBadge,
  LightEvent,
  Note,
  GenerationOptions,
  ImportedLevel,
  MapRecord,
  MapStats,
  Section,
  LayerWeights,
  NoteEdit,
  NoteRef,
  EditAction,
} from '../src/records';
import { envNames, layerOrder, sectionLevels } from '../src/records';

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
  _nw_generated_rows(which: number): number;
  _nw_generated_row_count(which: number): number;
  _nw_edit_map(name: number, edits: number): number;
  _nw_edit_notes(name: number, edits: number, picked: number, action: number): number;
  _nw_nearest_slot(t: number): number;
  _nw_import_zip(bytes: number, n: number): number;
  _nw_imported_bytes(which: number): number;
  _nw_imported_release(): void;
  _nw_beat_timing(leadTime: number): number;
  _nw_build_level(details: number, sets: number, leadTime: number, ogg: number, oggSize: number, cover: number, coverSize: number, stamp: number): number;
  _nw_level_size(): number;
  _nw_level_release(): void;
  _nw_difficulty_label(name: number): number;
  _nw_names_from_file_name(fileName: number): number;
  _nw_zip_name(title: number, artist: number, mapper: number): number;
  _nw_picture_fits(bytes: number, n: number): number;
  _nw_saved_text(opening: number, location: number, bytes: number, pad: number): number;
  _nw_loudness(samples: number, n: number, rate: number): number;
  _nw_loudness_length(): number;
  _nw_song_tags(bytes: number, n: number): number;
  _nw_song_picture(): number;
  _nw_song_tags_release(): void;
  _nw_resample(samples: number, n: number, fromRate: number, toRate: number, pcmBits: number): number;
  _nw_resampled(): number;
  _nw_resampled_length(): number;
  _nw_resampled_release(): void;
}

export type CoreFactory = (options?: Record<string, unknown>) => Promise<CoreModule>;

// The series in the order the module numbers them.
const seriesKeys = [...envNames, 'loud', 'pitch', 'timbre'] as const;

// A picture states its size in its first bytes; a JPEG's frame header may follow a large Exif
// block, which stays below this.
const pictureHeadBytes = 1 << 20;

function lastError(core: CoreModule): Error {
  return new Error(core.UTF8ToString(core._nw_last_error()) || 'the core failed');
}

// The module's allocator answers 0 when its memory cannot grow; writing there would overwrite the
// module's own low memory.
export const outOfMemory = 'not enough memory to open this file';
function allocate(core: CoreModule, bytes: number): number {
  const p = core._malloc(bytes);
  if (!p) throw new Error(outOfMemory);
  return p;
}

function withText<T>(core: CoreModule, texts: string[], use: (ptrs: number[]) => T): T {
  const ptrs = texts.map((t) => {
    const n = core.lengthBytesUTF8(t) + 1;
    const p = allocate(core, n);
    core.stringToUTF8(t, p, n);
    return p;
  });
  try {
    return use(ptrs);
  } finally {
    for (const p of ptrs) core._free(p);
  }
}

// A long text the module wrote (the maps of a remap are megabytes): its end found by the typed
// array's own search and decoded at once, where the loader's UTF8ToString walks it byte by byte
// in script.
const utf8 = new TextDecoder();
function longText(core: CoreModule, ptr: number): string {
  const heap = core.HEAPU8;
  const end = heap.indexOf(0, ptr);
  return utf8.decode(heap.subarray(ptr, end < 0 ? heap.length : end));
}

function copyIn(core: CoreModule, data: Float32Array): number {
  const p = allocate(core, Math.max(4, data.length * 4));
  core.HEAPF32.set(data, p >> 2);
  return p;
}

// The rate the analysis takes its samples at, from the core's constants.
export function analysisRate(core: CoreModule): number {
  return (JSON.parse(core.UTF8ToString(core._nw_constants())) as CoreConstants).sampleRate;
}

// Worker side: one channel at the rate the platform decoded it to the analysis rate, by the
// core's resampler, the one the command line uses after FFmpeg. `pcmBits` is the file's integer
// sample size (0 for other codings): 16-bit samples are first put on FFmpeg's scale.
export function resampleChannel(core: CoreModule, samples: Float32Array, fromRate: number, toRate: number, pcmBits = 0): Float32Array {
  const p = copyIn(core, samples);
  try {
    if (!core._nw_resample(p, samples.length, fromRate, toRate, pcmBits)) throw lastError(core);
    const ptr = core._nw_resampled();
    const out = core.HEAPF32.slice(ptr >> 2, (ptr >> 2) + core._nw_resampled_length());
    core._nw_resampled_release();
    return out;
  } finally {
    core._free(p);
  }
}

// Worker side: the analysis of two channels at 22050 Hz. The series are copied out of the
// module's memory into arrays of their own, ready to be moved to the page. `step` hears when the
// samples are in the module and when the core is done with them.
export function analyze(
  core: CoreModule,
  mono: Float32Array,
  right: Float32Array | undefined,
  bpm: number | undefined,
  meter: number | undefined,
  step?: (name: 'started' | 'analysed') => void,
): AnalysisRecord {
  const n = mono.length;
  const pl = copyIn(core, mono);
  const pr = right ? copyIn(core, right.length === n ? right : right.subarray(0, n)) : 0;
  try {
    step?.('started');
    const out = core._nw_analyze(pl, pr, n, bpm && Number.isFinite(bpm) ? bpm : 0, meter ?? 0);
    step?.('analysed');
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

// The engine runs new WebAssembly on quick, plain code first and optimises a function only once
// it has run for a while: the first song's analysis ran on the plain code and took about twice as
// long as the next one, and the page's first maps several times as long as the next ones. Five
// seconds of made-up sound, analysed (and on the page mapped) while the page starts, some tens of
// milliseconds, get those functions optimised before the first song arrives.
export function warmUpClip(core: CoreModule, seconds = 5): Float32Array {
  const rate = analysisRate(core);
  const n = seconds * rate;
  const clip = new Float32Array(n);
  // A click every half second over a quiet tone: enough for every stage to run.
  for (let i = 0; i < n; i++) clip[i] = 0.1 * Math.sin(i * 0.05) + (i % (rate / 2) < 200 ? 0.8 : 0);
  return clip;
}

// The buffers of a record, for moving it between threads.
export function recordBuffers(a: AnalysisRecord): ArrayBuffer[] {
  return [...Object.values(a.envs), a.loud, a.pitch, a.timbre].map((s) => s.buffer as ArrayBuffer);
}

export interface CoreConstants {
  difficulties: { name: string; njs: number }[];
  layers: string[];
  focusPresets: { name: string; weights: LayerWeights }[];
  // Samples per second the analysis takes, and analysis frames per second.
  sampleRate: number;
  frameRate: number;
  sectionLevels: string[];
  // How a generation's notes, events and Beat slots are laid out in memory: one number per
  // column, in these orders.
  rowColumns: { notes: string[]; events: string[]; slots: string[] };
  // The game's environments and the bounds of what the level asks of it.
  environments: string[];
  njs: { min: number; max: number };
  njsOffset: { min: number; max: number };
  previewLength: { min: number; max: number };
  // Every number the user sets: its range, the slider's step and the value it starts from.
  options: Record<OptionKey, NumberOption>;
  startMovement: 'natural' | 'classic';
  // The beats' 90th-percentile distance from a constant grid below which it counts as locked,
  // and as loose (s).
  gridFit: { locked: number; loose: number };
}

export type OptionKey = 'variety' | 'walls' | 'density' | 'sectionDensity' | 'layerWeight' | 'tempo';
export interface NumberOption {
  min: number;
  max: number;
  step: number;
  start: number;
  // The bounds themselves are outside the range.
  openEnds: boolean;
}

// What the export needs of the Beat timing record on the page: the lead-in and the written tempo.
export interface BeatTimingHead {
  pad: number;
  bpm: number;
}

// One Difficulty set as the level package takes it: maps in the order their files are written.
export interface LevelSet {
  characteristic: string;
  maps: MapRecord[];
}

// What a song file's tags say: texts trimmed, empty when absent; the artist is the album artist
// when the file names no artist; the picture is the embedded cover's file bytes (JPEG, PNG, ...).
export interface SongTags {
  title: string;
  artist: string;
  picture: Uint8Array | null;
  // The rate the file stores its audio at, from its header; 0 when the container does not say
  // in its first bytes (MP4).
  sampleRate: number;
  // Bits per sample of integer PCM (WAV, FLAC); 0 for other codings.
  pcmBits: number;
}

export interface SongDetails {
  title: string;
  artist: string;
  mapper: string;
  environment?: string;
  // the menu preview's start in song time (absent: the analysis' choice) and its length
  previewStart?: number;
  previewLength?: number;
}

// The local clock as the zip's time stamp: year, month (1-12), day, hours, minutes, seconds.
export type LocalStamp = [number, number, number, number, number, number];

export function localStamp(d: Date): LocalStamp {
  return [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds()];
}

// Only what the level files take of a map crosses into the module: the slots and stats stay here.
function levelMap(m: MapRecord): Pick<MapRecord, 'name' | 'notes' | 'walls' | 'events' | 'bombs' | 'arcs' | 'njs' | 'njsOffset'> {
  return {
    name: m.name,
    notes: m.notes.map((n) => ({ t: n.t, col: n.col, row: n.row, dir: n.dir, hand: n.hand, double: n.double })),
    walls: m.walls,
    events: m.events,
    bombs: m.bombs ?? [],
    arcs: m.arcs ?? [],
    njs: m.njs,
    njsOffset: m.njsOffset ?? 0,
  };
}

function copyBytesIn(core: CoreModule, bytes: Uint8Array): number {
  const p = allocate(core, Math.max(1, bytes.length));
  core.HEAPU8.set(bytes, p);
  return p;
}

// A generated map with the user's edits laid over, as the core makes it.
export interface EditedMap {
  notes: Note[];
  stats: MapStats;
  badge: FlowBadge;
  // the edits laid over, on their slot moments, and how many could not be (off the beat grid)
  edits: NoteEdit[];
  dropped: number;
}

export interface Generated {
  maps: Record<string, MapRecord>;
  sections: Section[];
  // The focus each section is mapped with: its own, else the song's (times its automatic focus).
  focus: LayerWeights[];
  badges: Record<string, FlowBadge>;
  // The song time the export's lead-in is worked out from: the earliest note less a margin.
  leadTime: number;
}

// The page spells some of the core's names as literal types; a core that spells them otherwise
// is a build of another version, and the page says so rather than mislabel what it shows.
function checkNames(what: string, core: readonly string[], page: readonly string[]): void {
  if (core.join() !== page.join()) throw new Error(`the page and its core disagree on the ${what}: ${core.join(', ')}`);
}

// The order of the numbers in a row of each list (the core sends its own orders to be checked
// against these).
const rowColumns = {
  notes: ['t', 'col', 'row', 'dir', 'hand', 'par', 'slot', 'double'],
  events: ['t', 'type', 'value'],
  slots: [
    't',
    'beat',
    'frac',
    'kind',
    'metric',
    'barBeat',
    'sec',
    'onset',
    'lead',
    'raw',
    'hit',
    'S',
    'U',
    'bar',
    'chain',
    'chainLayer',
    'chainLand',
    'sweep.id',
    'sweep.i',
    'sweep.dir',
    'sweep.len',
    'sweep.chain',
    'double',
    'impact',
    'cross',
    'replayed',
  ],
} as const;
const listNumber = { notes: 0, events: 1, slots: 2 } as const;

// Where a map's notes or events lie among the generation's rows.
interface Rows {
  from: number;
  count: number;
}

// One list of the last generation's rows, as the module holds it.
function rowsOf(core: CoreModule, list: keyof typeof rowColumns): Float64Array {
  const which = listNumber[list];
  const n = core._nw_generated_row_count(which) * rowColumns[list].length;
  return n ? new Float64Array(core.HEAPU8.buffer, core._nw_generated_rows(which), n) : new Float64Array(0);
}

function readSlots(d: Float64Array): BeatSlot[] {
  const w = rowColumns.slots.length;
  const slots: BeatSlot[] = new Array<BeatSlot>(d.length / w);
  for (let r = 0, at = 0; at < d.length; r++, at += w) {
    // The fields in the order the core writes a slot as text; the last four are set below.
    const slot = {
      t: d[at]!,
      beat: d[at + 1]!,
      frac: d[at + 2]!,
      kind: String.fromCharCode(d[at + 3]!) as BeatSlot['kind'],
      metric: d[at + 4]!,
      barBeat: d[at + 5]!,
      sec: d[at + 6]!,
      onset: d[at + 7] !== 0,
      lead: layerOrder[d[at + 8]!]!,
      raw: d[at + 9]!,
      hit: d[at + 10]!,
      S: d[at + 11]!,
      U: d[at + 12]!,
      bar: d[at + 13]!,
    } as BeatSlot;
    if (!Number.isNaN(d[at + 14])) {
      slot.chain = d[at + 14]!;
      slot.chainLayer = layerOrder[d[at + 15]!]!;
    }
    if (!Number.isNaN(d[at + 16])) slot.chainLand = d[at + 16]!;
    if (!Number.isNaN(d[at + 17])) slot.sweep = { id: d[at + 17]!, i: d[at + 18]!, dir: d[at + 19]!, len: d[at + 20]!, chain: d[at + 21] !== 0 };
    slot.double = d[at + 22] !== 0;
    slot.impact = d[at + 23] !== 0;
    slot.cross = d[at + 24] !== 0;
    slot.replayed = d[at + 25] !== 0;
    slots[r] = slot;
  }
  return slots;
}

function readNotes(d: Float64Array, { from, count }: Rows, slots: BeatSlot[]): Note[] {
  const w = rowColumns.notes.length;
  const notes: Note[] = new Array<Note>(count);
  for (let k = 0, at = from * w; k < count; k++, at += w) {
    // In the order the core writes a note as text.
    const note = { t: d[at]!, col: d[at + 1]!, row: d[at + 2]!, dir: d[at + 3]! as CutDirection, hand: d[at + 4]! } as Note;
    if (!Number.isNaN(d[at + 5])) note.par = d[at + 5] === 1 ? 'up' : 'down';
    if (!Number.isNaN(d[at + 6])) note.slot = slots[d[at + 6]!];
    note.double = d[at + 7] !== 0;
    notes[k] = note;
  }
  return notes;
}

function readEvents(d: Float64Array, { from, count }: Rows): LightEvent[] {
  const w = rowColumns.events.length;
  const events: LightEvent[] = new Array<LightEvent>(count);
  for (let k = 0, at = from * w; k < count; k++, at += w) events[k] = { t: d[at]!, type: d[at + 1]!, value: d[at + 2]! };
  return events;
}

// Page side: holds the current record inside the module and makes maps from it.
// Opens a level zip: its maps, their stats and flow badges, and its song and cover bytes copied
// out of the module's memory. The page runs it on the worker, where a level of a hundred thousand
// notes takes its second or two without holding up the page.
export function importLevel(core: CoreModule, bytes: Uint8Array): ImportedLevel {
  const p = allocate(core, Math.max(1, bytes.length));
  core.HEAPU8.set(bytes, p);
  try {
    const out = core._nw_import_zip(p, bytes.length);
    if (!out) throw lastError(core);
    const r = JSON.parse(longText(core, out)) as Omit<ImportedLevel, 'audio' | 'cover' | 'stats'> & {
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

export class PageCore {
  readonly constants: CoreConstants;

  constructor(private readonly core: CoreModule) {
    this.constants = JSON.parse(core.UTF8ToString(core._nw_constants())) as CoreConstants;
    checkNames('layers', this.constants.layers, layerOrder);
    checkNames('section levels', this.constants.sectionLevels, sectionLevels);
    for (const list of ['notes', 'events', 'slots'] as const) checkNames(`${list} columns`, this.constants.rowColumns[list], rowColumns[list]);
  }

  // The line that tells a saved level: "Saved …", "Installed in Beat Saber: …", as the command
  // line words it.
  savedText(opening: string, location: string, bytes: number, pad: number): string {
    return withText(this.core, [opening, location], ([o, l]) => this.core.UTF8ToString(this.core._nw_saved_text(o!, l!, bytes, pad)));
  }

  // Loudness per analysis frame (0 dB the loudest) of samples at `rate`, for a song without an
  // analysis.
  loudness(samples: Float32Array, rate: number): Float32Array {
    const p = copyIn(this.core, samples);
    try {
      const out = this.core._nw_loudness(p, samples.length, rate);
      const n = this.core._nw_loudness_length();
      return this.core.HEAPF32.slice(out >> 2, (out >> 2) + n);
    } finally {
      this.core._free(p);
    }
  }

  // The difficulty as the user reads it: "Expert+" for "ExpertPlus", also after a set's name.
  difficultyLabel(name: string): string {
    return withText(this.core, [name], ([p]) => this.core.UTF8ToString(this.core._nw_difficulty_label(p!)));
  }

  // Title and artist from a song's file name read as "Artist - Title".
  namesFromFileName(fileName: string): { title: string; artist: string } {
    const out = withText(this.core, [fileName], ([p]) => this.core.UTF8ToString(this.core._nw_names_from_file_name(p!)));
    return JSON.parse(out) as { title: string; artist: string };
  }

  // The tags of a song file's bytes (the whole file: some tags sit at its end), read as the
  // command line reads them. Never fails: a file without readable tags gives empty texts.
  songTags(bytes: Uint8Array): SongTags {
    const core = this.core;
    const p = copyBytesIn(core, bytes);
    try {
      const r = JSON.parse(core.UTF8ToString(core._nw_song_tags(p, bytes.length))) as {
        title: string;
        artist: string;
        picture: number;
        sampleRate: number;
        pcmBits: number;
      };
      const ptr = core._nw_song_picture();
      const picture = ptr && r.picture ? core.HEAPU8.slice(ptr, ptr + r.picture) : null;
      core._nw_song_tags_release();
      return { title: r.title, artist: r.artist, picture, sampleRate: r.sampleRate, pcmBits: r.pcmBits };
    } finally {
      core._free(p);
    }
  }

  // Whether a picture's stated size (read from its header, nothing decoded) is one a cover may
  // have: known, and at most the core's bound of pixels.
  pictureFits(bytes: Uint8Array): boolean {
    const core = this.core;
    const p = copyBytesIn(core, bytes.subarray(0, Math.min(bytes.length, pictureHeadBytes)));
    try {
      return core._nw_picture_fits(p, Math.min(bytes.length, pictureHeadBytes)) === 1;
    } finally {
      core._free(p);
    }
  }

  // The level zip's proposed name, "Artist - Title (Mapper).zip".
  zipName(title: string, artist: string, mapper: string): string {
    return withText(this.core, [title, artist, mapper], ([t, a, m]) => this.core.UTF8ToString(this.core._nw_zip_name(t!, a!, m!)));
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
    const generated = JSON.parse(longText(this.core, out)) as Generated;
    // The notes and events come as the rows where they lie.
    const slots = readSlots(rowsOf(this.core, 'slots'));
    const notes = rowsOf(this.core, 'notes');
    const events = rowsOf(this.core, 'events');
    for (const map of Object.values(generated.maps)) {
      map.notes = readNotes(notes, map.notes as unknown as Rows, slots);
      map.events = readEvents(events, map.events as unknown as Rows);
    }
    return generated;
  }

  // The generated map `name` of the last generation with `edits` laid over; `generated` is that
  // map as the page holds it, whose notes lend the edited ones their Beat slots.
  editMap(name: string, edits: NoteEdit[], generated: MapRecord): EditedMap {
    const out = withText(this.core, [name, JSON.stringify(edits)], ([n, e]) => this.core._nw_edit_map(n!, e!));
    if (!out) throw lastError(this.core);
    const r = JSON.parse(longText(this.core, out)) as Omit<EditedMap, 'notes'> & { notes: (Omit<Note, 'slot'> & { from: number })[] };
    const notes = r.notes.map(({ from, ...n }) => {
      const slot = from >= 0 ? generated.notes[from]?.slot : undefined;
      return (slot ? { ...n, slot } : n) as Note;
    });
    return { ...r, notes };
  }

  // One edit action on the picked notes of the shown map: the new edit list and where the picked
  // notes went.
  editNotes(name: string, edits: NoteEdit[], picked: NoteRef[], action: EditAction): { edits: NoteEdit[]; picked: NoteRef[] } {
    const texts = [name, JSON.stringify(edits), JSON.stringify(picked), JSON.stringify(action)];
    const out = withText(this.core, texts, ([n, e, p, a]) => this.core._nw_edit_notes(n!, e!, p!, a!));
    if (!out) throw lastError(this.core);
    return JSON.parse(this.core.UTF8ToString(out)) as { edits: NoteEdit[]; picked: NoteRef[] };
  }

  // The beat-slot moment nearest to t, where an added note goes; NaN without a beat grid.
  nearestSlot(t: number): number {
    return this.core._nw_nearest_slot(t);
  }

  // Maps every difficulty of a made-up song once (see `warmUpClip`). It takes the place of the
  // current record, so it is only for a page that has no song yet.
  warmUp(options: GenerationOptions): void {
    const clip = warmUpClip(this.core);
    const a = analyze(this.core, clip, clip, undefined, undefined);
    this.setAnalysis(a);
    this.generate(
      this.constants.difficulties.map((d) => d.name),
      options,
      a.sections,
    );
  }

  // The Beat timing of the current record for the export's lead time.
  beatTiming(leadTime: number): BeatTimingHead {
    const out = this.core._nw_beat_timing(leadTime);
    if (!out) throw lastError(this.core);
    return JSON.parse(this.core.UTF8ToString(out)) as BeatTimingHead;
  }

  // The finished level zip from the current record, the sets, the song's Ogg bytes and the cover;
  // the lead time gives the same Beat timing as `beatTiming`.
  buildLevelPackage(song: SongDetails, sets: LevelSet[], leadTime: number, ogg: Uint8Array, cover: Uint8Array, stamp: LocalStamp): Uint8Array {
    const core = this.core;
    const texts = [
      JSON.stringify(song),
      JSON.stringify(sets.map((s) => ({ characteristic: s.characteristic, maps: s.maps.map(levelMap) }))),
      JSON.stringify(stamp),
    ];
    const po = copyBytesIn(core, ogg);
    const pc = copyBytesIn(core, cover);
    try {
      const out = withText(core, texts, ([d, s, t]) => core._nw_build_level(d!, s!, leadTime, po, ogg.length, pc, cover.length, t!));
      if (!out) throw lastError(core);
      const zip = core.HEAPU8.slice(out, out + core._nw_level_size());
      core._nw_level_release();
      return zip;
    } finally {
      core._free(po);
      core._free(pc);
    }
  }

  // A level zip made anywhere; fails with the import's message.
  importZip(bytes: Uint8Array): ImportedLevel {
    return importLevel(this.core, bytes);
  }
}
