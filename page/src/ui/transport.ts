// Playing the song on the audio clock: play, stop, seek, the end-of-song rewind, mute, hit
// ticks scheduled a quarter of a second ahead, the keys and full screen.
import type { App } from './app';
import { audioContext } from './audio';
import { el } from './dom';

const tickHorizon = 0.25;
const playLabel = '▶ Play';
const pauseLabel = '❚❚ Pause';

export function playheadTime(app: App): number {
  const { S } = app;
  return S.playing ? audioContext().currentTime - S.startAt : S.pos;
}

export function play(app: App): void {
  const { S } = app;
  if (!S.buffer || S.playing) return;
  const ctx = audioContext();
  void ctx.resume();
  const gain = ctx.createGain();
  gain.gain.value = el<HTMLInputElement>('mute').checked ? 0 : 1;
  gain.connect(ctx.destination);
  const src = ctx.createBufferSource();
  src.buffer = S.buffer;
  src.connect(gain);
  const duration = S.buffer.duration;
  src.onended = () => {
    if (S.playing && S.src === src && playheadTime(app) >= duration - 0.05) {
      stop(app);
      S.pos = 0;
    }
  };
  src.start(0, Math.min(S.pos, duration));
  S.gain = gain;
  S.src = src;
  S.startAt = ctx.currentTime - S.pos;
  S.playing = true;
  S.tickNext = S.pos;
  el('playBtn').textContent = pauseLabel;
}

export function stop(app: App): void {
  const { S } = app;
  if (S.src) {
    S.src.onended = null;
    try {
      S.src.stop();
    } catch {
      // already stopped
    }
  }
  if (S.playing) S.pos = playheadTime(app);
  S.playing = false;
  S.src = null;
  el('playBtn').textContent = playLabel;
}

export function seek(app: App, t: number): void {
  const { S } = app;
  const wasPlaying = S.playing;
  stop(app);
  const duration = S.buffer ? S.buffer.duration : 0;
  S.pos = Math.min(Math.max(0, Number.isFinite(t) ? t : 0), duration);
  S.tickNext = S.pos;
  if (wasPlaying) play(app);
}

// One short square tone per note moment, placed on the audio clock up to 0.25 s ahead; a moment
// that has already passed (a late frame) is dropped rather than played late.
export function scheduleTicks(app: App): void {
  const { S } = app;
  const map = S.maps?.[S.tab];
  if (!S.playing || !el<HTMLInputElement>('ticks').checked || !map) return;
  const ctx = audioContext();
  const now = playheadTime(app);
  const horizon = now + tickHorizon;
  const done = new Set<string>();
  for (const n of map.notes) {
    if (n.t < S.tickNext || n.t >= horizon) continue;
    const key = n.t.toFixed(3);
    if (done.has(key)) continue;
    done.add(key);
    const moment = S.startAt + n.t;
    if (moment < ctx.currentTime) continue;
    const osc = ctx.createOscillator();
    osc.type = 'square';
    osc.frequency.value = n.double ? 1200 : n.hand === 0 ? 1500 : 2000;
    const gain = ctx.createGain();
    gain.gain.setValueAtTime(0.12, moment);
    gain.gain.exponentialRampToValueAtTime(0.0001, moment + 0.03);
    osc.connect(gain);
    gain.connect(ctx.destination);
    osc.start(moment);
    osc.stop(moment + 0.04);
  }
  S.tickNext = horizon;
}

function typing(): boolean {
  const a = document.activeElement;
  return !!a && (a.tagName === 'INPUT' || a.tagName === 'TEXTAREA' || a.tagName === 'SELECT' || (a as HTMLElement).isContentEditable);
}

export function wireTransport(app: App, toggleView: () => void): () => void {
  const { S } = app;
  el('playBtn').addEventListener('click', () => (S.playing ? stop(app) : play(app)));
  el<HTMLInputElement>('mute').addEventListener('change', (e) => {
    if (S.gain) S.gain.gain.value = (e.target as HTMLInputElement).checked ? 0 : 1;
  });
  el('fsBtn').addEventListener('click', () => {
    if (document.fullscreenElement) void document.exitFullscreen();
    else if (document.fullscreenEnabled) void document.querySelector<HTMLElement>('.stage')?.requestFullscreen();
  });
  const onKey = (e: KeyboardEvent) => {
    if (typing() || !S.buffer) return;
    switch (e.code) {
      case 'Space':
        e.preventDefault();
        if (S.playing) stop(app);
        else play(app);
        break;
      case 'ArrowLeft':
        seek(app, playheadTime(app) - 5);
        break;
      case 'ArrowRight':
        seek(app, playheadTime(app) + 5);
        break;
      case 'KeyH':
        toggleView();
        break;
      default:
    }
  };
  document.addEventListener('keydown', onKey);
  return () => document.removeEventListener('keydown', onKey);
}
