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

// Difficulty keys stay "ExpertPlus" everywhere; only what the user reads says "Expert+".
export function difficultyLabel(name: string): string {
  return name === 'ExpertPlus' ? 'Expert+' : name;
}

// Title and artist from a file name: "Artist - Title - Remix.mp3" gives artist "Artist" and title
// "Title - Remix"; only a dash with white space on both sides separates.
export function titleArtistFromName(fileName: string): { title: string; artist: string } {
  const dot = fileName.lastIndexOf('.');
  const base = (dot > 0 ? fileName.slice(0, dot) : dot === 0 ? '' : fileName).replace(/_/g, ' ');
  const pieces = base.split(/\s+[-\u2013\u2014]\s+/);
  if (pieces.length >= 2) return { artist: pieces[0] as string, title: pieces.slice(1).join(' - ') };
  return { title: base, artist: '' };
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
