// The section editor's edits as pure functions: split at a bar line, merge with the next, clear
// overrides. Each leaves its input untouched, so a caller can keep the old list (for undo).
import test from 'node:test';
import assert from 'node:assert/strict';
import { importPageModule } from './support.mjs';

const edits = await importPageModule('src/ui/sections.ts');

// Eight bars of 2 s; sections A (bars 0-3), B (bars 4-5), C (bar 6 alone) and D (bar 7).
const bars = Array.from({ length: 8 }, (_, i) => ({ beat: i * 4, start: 2 * i, end: 2 * i + 2 }));
const focus = { kick: 2, snare: 1, hat: 1, bass: 1, vocals: 0, melody: 1 };
function song() {
  const section = (label, startBar, endBar, intensity, level, extra = {}) => ({
    label,
    startBar,
    endBar,
    start: 2 * startBar,
    end: 2 * endBar,
    intensity,
    level,
    layerDb: { ...focus },
    ...extra,
  });
  return [
    section('A', 0, 4, 0.3, 'calm', { focus: { ...focus }, densityMult: 1.5 }),
    section('B', 4, 6, 0.8, 'high'),
    section('C', 6, 7, 0.5, 'mid', { densityMult: 0.5 }),
    section('D', 7, 8, 0.2, 'calm'),
  ];
}

test('a split cuts at the inner bar line nearest the time and selects the half holding it', () => {
  const cases = [
    // time, expected spans of the list after the split, selected index
    [2.9, ['A 0-1', 'A′ 1-4', 'B 4-6'], 1],
    [3.1, ['A 0-2', 'A′ 2-4', 'B 4-6'], 0],
    [0.5, ['A 0-1', 'A′ 1-4', 'B 4-6'], 0],
    [7.9, ['A 0-3', 'A′ 3-4', 'B 4-6'], 1],
    [9, ['A 0-4', 'B 4-5', 'B′ 5-6'], 1],
  ];
  for (const [t, spans, sel] of cases) {
    const before = song();
    const copy = structuredClone(before);
    const out = edits.splitAt(before, bars, t);
    assert.deepEqual(
      out.sections.slice(0, 3).map((s) => `${s.label} ${s.startBar}-${s.endBar}`),
      spans,
      `split at ${t}`,
    );
    assert.deepEqual(out.sel, [sel], `selection after a split at ${t}`);
    assert.deepEqual(before, copy, 'the old list is left as it was');
    // Both halves keep the overrides and the times follow the bars.
    const [a, b] = out.sections.slice(t < 8 ? 0 : 1, t < 8 ? 2 : 3);
    assert.equal(a.end, b.start);
    assert.equal(a.end, bars[b.startBar].start);
    if (t < 8) assert.deepEqual([a.densityMult, b.densityMult, b.focus], [1.5, 1.5, focus]);
    assert.notEqual(a.layerDb, b.layerDb, 'the halves share no objects');
  }
  // A single-bar section or a time past the end cannot be split.
  assert.equal(edits.splitAt(song(), bars, 12.5), null);
  assert.equal(edits.splitAt(song(), bars, 16), null);
});

test('a merge spans both sections with the higher intensity and its level; the last has no next', () => {
  const before = song();
  const copy = structuredClone(before);
  const out = edits.mergeWithNext(before, 0);
  assert.deepEqual(
    out.sections.map((s) => `${s.label} ${s.startBar}-${s.endBar} ${s.start}-${s.end} ${s.level}`),
    ['A 0-6 0-12 high', 'C 6-7 12-14 mid', 'D 7-8 14-16 calm'],
  );
  assert.equal(out.sections[0].intensity, 0.8);
  assert.deepEqual([out.sections[0].focus, out.sections[0].densityMult], [focus, 1.5], "the first section's overrides stay");
  assert.deepEqual(out.sel, [0]);
  assert.deepEqual(before, copy);
  // The quieter second section does not lower the level.
  assert.equal(edits.mergeWithNext(song(), 1).sections[1].level, 'high');
  assert.equal(edits.mergeWithNext(song(), 3), null);
});

test('clearing takes off every focus and density override and keeps the sections', () => {
  const before = song();
  const out = edits.clearOverrides(before);
  assert.deepEqual(
    out.map((s) => [s.label, 'focus' in s, 'densityMult' in s]),
    ['A', 'B', 'C', 'D'].map((l) => [l, false, false]),
  );
  assert.equal(before[0].densityMult, 1.5, 'the old list keeps its overrides');
});
