// The records that cross between the core, the worker and the page, in the JSON form the core
// writes them (keys are the record fields).

export const layerOrder = ['kick', 'snare', 'hat', 'bass', 'vocals', 'melody'] as const;
export type Layer = (typeof layerOrder)[number];
export type LayerWeights = Record<Layer, number>;

// The generator's choices and the record's labels, as the core spells them.
export type Style = 'flow' | 'punch';
export type Movement = 'natural' | 'classic';
export const sectionLevels = ['calm', 'mid', 'high', 'peak'] as const;
export type SectionLevel = (typeof sectionLevels)[number];
// Cut directions as the level files number them: up, down, left, right, up-left, up-right,
// down-left, down-right, any.
export type CutDirection = 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8;

export const envNames = ['full', 'kick', 'snare', 'hat', 'melody', 'vocals', 'bass', 'hit'] as const;
export type EnvName = (typeof envNames)[number];

export interface Bar {
  beat: number;
  start: number;
  end: number;
}

export interface Section {
  startBar: number;
  endBar: number;
  start: number;
  end: number;
  loud: number;
  drums: number;
  hats: number;
  layerDb: LayerWeights;
  layerAct: LayerWeights;
  intensity: number;
  level: SectionLevel;
  label: string;
  buildup: boolean;
  drop: boolean;
  // written by the generator
  layerAlign?: LayerWeights;
  layerRate?: LayerWeights;
  pulse?: Layer | null;
  autoFocus?: LayerWeights;
  lead?: string;
  lead2?: string | null;
  leadConf?: number;
  // the user's overrides
  focus?: LayerWeights;
  densityMult?: number;
}

// The Analysis record without its per-frame series: what travels as JSON text.
export interface AnalysisHead {
  duration: number;
  nFrames: number;
  bpm: number;
  beatPeriod: number;
  constantTempo: boolean;
  gridFit: { p50: number; p90: number } | null;
  beatTimes: number[];
  meter: number;
  downPhase: number;
  bars: Bar[];
  sections: Section[];
  preview: number;
  actStart: number;
  actEnd: number;
  stereoSplit: boolean;
}

// The whole record; the series travel as typed arrays.
export interface AnalysisRecord extends AnalysisHead {
  envs: Record<EnvName, Float32Array>;
  loud: Float32Array;
  pitch: Float32Array;
  timbre: Float32Array;
}

export interface Note {
  t: number;
  col: number;
  row: number;
  dir: CutDirection;
  hand: number;
  par?: 'up' | 'down';
  slot?: BeatSlot;
  double: boolean;
}

// What the generator found out about the instant a generated note was placed on; the two notes
// of a double share one.
export interface BeatSlot {
  t: number;
  beat: number;
  frac: number;
  kind: 'b' | 'e' | 's' | 't';
  metric: number;
  barBeat: number;
  sec: number;
  onset: boolean;
  lead: Layer;
  raw: number;
  hit: number;
  S: number;
  U: number;
  bar: number;
  chain?: number;
  chainLayer?: Layer;
  chainLand?: number;
  sweep?: { id: number; i: number; dir: number; len: number; chain: boolean };
  double: boolean;
  impact: boolean;
  cross: boolean;
  replayed: boolean;
}

export interface Wall {
  t: number;
  dur: number;
  col: number;
  width: number;
  type: number;
  move?: string;
  y?: number;
  h?: number;
}

export interface Bomb {
  t: number;
  col: number;
  row: number;
  // why the generator put it there; absent on imported bombs
  kind?: 'reset' | 'blocker' | 'pattern';
}

// A ribbon one hand follows from a head note to a tail note of its colour.
export interface Arc {
  hand: number;
  t: number;
  col: number;
  row: number;
  dir: number;
  headMult: number;
  tailT: number;
  tailCol: number;
  tailRow: number;
  tailDir: number;
  tailMult: number;
  midAnchor: number;
}

// A head note followed by small links up to the tail cell (read from levels only).
export interface Chain {
  hand: number;
  t: number;
  col: number;
  row: number;
  dir: number;
  tailT: number;
  tailCol: number;
  tailRow: number;
  slices: number;
  squish: number;
}

export interface LightEvent {
  t: number;
  type: number;
  value: number;
}

export interface MapStats {
  notes: number;
  nps: number;
  peakNps: number;
  leads?: Partial<Record<Layer, number>>;
  doubles: number;
  bombs?: number;
  arcs?: number;
  chains?: number;
}

export interface MapRecord {
  name: string;
  diff?: Record<string, unknown>;
  notes: Note[];
  walls: Wall[];
  events: LightEvent[];
  bombs?: Bomb[];
  arcs?: Arc[];
  chains?: Chain[];
  stats?: MapStats;
  njs: number;
  // beats added to how far ahead the game shows the notes; absent is 0
  njsOffset?: number;
  // which saber placement made the notes; absent on imported maps
  movement?: Movement;
  // whether bombs and arcs were asked for
  bombsOn?: boolean;
  arcsOn?: boolean;
}

// A note as the editor points at it: its moment, hand and cell.
export interface NoteRef {
  t: number;
  hand: number;
  col: number;
  row: number;
}

// A touch-up: the notes of the moment `t` replaced by these (none: the moment's notes deleted).
export interface NoteEdit {
  t: number;
  notes: { col: number; row: number; hand: number; dir: CutDirection }[];
}

// What the map strip asks of the selected notes.
export type EditAction =
  | { kind: 'cut'; dir: CutDirection }
  | { kind: 'move'; dCol: number; dRow: number }
  | { kind: 'swap' }
  | { kind: 'mirror' }
  | { kind: 'delete' }
  | { kind: 'add'; t: number; col: number; row: number };

export interface FlowBadge {
  text: string;
  bad: boolean;
  tooltip: string;
  // every issue up to the core's bound, in the order the checks found them, and how many in all
  issues: { t: number; msg: string }[];
  total: number;
}

export interface GenerationOptions {
  style: Style;
  // how the saber placement moves the hands
  movement: Movement;
  layers: LayerWeights;
  autoLead: boolean;
  variety: number;
  density: number;
  walls: number;
  squats: boolean;
  lights: boolean;
  seed: number;
  // absent: on with the natural movement, off with classic
  bombs?: boolean;
  arcs?: boolean;
}

export interface ImportedMeta {
  title: string | null;
  sub: string | null;
  artist: string | null;
  mapper: string | null;
  offset: number;
}

// A level zip as the page keeps it: the core's import with the stats it computed.
export interface ImportedLevel {
  meta: ImportedMeta;
  bpm: number;
  maps: MapRecord[];
  stats: MapStats[];
  badges: FlowBadge[];
  audio: Uint8Array | null;
  cover: Uint8Array | null;
}
