// The named ways the user changes the maps: a mapping choice, a section edit, the selection, the
// shown difficulty. Each changes the state record and ends in one refresh; slider drags ask for
// the refresh after a short wait, so that a drag costs one remap at its end.
import type { GenerationOptions, Section } from '../records';
import type { MappingOptions } from '../state';
import type { App } from './app';
import type { SectionEdit } from './sections';
import { clearOverrides } from './sections';
import { arcsKey, bombsKey, movementKey, settingsStore } from './settings';

let pendingRemap: number | null = null;

// Undo: the sections, selection and seed before each section edit or reroll, the newest last.
// A drag of one slider is one step: a step of the same kind within `stepJoinMs` of the last one
// joins it.
interface UndoStep {
  sections: Section[];
  sel: number[];
  seed: number;
}
const undoLimit = 30;
const stepJoinMs = 1000;
const undoSteps: UndoStep[] = [];
let lastStep = { kind: '', at: -Infinity };

function rememberStep(app: App, kind: string): void {
  const A = app.S.song.A;
  if (!A) return;
  const now = app.clock.now();
  const joins = kind !== '' && kind === lastStep.kind && now - lastStep.at < stepJoinMs;
  lastStep = { kind, at: now };
  if (joins) return;
  undoSteps.push({ sections: structuredClone(A.sections), sel: [...app.S.shown.sel], seed: app.S.mapping.seed });
  if (undoSteps.length > undoLimit) undoSteps.shift();
  app.views.renderSectionPanel();
}

export function canUndo(): boolean {
  return undoSteps.length > 0;
}

// A new analysis has sections of its own: earlier steps no longer fit them.
export function forgetUndo(): void {
  undoSteps.length = 0;
  lastStep = { kind: '', at: -Infinity };
}

// The last section edit or reroll taken back; false when there is none.
export function undo(app: App): boolean {
  const A = app.S.song.A;
  const step = undoSteps.pop();
  if (!A || !step || app.S.song.mode !== 'gen') return false;
  lastStep = { kind: '', at: -Infinity };
  A.sections = step.sections;
  app.S.shown.sel = step.sel;
  app.S.mapping.seed = step.seed;
  app.views.renderMapping();
  remapAfter(app, 0);
  return true;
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
  S.shown.maps = out.maps;
  S.shown.badges = out.badges;
  S.shown.leadTime = out.leadTime;
  if (!out.maps[S.shown.tab] && names.length) S.shown.tab = names[names.length - 1] as string;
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
