// Carrying the user's section overrides from one analysis of a song to the next.
import type { Section } from '../records';

// Each new section takes the overrides of the old section it overlaps most, when that overlap is
// more than half of its own length (the first of equal overlaps wins).
export function carryOverrides(old: readonly Section[], fresh: Section[]): void {
  for (const s of fresh) {
    let best: Section | null = null;
    let bestOverlap = 0;
    for (const o of old) {
      const overlap = Math.min(o.end, s.end) - Math.max(o.start, s.start);
      if (overlap > bestOverlap) {
        bestOverlap = overlap;
        best = o;
      }
    }
    if (!best || bestOverlap <= 0.5 * (s.end - s.start)) continue;
    if (best.focus) s.focus = { ...best.focus };
    if (best.densityMult) s.densityMult = best.densityMult;
  }
}
