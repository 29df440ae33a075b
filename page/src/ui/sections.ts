// The section editor's edits as pure functions over the section list: carrying overrides to a
// new analysis, splitting at a bar line, merging with the next section, clearing overrides.
// Each returns new sections (and the selection after it) and leaves its input as it was, so an
// edit can be kept, compared or undone by the caller.
import type { Bar, Section } from '../records';

const copySection = (s: Section): Section => structuredClone(s);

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

export interface SectionEdit {
  sections: Section[];
  sel: number[];
}

// Splits the section under time `t` at its inner bar line nearest to `t`; the half holding `t`
// is selected. The second half keeps the label with a prime. Null when no section holds `t` or
// it is a single bar.
export function splitAt(sections: readonly Section[], bars: readonly Bar[], t: number): SectionEdit | null {
  const i = sections.findIndex((s) => s.start <= t && t < s.end);
  const s = sections[i];
  if (!s) return null;
  let at = -1;
  let best = Infinity;
  for (let b = s.startBar + 1; b <= s.endBar - 1; b++) {
    const bar = bars[b];
    if (!bar) continue;
    const d = Math.abs(bar.start - t);
    if (d < best) {
      best = d;
      at = b;
    }
  }
  if (at < 0) return null;
  const cut = (bars[at] as Bar).start;
  const first: Section = { ...copySection(s), endBar: at, end: cut };
  const second: Section = { ...copySection(s), startBar: at, start: cut, label: `${s.label}′` };
  const out = sections.map(copySection);
  out.splice(i, 1, first, second);
  return { sections: out, sel: [t < cut ? i : i + 1] };
}

// Merges section `i` with the one after it: the first's label and overrides, the span of both,
// the higher intensity and its level. Null when there is no next section.
export function mergeWithNext(sections: readonly Section[], i: number): SectionEdit | null {
  const a = sections[i];
  const b = sections[i + 1];
  if (!a || !b) return null;
  const merged: Section = {
    ...copySection(a),
    end: b.end,
    endBar: b.endBar,
    intensity: Math.max(a.intensity, b.intensity),
    level: b.intensity > a.intensity ? b.level : a.level,
  };
  const out = sections.map(copySection);
  out.splice(i, 2, merged);
  return { sections: out, sel: [i] };
}

// Every section's focus and density override taken off; splits and merges stay.
export function clearOverrides(sections: readonly Section[]): Section[] {
  return sections.map((s) => {
    const c = copySection(s);
    delete c.focus;
    delete c.densityMult;
    return c;
  });
}
