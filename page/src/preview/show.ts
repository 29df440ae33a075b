// The page's side of the preview: which map and song context it shows, and the view buttons.
import type { App } from '../ui/app';
import { el } from '../ui/dom';
import { mappedSpan } from '../ui/transport';
import type { PreviewViewer, SongContext, ViewMode } from './viewer';

// The beats of an imported map: every 60/tempo s from 0, by repeated addition, while below the
// song's duration.
export function beatGrid(tempo: number, duration: number): number[] {
  const out: number[] = [];
  if (!(tempo > 0) || !(duration > 0)) return out;
  const step = 60 / tempo;
  for (let t = 0; t < duration; t += step) out.push(t);
  return out;
}

export function showMapInViewer(app: App, viewer: PreviewViewer): void {
  const { S } = app;
  const map = S.shown.maps?.[S.shown.tab];
  if (!map) {
    viewer.setMap(null);
    return;
  }
  const view = {
    notes: map.notes,
    walls: map.walls,
    events: map.events,
    bombs: map.bombs ?? [],
    arcs: map.arcs ?? [],
    chains: map.chains ?? [],
    njs: map.njs || 16,
  };
  let ctx: SongContext;
  if (S.song.A) {
    const A = S.song.A;
    ctx = { duration: A.duration, beatTimes: A.beatTimes, meter: A.meter, downPhase: A.downPhase, sections: A.sections, loud: A.loud };
  } else {
    const duration = S.song.buffer?.duration ?? mappedSpan(app);
    ctx = { duration, beatTimes: beatGrid(S.song.loaded?.bpm ?? 0, duration), meter: 4, downPhase: 0, sections: [], loud: S.song.loud };
  }
  viewer.setMap(view, ctx);
}

export function setView(viewer: PreviewViewer, mode: ViewMode): void {
  viewer.setMode(mode);
  el('viewSeg')
    .querySelectorAll<HTMLButtonElement>('button')
    .forEach((b) => b.classList.toggle('on', b.dataset.v === mode));
  el('orbitHint').classList.toggle('hidden', mode !== 'holo');
}
