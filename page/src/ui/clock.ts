// The page's one source of time for its frame loop and its debounce waits, so that a test can
// drive them all at once (and the audio clock stays the only clock of playback).
export interface PageClock {
  now(): number; // milliseconds
  after(ms: number, run: () => void): number;
  cancel(id: number | null): void;
  frame(run: (ms: number) => void): number;
  cancelFrame(id: number | null): void;
}

export const pageClock: PageClock = {
  now: () => performance.now(),
  after: (ms, run) => window.setTimeout(run, ms),
  cancel: (id) => {
    if (id !== null) window.clearTimeout(id);
  },
  frame: (run) => window.requestAnimationFrame(run),
  cancelFrame: (id) => {
    if (id !== null) window.cancelAnimationFrame(id);
  },
};
