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

// Halving and doubling round to two decimals (value x 50 or x 200, rounded, / 100).
export function halfTempo(v: number): number {
  return Math.round(v * 50) / 100;
}
export function doubleTempo(v: number): number {
  return Math.round(v * 200) / 100;
}
// Re-analyze only takes a tempo strictly between 30 and 400.
export function usableTempo(v: number): boolean {
  return v > 30 && v < 400;
}
