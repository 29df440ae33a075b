// Start-up of the page: the core, the worker, the controls, and the debug handle.
import coreSource from 'nw:core-source';
import workerSource from 'nw:worker-source';
import { PageCore, type CoreFactory } from '../wasm/core';
import { setView, showMapInViewer } from './preview/show';
import { PreviewViewer, type ViewMode } from './preview/viewer';
import type { EditAction, LayerWeights, NoteRef } from './records';
import { createState, debugState, defaultMapping } from './state';
import type { App, Views } from './ui/app';
import { makeControls, type Controls } from './ui/controls';
import { drawPlayhead, drawTimeline, wireTimeline } from './ui/timeline';
import { play, playheadTime, replanTicks, scheduleTicks, seek, stop, wireTransport } from './ui/transport';
import { useOwnCover, drawCover } from './ui/cover';
import { el, show, showError, showProgress } from './ui/dom';
import { prepareAudio, whenIdle } from './ui/audio';
import { barBeat, fieldTempo, formatClock, formatTime, tempoToAsk, usableTempo } from './ui/format';
import { wireExport } from './ui/export';
import { FrameLoop } from './ui/frame_loop';
import { placeIcons } from './ui/icons';
import { fetchJson, forwardFailures, hostLog, isDesktop } from './ui/host';
import { keepHostCompany } from './ui/host_tab';
import { arcsKey, bombsKey, rememberedMovement, rememberedSwitch, settingsStore, useHostSettings } from './ui/settings';
import { pageClock } from './ui/clock';
import { analyzeSong, openFile } from './ui/song';
import { changeDetails, clearEdits, editCount, editNotes, generationOptions, pickNotes, remap, setCover } from './ui/changes';
import { drawStrip, stripPoint, wireStrip } from './ui/map_strip';
import { renderGameSettings, wireGameSettings } from './ui/game_settings';
import { closeFlowList, renderStats, renderTabs } from './ui/stats';
import { WorkerLink } from './ui/worker_link';

declare global {
  interface Window {
    __nw?: unknown;
  }
}

function loadCoreFactory(): CoreFactory {
  // The loader defines createNotewrightCore at its top level; evaluated here it stays local.
  return new Function(`${coreSource}\nreturn createNotewrightCore;`)() as CoreFactory;
}

function startWorker(): Worker {
  const url = URL.createObjectURL(new Blob([coreSource, '\n', workerSource], { type: 'text/javascript' }));
  return new Worker(url);
}

// The page's listeners live as long as the page; these are on the document, so they are taken
// off when the page is put away.
function wireSongControls(app: App): () => void {
  const { S } = app;
  const drop = el('drop');
  const file = el<HTMLInputElement>('file');
  drop.addEventListener('click', () => file.click());
  drop.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      file.click();
    }
  });
  file.addEventListener('change', () => {
    const f = file.files?.[0];
    file.value = '';
    if (f) void openFile(app, f);
  });
  const over = (e: DragEvent) => {
    e.preventDefault();
    drop.classList.add('over');
  };
  const leave = (e: DragEvent) => {
    e.preventDefault();
    drop.classList.remove('over');
  };
  const dropped = (e: DragEvent) => {
    e.preventDefault();
    drop.classList.remove('over');
    const f = e.dataTransfer?.files?.[0];
    if (f) void openFile(app, f);
  };
  document.addEventListener('dragenter', over);
  document.addEventListener('dragover', over);
  document.addEventListener('dragleave', leave);
  document.addEventListener('drop', dropped);

  const bpmIn = el<HTMLInputElement>('bpmIn');
  // Halving and doubling work on the exact tempo of the analysis, not on the field's rounding:
  // ÷2 then ×2 comes back to the heard tempo itself.
  const askTempo = (v: number) => {
    bpmIn.value = String(Math.round(v * 100) / 100);
    void analyzeSong(app, { bpm: tempoToAsk(v, S.song.heardBpm) });
  };
  const current = () => fieldTempo(bpmIn.value, S.song.A ? S.song.A.bpm : null);
  el('bpmHalf').addEventListener('click', () => askTempo(current() / 2));
  el('bpmDouble').addEventListener('click', () => askTempo(current() * 2));
  el('bpmDetect').addEventListener('click', () => {
    if (S.song.heardBpm !== null) bpmIn.value = String(Math.round(S.song.heardBpm * 100) / 100);
    void analyzeSong(app, { bpm: undefined });
  });
  const applyTempo = () => {
    const v = current();
    const range = app.core.constants.options.tempo;
    if (usableTempo(v, range)) askTempo(v);
    else
      showError(
        'prog',
        `Could not use that tempo: a tempo must be ${range.openEnds ? 'above' : 'from'} ${range.min} ${range.openEnds ? 'and below' : 'to'} ${range.max} BPM`,
      );
  };
  el('bpmApply').addEventListener('click', applyTempo);
  bpmIn.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      applyTempo();
    }
  });
  el('meterSeg')
    .querySelectorAll<HTMLButtonElement>('button')
    .forEach((b) =>
      b.addEventListener('click', () => {
        const meter = b.dataset.v === '3' ? 3 : b.dataset.v === '4' ? 4 : undefined;
        if (meter !== S.song.asked.meter) void analyzeSong(app, { meter });
      }),
    );

  const coverFile = el<HTMLInputElement>('coverFile');
  el('coverBtn').addEventListener('click', () => coverFile.click());
  coverFile.addEventListener('change', () => {
    const f = coverFile.files?.[0];
    coverFile.value = '';
    if (f)
      void useOwnCover(app, f).then((why) => {
        if (why) showError('prog', `That picture can’t be the cover: ${why} — the cover stays as it was`);
      });
  });
  el('coverGen').addEventListener('click', () => {
    setCover(app, S.song.coverBlob, false);
    void drawCover(app);
  });
  for (const id of ['title', 'artist'] as const) {
    el<HTMLInputElement>(id).addEventListener('input', (e) => changeDetails(app, { [id]: (e.target as HTMLInputElement).value }));
    el(id).addEventListener('change', () => {
      if (S.song.mode === 'gen' && !S.song.coverIsCustom) void drawCover(app);
    });
  }
  el<HTMLInputElement>('mapper').addEventListener('input', (e) => changeDetails(app, { mapper: (e.target as HTMLInputElement).value }));
  return () => {
    document.removeEventListener('dragenter', over);
    document.removeEventListener('dragover', over);
    document.removeEventListener('dragleave', leave);
    document.removeEventListener('drop', dropped);
  };
}

// The beat grid the clock counts bars on: the analysis' beats and bars, or for a level made
// elsewhere its tempo's beats in bars of four. Kept while the record or level stays the same.
let gridCache: { from: unknown; beats: number[]; bars: number[] } | null = null;
function beatGridOf(app: App): { beats: number[]; bars: number[] } | null {
  const { A, loaded, buffer } = app.S.song;
  const from = A ?? loaded;
  if (!from || !buffer) return null;
  if (gridCache?.from === from) return gridCache;
  let beats: number[] = [];
  let bars: number[] = [];
  if (A) {
    beats = A.beatTimes;
    bars = A.bars.map((b) => b.beat);
  } else if (loaded && loaded.bpm > 0) {
    const period = 60 / loaded.bpm;
    for (let i = 0; i * period <= buffer.duration; i++) {
      beats.push(i * period);
      if (i % 4 === 0) bars.push(i);
    }
  }
  gridCache = { from, beats, bars };
  return gridCache;
}

// One frame: time display, playhead, preview and HUD. Answers whether the next frame is wanted at
// once: while playing and while the orbit eases out. (Hit ticks run on a timer of their own.)
function animate(app: App, viewer: PreviewViewer): boolean {
  const { S } = app;
  const t = playheadTime(app);
  if (S.song.buffer) {
    const text = `${formatClock(t)} / ${formatTime(S.song.buffer.duration)}`;
    const time = el('time');
    if (time.textContent !== text) time.textContent = text;
    if (document.fullscreenElement) {
      const fsTime = el('fsTime');
      if (fsTime.textContent !== text) fsTime.textContent = text;
      const scrub = el<HTMLInputElement>('fsScrub');
      scrub.max = String(S.song.buffer.duration);
      // The bar follows the song unless the user holds it.
      if (document.activeElement !== scrub || S.playback.playing) scrub.value = String(t);
    }
    const grid = beatGridOf(app);
    const where = grid ? barBeat(grid.beats, grid.bars, t) : '';
    const beatText = where ? `bar ${where}` : '';
    const beatEl = el('barBeat');
    if (beatEl.textContent !== beatText) beatEl.textContent = beatText;
    drawPlayhead(app, t);
  }
  drawStrip(app, t);
  viewer.render(t);
  const map = S.shown.maps?.[S.shown.tab];
  let hud = '';
  if (map) {
    hud = `${app.core.difficultyLabel(S.shown.tab)} · ${map.notes.length} notes · NJS ${map.njs || 16}`;
    const section = S.song.A?.sections.find((s) => s.start <= t && t < s.end);
    if (section) hud += ` · section ${section.label} (${section.level})`;
  }
  const hudEl = el('hud');
  if (hudEl.textContent !== hud) hudEl.textContent = hud;
  return S.playback.playing || viewer.moving;
}

function wirePreview(app: App, viewer: PreviewViewer, loop: FrameLoop): () => void {
  el('viewSeg')
    .querySelectorAll<HTMLButtonElement>('button')
    .forEach((b) =>
      b.addEventListener('click', () => {
        setView(viewer, b.dataset.v as ViewMode);
        loop.request();
      }),
    );
  const canvas = el<HTMLCanvasElement>('preview');
  let last = '';
  const resized = new ResizeObserver(() => {
    const size = `${canvas.clientWidth}x${canvas.clientHeight}`;
    if (size === last) return;
    last = size;
    viewer.resize();
    app.views.drawTimeline();
  });
  resized.observe(canvas);
  return () => resized.disconnect();
}

// While the preview's drawing context is lost the stage says so; it draws again once restored.
function contextChanged(lost: boolean, loop: FrameLoop): void {
  const note = el('glLost');
  note.classList.toggle('hidden', !lost);
  hostLog(lost ? 'preview: the WebGL context was lost' : 'preview: the WebGL context was restored');
  if (!lost) loop.request();
}

async function start(): Promise<void> {
  placeIcons(document);
  const factory = loadCoreFactory();
  const core = new PageCore(await factory());
  const auto = core.constants.focusPresets.find((p) => p.name === 'Auto')?.weights as LayerWeights;
  if (isDesktop) await useHostSettings(fetchJson, hostLog);
  const vocabulary = { bombs: rememberedSwitch(settingsStore, bombsKey), arcs: rememberedSwitch(settingsStore, arcsKey) };
  const { options } = core.constants;
  const starts = { variety: options.variety.start, density: options.density.start, walls: options.walls.start };
  const S = createState(defaultMapping(auto, rememberedMovement(settingsStore, core.constants.startMovement), starts, vocabulary));
  const worker = new WorkerLink(startWorker());
  const started = pageClock.now();
  let loop: FrameLoop | null = null;
  const requestFrame = () => loop?.request();
  const viewer = new PreviewViewer(el<HTMLCanvasElement>('preview'), () => (pageClock.now() - started) / 1000, {
    onChange: requestFrame,
    onContext: (lost) => loop && contextChanged(lost, loop),
  });
  loop = new FrameLoop(pageClock, () => animate(app, viewer));
  const frames = loop;
  let controls: Controls | null = null;
  const views: Views = {
    drawTimeline: () => {
      drawTimeline(app);
      frames.request();
    },
    showMapInViewer: () => {
      showMapInViewer(app, viewer);
      frames.request();
    },
    renderSectionPanel: () => controls?.renderSectionPanel(),
    renderMapping: () => controls?.renderMapping(),
    refreshShown: () => {
      renderTabs(app);
      renderStats(app);
      renderGameSettings(app);
      const edits = editCount(app);
      el<HTMLButtonElement>('editClear').disabled = !edits;
      el('editInfo').textContent = edits ? `${edits} edited ${edits === 1 ? 'moment' : 'moments'}` : '';
      views.drawTimeline();
      views.showMapInViewer();
      views.renderSectionPanel();
      views.replanTicks();
    },
    stop: () => stop(app),
    playheadTime: () => playheadTime(app),
    seek: (t: number) => seek(app, t),
    play: () => play(app),
    replanTicks: () => replanTicks(app),
    requestFrame,
  };
  const app: App = { S, core, worker, clock: pageClock, views };
  controls = makeControls(app);

  const viewMode = (mode: ViewMode) => {
    setView(viewer, mode);
    frames.request();
  };
  // Everything wired for the page's life, undone in reverse when the page is put away.
  const disposers: (() => void)[] = [
    forwardFailures(window),
    wireSongControls(app),
    wirePreview(app, viewer, frames),
    wireGameSettings(app),
    // Before the transport's keys: a key the strip takes for the picked notes is not a seek.
    wireStrip(app),
    wireTransport(app, () => viewMode(viewer.mode === 'holo' ? 'player' : 'holo')),
    wireExport(app),
    controls.wireUndoKey(),
    (() => {
      const clear = () => clearEdits(app);
      el('editClear').addEventListener('click', clear);
      el('flowClose').addEventListener('click', closeFlowList);
      return () => {
        el('editClear').removeEventListener('click', clear);
        el('flowClose').removeEventListener('click', closeFlowList);
      };
    })(),
    () => frames.dispose(),
    () => viewer.dispose(),
    () => worker.dispose(),
  ];
  wireTimeline(
    app,
    (t) => seek(app, t),
    (i, additive) => controls?.selectSection(i, additive),
  );
  const shutDown = (e: PageTransitionEvent) => {
    // A page kept for the back button keeps its state and its listeners.
    if (e.persisted) return;
    window.removeEventListener('pagehide', shutDown);
    for (const off of disposers.splice(0).reverse()) off();
  };
  window.addEventListener('pagehide', shutDown);
  frames.request();

  window.__nw = {
    S: debugState(S),
    state: S,
    viewer,
    remap: () => remap(app),
    stop: () => stop(app),
    seek: (t: number) => seek(app, t),
    play: () => play(app),
    scheduleTicks: () => scheduleTicks(app),
    setView: viewMode,
    app,
    editNotes: (action: EditAction) => editNotes(app, action),
    pickNotes: (refs: NoteRef[]) => pickNotes(app, refs),
    // Where a note's cell (or a free cell at time t) is drawn on the map strip, in page pixels.
    stripPoint: (t: number, col: number, row: number) => stripPoint(app, t, col, row),
    drawStrip: () => drawStrip(app, playheadTime(app)),
  };
  document.documentElement.dataset.ready = '1';
  hostLog(`page started: ${navigator.userAgent}`);
  // Not among the disposers: its goodbye has to be said on the very pagehide that undoes them.
  if (isDesktop) void keepHostCompany(document);
  prepareAudio();
  // The page's module warms up for its first maps as the worker's does for its first analysis;
  // once a song has come, its record must stay the current one.
  whenIdle(() => {
    if (S.song.file || S.song.A) return;
    try {
      core.warmUp(generationOptions(S.mapping));
    } catch (e) {
      hostLog(`warm-up failed: ${(e as Error)?.message ?? e}`);
    }
  });
}

start().catch((e: unknown) => {
  showError('prog', `Notewright could not start: ${(e as Error).message ?? e}`);
  hostLog(`start-up failed: ${(e as Error)?.stack ?? e}`);
});
