// The page's one state record: every page module reads and writes this.
import type { AnalysisRecord, FlowBadge, ImportedLevel, LayerWeights, MapRecord } from './records';

export type Mode = 'none' | 'gen' | 'zip';

export interface PageState {
  mode: Mode;
  file: File | null;
  buffer: AudioBuffer | null;
  mono: Float32Array | null;
  right: Float32Array | null;
  A: AnalysisRecord | null;
  maps: Record<string, MapRecord> | null;
  // The Flow badge of each map, worked out by the core when the maps are made.
  badges: Record<string, FlowBadge>;
  // The focus each section was last mapped with, worked out by the core (by section index).
  sectionFocus: LayerWeights[];
  tab: string;
  diffs: Set<string>;
  style: 'flow' | 'punch';
  movement: 'natural' | 'classic';
  seed: number;
  coverBlob: Blob | null;
  coverIsCustom: boolean;
  loaded: ImportedLevel | null;
  loud: ArrayLike<number> | null;
  songFocus: LayerWeights;
  sel: number[];
  playing: boolean;
  pos: number;
  startAt: number;
  src: AudioBufferSourceNode | null;
  gain: GainNode | null;
  tickNext: number;
  // The hit ticks put on the audio clock and not yet over, the map they were made from, and the
  // timer that schedules them while playing.
  ticksPending: { osc: OscillatorNode; moment: number }[];
  tickMap: MapRecord | null;
  tickTimer: number | null;
  saveDir?: string;
  lastName?: string;
  tlImage?: ImageData;
  // debounce timers of the mapping controls and of the section density
  remapTimer: number | null;
  secTimer: number | null;
}

export function createState(autoFocus: LayerWeights): PageState {
  return {
    mode: 'none',
    file: null,
    buffer: null,
    mono: null,
    right: null,
    A: null,
    maps: null,
    badges: {},
    sectionFocus: [],
    tab: 'Expert',
    diffs: new Set(['Normal', 'Hard', 'Expert', 'ExpertPlus']),
    style: 'flow',
    movement: 'natural',
    seed: 1,
    coverBlob: null,
    coverIsCustom: false,
    loaded: null,
    loud: null,
    songFocus: { ...autoFocus },
    sel: [],
    playing: false,
    pos: 0,
    startAt: 0,
    src: null,
    gain: null,
    tickNext: 0,
    ticksPending: [],
    tickMap: null,
    tickTimer: null,
    remapTimer: null,
    secTimer: null,
  };
}
