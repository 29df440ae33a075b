// Playing the song on the audio clock: play, stop, seek, the end-of-song rewind, mute, hit
// ticks, the keys and full screen.
import type { App } from './app';
import { audioContext, outputDelay } from './audio';
import { setMute, setTicks } from './changes';
import { pageClock } from './clock';
import { el } from './dom';
import { icon } from './icons';

// Hit ticks are placed on the audio clock by a timer of their own, never by the frame loop: a
// software-rendered preview draws two or three frames a second, and ticks tied to frames were
// lost between them. Every 25 ms the notes of the next half second are scheduled, so the page's
// thread may stall for nearly that long (a software frame, a new map's first frame) without a
// tick going missing; what is planned ahead is taken back on a stop, a seek or new maps.
const tickHorizon = 0.5;
const tickPeriodMs = 25;
const playLabel = `${icon('play')}Play`;
const pauseLabel = `${icon('pause')}Pause`;

// The song time being heard. The audio clock runs ahead of the speakers by the output's own
// delay (some 40 ms on a desktop, far more over Bluetooth); the notes are shown for the sound
// that is heard, not for the one just handed to the device. Hit ticks need no correction: they
// take the same way out as the song.
export function playheadTime(app: App): number {
  const { S } = app;
  if (!S.playback.playing) return S.playback.pos;
  return Math.max(0, audioContext().currentTime - S.playback.startAt - outputDelay());
}

// The song time handed to the device, for what runs on the audio clock itself.
function scheduledTime(app: App): number {
  return audioContext().currentTime - app.S.playback.startAt;
}

export function play(app: App): void {
  const { S } = app;
  if (!S.song.buffer || S.playback.playing) return;
  const ctx = audioContext();
  void ctx.resume();
  const gain = ctx.createGain();
  gain.gain.value = S.playback.mute ? 0 : 1;
  gain.connect(ctx.destination);
  const src = ctx.createBufferSource();
  src.buffer = S.song.buffer;
  src.connect(gain);
  const duration = S.song.buffer.duration;
  src.onended = () => {
    if (S.playback.playing && S.playback.src === src && scheduledTime(app) >= duration - 0.05) {
      stop(app);
      S.playback.pos = 0;
    }
  };
  src.start(0, Math.min(S.playback.pos, duration));
  S.playback.gain = gain;
  S.playback.src = src;
  S.playback.startAt = ctx.currentTime - S.playback.pos;
  S.playback.playing = true;
  S.playback.tickNext = S.playback.pos;
  el('playBtn').innerHTML = pauseLabel;
  el('fsPlay').innerHTML = pauseLabel;
  runTickTimer(app);
  app.views.requestFrame();
}

export function stop(app: App): void {
  const { S } = app;
  if (S.playback.src) {
    S.playback.src.onended = null;
    try {
      S.playback.src.stop();
    } catch {
      // already stopped
    }
  }
  const wasPlaying = S.playback.playing;
  if (wasPlaying) S.playback.pos = playheadTime(app);
  S.playback.playing = false;
  S.playback.src = null;
  pageClock.cancel(S.playback.tickTimer);
  S.playback.tickTimer = null;
  cancelTicks(app);
  // A stop while nothing plays (every new file stops first) changes nothing on screen, and a frame
  // drawn for nothing holds a software renderer's cores just when a song is being decoded.
  if (!wasPlaying) return;
  el('playBtn').innerHTML = playLabel;
  el('fsPlay').innerHTML = playLabel;
  app.views.requestFrame();
}

export function seek(app: App, t: number): void {
  const { S } = app;
  const wasPlaying = S.playback.playing;
  stop(app);
  const duration = S.song.buffer ? S.song.buffer.duration : mappedSpan(app);
  S.playback.pos = Math.min(Math.max(0, Number.isFinite(t) ? t : 0), duration);
  S.playback.tickNext = S.playback.pos;
  if (wasPlaying) play(app);
  app.views.requestFrame();
}

// How far a level without its song reaches: a second past its last note over every map, so that
// the strip and the preview can still be moved along it.
export function mappedSpan(app: App): number {
  let end = 0;
  for (const m of Object.values(app.S.shown.maps ?? {})) end = Math.max(end, m.notes[m.notes.length - 1]?.t ?? 0);
  return app.S.song.mode === 'zip' && end > 0 ? end + 1 : 0;
}

// Schedules now and then every tickPeriodMs while playing.
function runTickTimer(app: App): void {
  const { S } = app;
  pageClock.cancel(S.playback.tickTimer);
  const run = () => {
    S.playback.tickTimer = S.playback.playing ? pageClock.after(tickPeriodMs, run) : null;
    scheduleTicks(app);
  };
  run();
}

// Takes back every tick whose moment is still to come: after a stop, a seek, new maps or another
// tab they would sound for notes no longer there.
function cancelTicks(app: App): void {
  const { S } = app;
  const now = S.playback.ticksPending.length ? audioContext().currentTime : 0;
  for (const tick of S.playback.ticksPending) {
    if (tick.moment <= now) continue;
    tick.osc.disconnect();
    tick.osc.stop(0);
  }
  S.playback.ticksPending.length = 0;
}

// Ticks start again from the playhead, for the map now shown.
export function replanTicks(app: App): void {
  const { S } = app;
  cancelTicks(app);
  S.playback.tickMap = S.shown.maps?.[S.shown.tab] ?? null;
  S.playback.tickNext = S.playback.playing ? scheduledTime(app) : S.playback.pos;
}

// One short square tone per note moment, placed on the audio clock up to tickHorizon ahead; a
// moment that has already passed (a stalled page) is dropped rather than played late.
export function scheduleTicks(app: App): void {
  const { S } = app;
  const map = S.shown.maps?.[S.shown.tab] ?? null;
  // Maps replaced without a word (a test, a future caller) are caught here.
  if (map !== S.playback.tickMap) replanTicks(app);
  if (!S.playback.playing || !S.playback.ticks || !map) return;
  const ctx = audioContext();
  // Ticks go out the same way as the song: they are planned on the song time handed to the device.
  const horizon = scheduledTime(app) + tickHorizon;
  const clock = ctx.currentTime;
  let kept = 0;
  for (const tick of S.playback.ticksPending) if (tick.moment + 0.05 > clock) S.playback.ticksPending[kept++] = tick;
  S.playback.ticksPending.length = kept;
  const done = new Set<string>();
  for (const n of map.notes) {
    if (n.t < S.playback.tickNext || n.t >= horizon) continue;
    const key = n.t.toFixed(3);
    if (done.has(key)) continue;
    done.add(key);
    const moment = S.playback.startAt + n.t;
    if (moment < clock) continue;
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
    S.playback.ticksPending.push({ osc, moment });
  }
  S.playback.tickNext = horizon;
}

function typing(): boolean {
  const a = document.activeElement;
  return !!a && (a.tagName === 'INPUT' || a.tagName === 'TEXTAREA' || a.tagName === 'SELECT' || (a as HTMLElement).isContentEditable);
}

// Wires the buttons and keys; the returned function takes them off again and stops the song.
export function wireTransport(app: App, toggleView: () => void): () => void {
  const { S } = app;
  const unwire: (() => void)[] = [];
  const on = <K extends keyof HTMLElementEventMap>(target: HTMLElement | Document, type: K, handler: (e: HTMLElementEventMap[K]) => void) => {
    target.addEventListener(type, handler as EventListener);
    unwire.push(() => target.removeEventListener(type, handler as EventListener));
  };
  on(el('playBtn'), 'click', () => (S.playback.playing ? stop(app) : play(app)));
  on(el('fsPlay'), 'click', () => (S.playback.playing ? stop(app) : play(app)));
  on(el('fsScrub'), 'input', (e) => seek(app, Number((e.target as HTMLInputElement).value)));
  on(el('mute'), 'change', (e) => setMute(app, (e.target as HTMLInputElement).checked));
  // Unticked, the ticks already scheduled fall silent too; ticked again, they start from the playhead.
  on(el('ticks'), 'change', (e) => setTicks(app, (e.target as HTMLInputElement).checked));
  on(el('fsBtn'), 'click', () => {
    if (document.fullscreenElement) void document.exitFullscreen();
    else if (document.fullscreenEnabled) void document.querySelector<HTMLElement>('.stage')?.requestFullscreen();
  });
  on(document, 'keydown', (e) => {
    // A key the map strip took (a cut for the picked notes) is not also a seek.
    if (typing() || !S.song.buffer || e.defaultPrevented) return;
    switch (e.code) {
      case 'Space':
        e.preventDefault();
        if (S.playback.playing) stop(app);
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
  });
  return () => {
    for (const off of unwire.splice(0)) off();
    stop(app);
  };
}
