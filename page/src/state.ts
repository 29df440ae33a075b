// The page's state, one record split by concern. Modules read it freely; they change it through
// the named functions of ui/changes.ts (and the song's own loading in ui/song.ts), each of which
// ends in one refresh of what shows it.
import type { AnalysisRecord, FlowBadge, GenerationOptions, ImportedLevel, LayerWeights, MapRecord, Movement, NoteEdit, NoteRef, Section } from './records';

export type Mode = 'none' | 'gen' | 'zip';

// What is open: a song being mapped ('gen') or a level made elsewhere being previewed ('zip').
export interface SongState {
  mode: Mode;
  file: File | null;
  // the decoded song for playback, and its two channels at the analysis rate
  buffer: AudioBuffer | null;
  mono: Float32Array | null;
  right: Float32Array | null;
  A: AnalysisRecord | null;
  loaded: ImportedLevel | null;
  // loudness per frame in dB (0 = loudest) for the timeline and the cover
  loud: ArrayLike<number> | null;
  coverBlob: Blob | null;
  coverIsCustom: boolean;
  // the tempo and meter the user set for this song; the analysis detects what is not set
  asked: AnalysisAsk;
  // The tempo the song's own analysis heard (no tempo asked); null before the first one.
  heardBpm: number | null;
  // what the level is called and who made it, as the song panel's fields show them
  details: SongDetails;
}

export interface SongDetails {
  title: string;
  artist: string;
  mapper: string;
}

export interface AnalysisAsk {
  bpm?: number;
  meter?: 3 | 4;
}

// Every choice that steers the generator: the generator's own options (the whole song's layer
// focus kept as `songFocus`) and the difficulties made. The options are made from this alone.
export interface MappingOptions extends Omit<GenerationOptions, 'layers'> {
  diffs: Set<string>;
  songFocus: LayerWeights;
}

// What the generator made from the song and the options, and what of it is on screen.
export interface MapsState {
  maps: Record<string, MapRecord> | null;
  // the Flow badge of each map, worked out by the core when the maps are made
  badges: Record<string, FlowBadge>;
  // the focus each section was last mapped with, by section index
  sectionFocus: LayerWeights[];
  // the song time the export's lead-in is worked out from, for these maps
  leadTime: number;
  tab: string;
  // the selected sections, by index
  sel: number[];
  // The maps as generated, before the user's touch-ups; `maps` is these with `edits` laid over.
  generated: Record<string, MapRecord> | null;
  generatedBadges: Record<string, FlowBadge>;
  // The user's touch-ups per difficulty: each replaces the notes of one moment.
  edits: Record<string, NoteEdit[]>;
  // The notes selected on the map strip, for the shown difficulty.
  picked: NoteRef[];
}

export interface PlaybackState {
  playing: boolean;
  // the song time while stopped; while playing, the audio clock minus startAt
  pos: number;
  startAt: number;
  src: AudioBufferSourceNode | null;
  gain: GainNode | null;
  // Hit ticks: the song time scheduled up to, the ticks put on the audio clock and not yet over,
  // the map they were made from, and the timer that schedules them while playing.
  tickNext: number;
  ticksPending: { osc: OscillatorNode; moment: number }[];
  tickMap: MapRecord | null;
  tickTimer: number | null;
  // the song silenced (the ticks still sound), and whether hit ticks sound at all
  mute: boolean;
  ticks: boolean;
}

// What the host's save dialog remembers during the page's life.
export interface HostPrefs {
  saveDir?: string;
  lastName?: string;
}

// One step back: what an edit of sections, seed or notes replaced, the newest last.
export interface UndoStep {
  sections: Section[] | null;
  sel: number[];
  seed: number;
  edits: Record<string, NoteEdit[]>;
}

export interface History {
  steps: UndoStep[];
  // the kind and time of the last step, so that one slider drag is one step
  last: { kind: string; at: number };
}

// What the level asks of the game besides its notes. Per difficulty, the jump the user set (absent:
// the difficulty's own); the song's menu preview (no start: the analysis' choice); the environment.
export interface GameSettings {
  njs: Record<string, number>;
  njsOffset: Record<string, number>;
  previewStart: number | null;
  previewLength: number;
  environment: string;
}

export interface PageState {
  game: GameSettings;
  song: SongState;
  mapping: MappingOptions;
  shown: MapsState;
  playback: PlaybackState;
  prefs: HostPrefs;
  history: History;
}

// The first mapping choices, as the Mapping panel shows them before anything is touched.
// Starting values come from the core's option table (`starts`).
export function defaultMapping(
  autoFocus: LayerWeights,
  movement: Movement,
  starts: { variety: number; density: number; walls: number },
  vocabulary: { bombs?: boolean; arcs?: boolean } = {},
): MappingOptions {
  return {
    ...vocabulary,
    diffs: new Set(['Normal', 'Hard', 'Expert', 'ExpertPlus']),
    style: 'flow',
    movement,
    songFocus: { ...autoFocus },
    autoLead: true,
    variety: starts.variety,
    density: starts.density,
    walls: starts.walls,
    squats: true,
    lights: true,
    seed: 1,
  };
}

export function createState(mapping: MappingOptions): PageState {
  return {
    game: { njs: {}, njsOffset: {}, previewStart: null, previewLength: 12, environment: 'BigMirrorEnvironment' },
    song: {
      mode: 'none',
      file: null,
      buffer: null,
      mono: null,
      right: null,
      A: null,
      loaded: null,
      loud: null,
      coverBlob: null,
      coverIsCustom: false,
      asked: {},
      heardBpm: null,
      details: { title: '', artist: '', mapper: '' },
    },
    mapping,
    shown: { maps: null, badges: {}, sectionFocus: [], leadTime: 0, tab: 'Expert', sel: [], generated: null, generatedBadges: {}, edits: {}, picked: [] },
    playback: {
      playing: false,
      pos: 0,
      startAt: 0,
      src: null,
      gain: null,
      tickNext: 0,
      ticksPending: [],
      tickMap: null,
      tickTimer: null,
      mute: false,
      ticks: true,
    },
    prefs: {},
    history: { steps: [], last: { kind: '', at: -Infinity } },
  };
}

// The debug handle's view of the state: the fields tools outside the page read, by their old
// flat names, over the record behind them.
export interface DebugState {
  readonly A: AnalysisRecord | null;
  readonly mono: Float32Array | null;
  readonly right: Float32Array | null;
  readonly maps: Record<string, MapRecord> | null;
  readonly mode: Mode;
  readonly tab: string;
  readonly pos: number;
  readonly playing: boolean;
}

export function debugState(S: PageState): DebugState {
  return {
    get A() {
      return S.song.A;
    },
    get mono() {
      return S.song.mono;
    },
    get right() {
      return S.song.right;
    },
    get maps() {
      return S.shown.maps;
    },
    get mode() {
      return S.song.mode;
    },
    get tab() {
      return S.shown.tab;
    },
    get pos() {
      return S.playback.pos;
    },
    get playing() {
      return S.playback.playing;
    },
  };
}
