// From a file to a mapped song on screen: decoding, analysis on the worker, maps from the core;
// or a level zip opened for preview.
import type { AnalysisRecord, GenerationOptions, MapRecord } from '../records';
import type { App } from './app';
import { decodeAudio, loudnessCurve, renderForAnalysis } from './audio';
import { drawCover, showCover } from './cover';
import { el, show, showProgress } from './dom';
import { escapeHtml, formatBpm, formatTime } from './format';
import { logRejection } from './host';
import { mapperKey, settingsStore } from './settings';
import { carryOverrides } from './sections';
import { renderStats, renderTabs } from './stats';

// Each file the user opens outdates whatever earlier file is still being read or analysed.
let fileToken = 0;

const input = (id: string) => el<HTMLInputElement>(id);

export function openFile(app: App, file: File): Promise<void> {
  return /\.zip$/i.test(file.name) ? openMapZip(app, file) : loadSong(app, file);
}

// A decoded song waiting for its analysis; it becomes the page's song only once that is in, so
// a song that cannot be analysed leaves the previous one usable.
interface Candidate {
  file: File;
  buffer: AudioBuffer;
  mono: Float32Array;
  right: Float32Array;
}

export async function loadSong(app: App, file: File): Promise<void> {
  const token = ++fileToken;
  app.views.stop();
  showProgress('prog', 0.02, 'Decoding audio…');
  let candidate: Candidate;
  try {
    const buffer = await decodeAudio(await file.arrayBuffer());
    const { mono, right } = await renderForAnalysis(buffer, app.core.constants.sampleRate);
    candidate = { file, buffer, mono, right };
  } catch (e) {
    if (token === fileToken) showProgress('prog', null, `Could not decode that file: ${(e as Error).message}`);
    return;
  }
  if (token !== fileToken) return;
  await analyzeSong(app, undefined, candidate, token);
}

// A new analysis of the current song (tempo given) or of a freshly decoded one.
export async function analyzeSong(app: App, tempo?: number, candidate?: Candidate, token = fileToken): Promise<void> {
  const { S } = app;
  const song = candidate ?? (S.file && S.buffer && S.mono && S.right ? { file: S.file, buffer: S.buffer, mono: S.mono, right: S.right } : null);
  if (!song) return;
  showProgress('prog', 0.05, 'Analyzing…');
  const started = performance.now();
  const mono = song.mono.slice();
  const right = song.right.slice();
  let A: AnalysisRecord;
  try {
    const reply = await app.worker.call(
      { kind: 'analyze', mono, right, ...(tempo !== undefined ? { bpm: tempo } : {}) },
      [mono.buffer, right.buffer],
      (stage, p) => {
        if (token === fileToken) showProgress('prog', 0.05 + 0.95 * p, `${stage}…`);
      },
    );
    A = reply.A;
  } catch (e) {
    logRejection(e);
    if (token === fileToken) showProgress('prog', null, `Could not analyse that song: ${(e as Error).message}`);
    return;
  }
  if (token !== fileToken) return;

  const reanalysis = !candidate && S.A !== null && S.mode === 'gen';
  const old = reanalysis && S.A ? S.A.sections : null;
  if (candidate) {
    S.file = candidate.file;
    S.buffer = candidate.buffer;
    S.mono = candidate.mono;
    S.right = candidate.right;
    const { title, artist } = app.core.namesFromFileName(candidate.file.name);
    input('title').value = title;
    input('artist').value = artist;
    input('mapper').value = settingsStore.get(mapperKey, '');
    show('songForm', true);
    S.coverIsCustom = false;
    S.mode = 'gen';
    S.loaded = null;
    S.pos = 0;
  }
  app.core.setAnalysis(A);
  S.A = A;
  S.loud = A.loud;
  S.sel = [];
  if (old) carryOverrides(old, A.sections);
  show('monoNote', !A.stereoSplit);
  showProgress('prog', null, `Analyzed in ${((performance.now() - started) / 1000).toFixed(1)} s`);
  showPanels(app, true);
  renderAnalysisChips(app);
  remap(app);
  if (!S.coverIsCustom) await drawCover(app);
}

export function generationOptions(app: App): GenerationOptions {
  const { S } = app;
  return {
    style: S.style,
    movement: S.movement,
    layers: { ...S.songFocus },
    autoLead: input('autoLead').checked,
    variety: Number(input('variety').value),
    density: Number(input('density').value),
    walls: Number(input('walls').value),
    squats: input('squats').checked,
    lights: input('lights').checked,
    seed: S.seed,
  };
}

// Regenerates every chosen difficulty from the current analysis and refreshes what shows them.
export function remap(app: App): void {
  const { S } = app;
  if (!S.A || S.mode !== 'gen') return;
  const names = app.core.constants.difficulties.map((d) => d.name).filter((n) => S.diffs.has(n));
  const out = app.core.generate(names, generationOptions(app), S.A.sections);
  S.A.sections = out.sections;
  S.sectionFocus = out.focus;
  S.maps = out.maps;
  S.badges = out.badges;
  if (!S.maps[S.tab] && names.length) S.tab = names[names.length - 1] as string;
  renderTabs(app);
  renderStats(app);
  app.views.drawTimeline();
  app.views.showMapInViewer();
  app.views.renderSectionPanel();
  app.views.replanTicks();
}

export function showPanels(app: App, generated: boolean): void {
  show('anaPanel', true);
  for (const id of ['setPanel', 'expPanel', 'bpmRow', 'coverRow']) show(id, generated);
  show('zipBadge', !generated);
  show('empty', false);
  el<HTMLButtonElement>('playBtn').disabled = false;
  if (!generated) show('secPanel', false);
  else app.views.renderSectionPanel();
}

export function renderAnalysisChips(app: App): void {
  const A = app.S.A;
  if (!A) return;
  const p90 = A.gridFit ? Math.round(A.gridFit.p90 * 1000) : 0;
  const grid = A.constantTempo
    ? `<span class="chip ok" title="Beats line up with a fixed grid"><b>Locked grid</b> ±${p90} ms</span>`
    : `<span class="chip warn" title="Tempo drifts — notes follow the tracked beats instead of a fixed grid"><b>Live tempo</b> follows the band</span>`;
  el('chips').innerHTML = [
    `<span class="chip"><b class="mono">${formatBpm(A.bpm)}</b> BPM</span>`,
    `<span class="chip"><b>${A.meter}/4</b> time</span>`,
    grid,
    `<span class="chip"><b>${A.sections.length}</b> sections</span>`,
    `<span class="chip"><b>${formatTime(A.duration)}</b></span>`,
  ].join('');
  input('bpmIn').value = String(Math.round(A.bpm * 100) / 100);
}

export async function openMapZip(app: App, file: File): Promise<void> {
  const { S } = app;
  const token = ++fileToken;
  app.views.stop();
  showProgress('prog', 0.1, 'Opening map…');
  try {
    const level = app.core.importZip(new Uint8Array(await file.arrayBuffer()));
    if (!level.maps.length) throw new Error('no playable difficulties found');
    if (!level.audio) throw new Error('no song file in the zip');
    const buffer = await decodeAudio(level.audio.slice().buffer);
    if (token !== fileToken) return;

    S.buffer = buffer;
    S.loud = loudnessCurve(buffer);
    S.loaded = level;
    S.mode = 'zip';
    S.A = null;
    S.pos = 0;
    S.sel = [];
    const maps: Record<string, MapRecord> = {};
    level.maps.forEach((m, i) => {
      maps[m.name] = { ...m, stats: level.stats[i] as MapRecord['stats'] };
    });
    S.badges = Object.fromEntries(level.maps.map((m, i) => [m.name, level.badges[i]!]));
    S.maps = maps;
    S.tab = level.maps[level.maps.length - 1]!.name;

    if (level.cover) showCover(new Blob([level.cover.slice().buffer]));
    input('title').value = level.meta.title ?? '';
    input('artist').value = level.meta.artist ?? '';
    input('mapper').value = level.meta.mapper ?? '';
    show('songForm', true);
    showPanels(app, false);
    show('secPanel', false);

    const mapper = level.meta.mapper ?? '';
    el('chips').innerHTML = [
      `<span class="chip"><b class="mono">${level.bpm}</b> BPM</span>`,
      `<span class="chip"><b>${level.maps.length}</b> difficulties</span>`,
      `<span class="chip"><b>${formatTime(buffer.duration)}</b></span>`,
      `<span class="chip">mapped by <b>${escapeHtml(mapper || '?')}</b></span>`,
    ].join('');
    showProgress('prog', null, `Previewing “${input('title').value}” — drop an audio file to make a new map`);
    renderTabs(app);
    renderStats(app);
    app.views.drawTimeline();
    app.views.showMapInViewer();
  } catch (e) {
    if (token === fileToken) showProgress('prog', null, `Could not open that map: ${(e as Error).message}`);
  }
}
