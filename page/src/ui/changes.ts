// The named ways the user changes the state: a mapping choice, a section edit, a note edit, the
// selection, the shown difficulty, the song's fields, mute and ticks, the cover, the save folder.
// Each changes the state record and ends in one refresh; slider drags ask for the refresh after a
// short wait, so that a drag costs one remap at its end.
import type { AnalysisRecord, EditAction, GenerationOptions, ImportedLevel, MapRecord, NoteRef, Section } from '../records';
import type { AnalysisAsk, GameSettings, MappingOptions, SongDetails } from '../state';
import type { App } from './app';
import type { SectionEdit } from './sections';
import { clearOverrides } from './sections';
import { showProgress } from './dom';
import { arcsKey, bombsKey, mapperKey, movementKey, settingsStore } from './settings';

let pendingRemap: number | null = null;

// Undo: the sections, selection, seed and note edits before each change of them, the newest
// last, kept in the state record. A drag of one slider is one step: a step of the same kind within
// `stepJoinMs` of the last one joins it. A step of the notes alone keeps no sections: taking it
// back lays the old edits over the same maps without making them again.
const undoLimit = 30;
const stepJoinMs = 1000;

function rememberStep(app: App, kind: string, notesOnly = false): void {
  const A = app.S.song.A;
  if (!A) return;
  const history = app.S.history;
  const now = app.clock.now();
  const joins = kind !== '' && kind === history.last.kind && now - history.last.at < stepJoinMs;
  history.last = { kind, at: now };
  if (joins) return;
  history.steps.push({
    sections: notesOnly ? null : structuredClone(A.sections),
    sel: [...app.S.shown.sel],
    seed: app.S.mapping.seed,
    edits: structuredClone(app.S.shown.edits),
  });
  if (history.steps.length > undoLimit) history.steps.shift();
  app.views.renderSectionPanel();
}

export function canUndo(app: App): boolean {
  return app.S.history.steps.length > 0;
}

// A new analysis has sections of its own: earlier steps no longer fit them.
export function forgetUndo(app: App): void {
  app.S.history.steps.length = 0;
  app.S.history.last = { kind: '', at: -Infinity };
}

// The last section edit, reroll or note edit taken back; false when there is none.
export function undo(app: App): boolean {
  const A = app.S.song.A;
  const step = app.S.history.steps.pop();
  if (!A || !step || app.S.song.mode !== 'gen') return false;
  app.S.history.last = { kind: '', at: -Infinity };
  app.S.shown.edits = step.edits;
  app.S.shown.picked = [];
  if (!step.sections) {
    layEdits(app);
    app.views.refreshShown();
    return true;
  }
  A.sections = step.sections;
  app.S.shown.sel = step.sel;
  app.S.mapping.seed = step.seed;
  app.views.renderMapping();
  remapAfter(app, 0);
  return true;
}

// The song's fields: what the level is called and who made it.
export function changeDetails(app: App, patch: Partial<SongDetails>): void {
  Object.assign(app.S.song.details, patch);
  if (patch.mapper !== undefined && app.S.song.mode === 'gen') settingsStore.set(mapperKey, patch.mapper);
}

// The fields a new song or level starts with; unlike the user's typing, they do not touch the
// remembered mapper.
export function setDetails(app: App, details: SongDetails): void {
  app.S.song.details = { ...details };
}

// A finished analysis: of a freshly decoded song (`candidate`), which starts without touch-ups,
// menu preview or cover of the song before, or again of the current one with what the user asked.
export function songAnalyzed(
  app: App,
  A: AnalysisRecord,
  asked: AnalysisAsk,
  candidate?: { file: File; buffer: AudioBuffer; mono: Float32Array; right: Float32Array },
): void {
  const { S } = app;
  if (candidate) {
    S.shown.edits = {};
    S.game.previewStart = null;
    S.song = {
      ...S.song,
      mode: 'gen',
      file: candidate.file,
      buffer: candidate.buffer,
      mono: candidate.mono,
      right: candidate.right,
      loaded: null,
      coverBlob: null,
      coverIsCustom: false,
    };
    S.playback.pos = 0;
  }
  S.song.asked = asked;
  if (candidate || asked.bpm === undefined) S.song.heardBpm = A.bpm;
  S.song.A = A;
  S.song.loud = A.loud;
  S.shown.sel = [];
  S.shown.picked = [];
  forgetUndo(app);
}

// A level zip opened to preview: its maps as they stand, its song if it has one.
export function levelOpened(app: App, file: File, level: ImportedLevel, buffer: AudioBuffer | null, loud: Float32Array | null): void {
  const { S } = app;
  S.song = { ...S.song, mode: 'zip', file, buffer, mono: null, right: null, loud, loaded: level, A: null, asked: {}, heardBpm: null };
  S.playback.pos = 0;
  const maps: Record<string, MapRecord> = {};
  level.maps.forEach((m, i) => {
    maps[m.name] = { ...m, stats: level.stats[i] as MapRecord['stats'] };
  });
  S.shown = {
    ...S.shown,
    maps,
    badges: Object.fromEntries(level.maps.map((m, i) => [m.name, level.badges[i]!])),
    sel: [],
    tab: level.maps[level.maps.length - 1]!.name,
    generated: null,
    generatedBadges: {},
    edits: {},
    picked: [],
  };
}

// Mute and hit ticks: they change what is heard, never the maps, and are not undone.
export function setMute(app: App, mute: boolean): void {
  app.S.playback.mute = mute;
  if (app.S.playback.gain) app.S.playback.gain.gain.value = mute ? 0 : 1;
}

export function setTicks(app: App, on: boolean): void {
  app.S.playback.ticks = on;
  app.views.replanTicks();
}

// The cover that goes into the package, and whether it is the user's own picture.
export function setCover(app: App, blob: Blob | null, custom: boolean): void {
  app.S.song.coverBlob = blob;
  app.S.song.coverIsCustom = custom;
}

// Where the desktop saves, and the last zip's name: remembered for the page's life.
export function rememberSaveDir(app: App, dir: string): void {
  app.S.prefs.saveDir = dir;
}

export function rememberExportName(app: App, name: string): void {
  app.S.prefs.lastName = name;
}

// The notes picked on the map strip.
export function pickNotes(app: App, picked: NoteRef[]): void {
  app.S.shown.picked = picked;
  app.views.requestFrame();
}

// The touch-ups of each difficulty laid over its generated map: notes, stats and flow badge come
// from the core. Answers how many edits could not be kept (their moment is off the beat grid).
function layEdits(app: App, only?: string): number {
  const { S } = app;
  if (!S.shown.generated || !S.shown.maps) return 0;
  let dropped = 0;
  const maps = { ...S.shown.maps };
  for (const name of Object.keys(S.shown.generated)) {
    if (only && name !== only) continue;
    const generated = S.shown.generated[name]!;
    const edits = S.shown.edits[name] ?? [];
    // The jump the user set for this difficulty, else the generator's.
    // An offset appears only once set, so that the maps stay the ones the command line makes.
    const offset = S.game.njsOffset[name];
    const jump = { njs: S.game.njs[name] ?? generated.njs, ...(offset === undefined ? {} : { njsOffset: offset }) };
    if (!edits.length) {
      maps[name] = { ...generated, ...jump };
      S.shown.badges[name] = S.shown.generatedBadges[name]!;
      continue;
    }
    const out = app.core.editMap(name, edits, generated);
    maps[name] = { ...generated, ...jump, notes: out.notes, stats: out.stats };
    S.shown.badges[name] = out.badge;
    S.shown.edits[name] = out.edits;
    dropped += out.dropped;
  }
  S.shown.maps = maps;
  return dropped;
}

// One touch-up of the picked notes (or a note added) on the shown difficulty, as one undo step.
export function editNotes(app: App, action: EditAction): void {
  const { S } = app;
  const name = S.shown.tab;
  if (S.song.mode !== 'gen' || !S.shown.generated?.[name]) return;
  if (action.kind !== 'add' && !S.shown.picked.length) return;
  const step = app.core.editNotes(name, S.shown.edits[name] ?? [], S.shown.picked, action);
  rememberStep(app, '', true);
  S.shown.edits = { ...S.shown.edits, [name]: step.edits };
  S.shown.picked = step.picked;
  layEdits(app, name);
  app.views.refreshShown();
}

// A flow issue chosen from its list: its difficulty shown, the playhead there and the notes of that
// moment picked.
export function goToIssue(app: App, name: string, t: number): void {
  const { S } = app;
  if (S.shown.tab !== name) showTab(app, name);
  const notes = S.shown.maps?.[name]?.notes ?? [];
  S.shown.picked = notes.filter((n) => Math.abs(n.t - t) <= 0.002).map((n) => ({ t: n.t, hand: n.hand, col: n.col, row: n.row }));
  app.views.seek(t);
}

// What the game reads: the jump of one difficulty, the song's menu preview, the environment.
// They change no note and are not undone (their fields keep their own undo).
export function changeGame(app: App, patch: Partial<Omit<GameSettings, 'njs' | 'njsOffset'>>, jump?: { name: string; njs?: number; njsOffset?: number }): void {
  const { S } = app;
  Object.assign(S.game, patch);
  if (jump) {
    if (jump.njs !== undefined) S.game.njs = { ...S.game.njs, [jump.name]: jump.njs };
    if (jump.njsOffset !== undefined) S.game.njsOffset = { ...S.game.njsOffset, [jump.name]: jump.njsOffset };
    layEdits(app, jump.name);
    app.views.refreshShown();
  }
}

// "Clear edits": every touch-up of every difficulty dropped, as one undo step.
export function clearEdits(app: App): void {
  const { S } = app;
  if (!Object.values(S.shown.edits).some((e) => e.length)) return;
  rememberStep(app, '', true);
  S.shown.edits = {};
  S.shown.picked = [];
  layEdits(app);
  app.views.refreshShown();
}

export function editCount(app: App): number {
  return Object.values(app.S.shown.edits).reduce((n, e) => n + e.length, 0);
}

// The maps made again now, or after `waitMs` of quiet (a later change restarts the wait).
function remapAfter(app: App, waitMs: number): void {
  app.clock.cancel(pendingRemap);
  pendingRemap = null;
  if (waitMs <= 0) {
    remap(app);
    return;
  }
  pendingRemap = app.clock.after(waitMs, () => {
    pendingRemap = null;
    remap(app);
  });
}

export function changeMapping(app: App, patch: Partial<MappingOptions>, waitMs = 0): void {
  const m = app.S.mapping;
  if (patch.seed !== undefined && patch.seed !== m.seed) rememberStep(app, '');
  Object.assign(m, patch);
  // Never no difficulty: the last one stays chosen.
  if (!m.diffs.size) m.diffs.add(app.S.shown.tab);
  if (patch.movement) settingsStore.set(movementKey, patch.movement);
  if (patch.bombs !== undefined) settingsStore.set(bombsKey, patch.bombs ? 'on' : 'off');
  if (patch.arcs !== undefined) settingsStore.set(arcsKey, patch.arcs ? 'on' : 'off');
  app.views.renderMapping();
  remapAfter(app, waitMs);
}

// A split, merge or clear: the new section list and selection replace the old.
export function editSections(app: App, edit: SectionEdit): void {
  const A = app.S.song.A;
  if (!A) return;
  rememberStep(app, '');
  A.sections = edit.sections;
  app.S.shown.sel = edit.sel;
  remapAfter(app, 0);
}

export function clearSectionOverrides(app: App): void {
  const A = app.S.song.A;
  if (A) editSections(app, { sections: clearOverrides(A.sections), sel: app.S.shown.sel });
}

// An override (focus or density) set on each selected section.
// `kind` names the control, so that one drag of it is one undo step.
export function changeSelectedSections(app: App, change: (s: Section) => void, kind: string, waitMs = 0): void {
  rememberStep(app, `${kind}:${app.S.shown.sel.join()}`);
  for (const s of selectedSections(app)) change(s);
  app.views.renderSectionPanel();
  remapAfter(app, waitMs);
}

export function selectedSections(app: App): Section[] {
  const A = app.S.song.A;
  return A ? app.S.shown.sel.map((i) => A.sections[i]).filter((s): s is Section => !!s) : [];
}

export function selectSections(app: App, sel: number[]): void {
  app.S.shown.sel = sel;
  app.views.renderSectionPanel();
  app.views.drawTimeline();
}

export function showTab(app: App, tab: string): void {
  app.S.shown.tab = tab;
  app.S.shown.picked = [];
  app.views.refreshShown();
}

// Every chosen difficulty made again from the current analysis and options, then shown.
export function remap(app: App): void {
  const { S } = app;
  const A = S.song.A;
  if (!A || S.song.mode !== 'gen') return;
  app.clock.cancel(pendingRemap);
  pendingRemap = null;
  const names = app.core.constants.difficulties.map((d) => d.name).filter((n) => S.mapping.diffs.has(n));
  const out = app.core.generate(names, generationOptions(S.mapping), A.sections);
  A.sections = out.sections;
  S.shown.sectionFocus = out.focus;
  S.shown.generated = out.maps;
  S.shown.generatedBadges = { ...out.badges };
  S.shown.maps = out.maps;
  S.shown.badges = out.badges;
  S.shown.leadTime = out.leadTime;
  const dropped = layEdits(app);
  if (!out.maps[S.shown.tab] && names.length) S.shown.tab = names[names.length - 1] as string;
  if (dropped)
    showProgress(
      'prog',
      null,
      `${dropped} ${dropped === 1 ? 'edit' : 'edits'} could not be kept: ${dropped === 1 ? 'its moment is' : 'their moments are'} no longer on the beat grid`,
    );
  app.views.refreshShown();
}

export function generationOptions(m: MappingOptions): GenerationOptions {
  const { diffs: _diffs, songFocus, bombs, arcs, ...options } = m;
  // Bombs and arcs not chosen yet follow the movement, in the core.
  return { ...options, ...(bombs === undefined ? {} : { bombs }), ...(arcs === undefined ? {} : { arcs }), layers: { ...songFocus } };
}

// Whether bombs and arcs are on: as chosen, else as the movement has them.
export function vocabularyOn(m: MappingOptions): { bombs: boolean; arcs: boolean } {
  const natural = m.movement === 'natural';
  return { bombs: m.bombs ?? natural, arcs: m.arcs ?? natural };
}
