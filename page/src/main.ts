// Start-up of the page: the core, the worker, the controls, and the debug handle.
import coreSource from 'nw:core-source';
import workerSource from 'nw:worker-source';
import { PageCore, type CoreFactory } from '../wasm/core';
import type { LayerWeights } from './records';
import { createState, type PageState } from './state';
import type { App, Views } from './ui/app';
import { useOwnCover, drawCover } from './ui/cover';
import { el, show, showProgress } from './ui/dom';
import { doubleTempo, formatTime, halfTempo, usableTempo } from './ui/format';
import { wireExport } from './ui/export';
import { forwardFailures, hostLog } from './ui/host';
import { mapperKey, settingsStore } from './ui/settings';
import { analyzeSong, openFile, remap } from './ui/song';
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

// Playback, the timeline, the preview and the section editor fill these in as they land.
function baseViews(S: PageState): Views {
  return {
    drawTimeline() {},
    showMapInViewer() {},
    renderSectionPanel() {
      show('secPanel', !!S.A && S.mode === 'gen');
    },
    stop() {
      S.playing = false;
    },
    playheadTime() {
      return S.pos;
    },
  };
}

function wireSongControls(app: App): void {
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
  for (const type of ['dragenter', 'dragover'] as const) {
    document.addEventListener(type, (e) => {
      e.preventDefault();
      drop.classList.add('over');
    });
  }
  document.addEventListener('dragleave', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
  });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    const f = e.dataTransfer?.files?.[0];
    if (f) void openFile(app, f);
  });

  const bpmIn = el<HTMLInputElement>('bpmIn');
  el('bpmHalf').addEventListener('click', () => {
    const v = halfTempo(Number(bpmIn.value) || 0);
    bpmIn.value = String(v);
    void analyzeSong(app, v);
  });
  el('bpmDouble').addEventListener('click', () => {
    const v = doubleTempo(Number(bpmIn.value) || 0);
    bpmIn.value = String(v);
    void analyzeSong(app, v);
  });
  el('bpmApply').addEventListener('click', () => {
    const v = Number(bpmIn.value);
    if (usableTempo(v)) void analyzeSong(app, v);
  });

  const coverFile = el<HTMLInputElement>('coverFile');
  el('coverBtn').addEventListener('click', () => coverFile.click());
  coverFile.addEventListener('change', () => {
    const f = coverFile.files?.[0];
    coverFile.value = '';
    if (f) void useOwnCover(app, f);
  });
  el('coverGen').addEventListener('click', () => {
    S.coverIsCustom = false;
    void drawCover(app);
  });
  for (const id of ['title', 'artist']) {
    el(id).addEventListener('change', () => {
      if (S.mode === 'gen' && !S.coverIsCustom) void drawCover(app);
    });
  }
  el<HTMLInputElement>('mapper').addEventListener('change', (e) => {
    if (S.mode === 'gen') settingsStore.set(mapperKey, (e.target as HTMLInputElement).value);
  });
}

function frame(app: App): void {
  const { S } = app;
  const duration = S.buffer ? S.buffer.duration : 0;
  const text = `${formatTime(app.views.playheadTime())} / ${formatTime(duration)}`;
  const time = el('time');
  if (time.textContent !== text) time.textContent = text;
  requestAnimationFrame(() => frame(app));
}

async function start(): Promise<void> {
  forwardFailures(window);
  const factory = loadCoreFactory();
  const core = new PageCore(await factory());
  const auto = core.constants.focusPresets.find((p) => p.name === 'Auto')?.weights as LayerWeights;
  const S = createState(auto);
  const worker = new WorkerLink(startWorker());
  const app: App = { S, core, worker, views: baseViews(S) };

  wireSongControls(app);
  wireExport(app);
  requestAnimationFrame(() => frame(app));

  window.__nw = {
    S,
    viewer: null,
    remap: () => remap(app),
    stop: () => app.views.stop(),
    seek: (t: number) => {
      S.pos = Math.max(0, t);
    },
    play: () => {},
    setView: () => {},
    app,
  };
  document.documentElement.dataset.ready = '1';
  hostLog(`page started: ${navigator.userAgent}`);
}

start().catch((e: unknown) => {
  showProgress('prog', null, `Notewright could not start: ${(e as Error).message ?? e}`);
  hostLog(`start-up failed: ${(e as Error)?.stack ?? e}`);
});
