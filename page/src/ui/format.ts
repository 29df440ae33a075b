// Text helpers of the page: pure functions, no DOM.

// 0:00, 3:07, 12:45; negative times count as 0.
export function formatTime(seconds: number): string {
  const s = Math.max(0, Number.isFinite(seconds) ? seconds : 0);
  const m = Math.floor(s / 60);
  const r = Math.floor(s - m * 60);
  return `${m}:${String(r).padStart(2, '0')}`;
}

export function escapeHtml(text: string): string {
  return String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c] as string);
}

// A tempo with two decimals when it has a fraction: 128 and 127.50.
export function formatBpm(bpm: number): string {
  return Number.isInteger(bpm) ? String(bpm) : bpm.toFixed(2);
}

// The tempo to ask the analysis for: none when it is the heard one, so that coming back to it by
// any path gives the very analysis the song was first given.
export function tempoToAsk(v: number, heard: number | null): number | undefined {
  if (heard !== null && (v === heard || Math.round(v * 100) === Math.round(heard * 100))) return undefined;
  return v;
}
// The tempo the field stands for: the analysed tempo itself while the field still shows it
// rounded, so that ÷2, ×2 and Enter work on the exact tempo and never on its rounding.
export function fieldTempo(text: string, current: number | null): number {
  if (current !== null && text === String(Math.round(current * 100) / 100)) return current;
  return Number(text) || 0;
}
// How well the song's beats sit on a constant grid, from their 90th-percentile distance (s),
// against the core's limits: locked, loose, else off.
export function gridFitLevel(p90: number, limits: { locked: number; loose: number }): 'ok' | 'warn' | 'bad' {
  return p90 < limits.locked ? 'ok' : p90 < limits.loose ? 'warn' : 'bad';
}
// A tempo the analysis takes: within the core's range.
export function usableTempo(v: number, range: { min: number; max: number; openEnds: boolean }): boolean {
  return range.openEnds ? v > range.min && v < range.max : v >= range.min && v <= range.max;
}

// The playhead to a tenth of a second: 0:00.0, 3:07.4; truncated, like the whole-second clock.
export function formatClock(seconds: number): string {
  const s = Math.max(0, Number.isFinite(seconds) ? seconds : 0);
  const tenths = Math.floor(s * 10 + 1e-6);
  return `${formatTime(tenths / 10)}.${tenths % 10}`;
}

// Bar and beat of a time on a beat grid, both counted from 1 ("12.3"): the last beat at or
// before the time, in the last bar that starts at or before that beat (bars name their first
// beat's index). Empty before the first beat or without a grid.
export function barBeat(beatTimes: readonly number[], barBeats: readonly number[], t: number): string {
  let lo = 0;
  let hi = beatTimes.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if ((beatTimes[mid] as number) <= t + 1e-6) lo = mid + 1;
    else hi = mid;
  }
  const beat = lo - 1;
  if (beat < 0) return '';
  let bar = -1;
  lo = 0;
  hi = barBeats.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if ((barBeats[mid] as number) <= beat) lo = mid + 1;
    else hi = mid;
  }
  bar = lo - 1;
  if (bar < 0) return '';
  return `${bar + 1}.${beat - (barBeats[bar] as number) + 1}`;
}
