// The export's pure rules under Node: the status line after a save, file sizes in the save
// dialog, and the earliest note the lead-in is worked out from.
import test from 'node:test';
import assert from 'node:assert/strict';
import { importPageModule } from './support.mjs';

const exporter = await importPageModule('src/ui/export.ts');
const dialog = await importPageModule('src/ui/save_dialog.ts');

test('the status line after a save: where, the size, the 15 MB warning and the lead-in', () => {
  const mb = 1048576;
  const lead = ' · 1.75 s lead-in added so the grid lands on whole beats';
  const cases = [
    ['a.zip', 0.5 * mb, 1.75, false, `Saved a.zip — 0.5 MB${lead}`],
    ['/x/Song (Me)', 3.04 * mb, 1.75, true, `Installed in Beat Saber: /x/Song (Me) — 3.0 MB${lead}`],
    ['a.zip', 15 * mb, 0, false, 'Saved a.zip — 15.0 MB'],
    ['a.zip', 15 * mb + 1, 0, false, 'Saved a.zip — 15.0 MB ⚠ over BeatSaver’s 15 MB limit'],
    ['a.zip', 16.25 * mb, 2.5, false, 'Saved a.zip — 16.3 MB ⚠ over BeatSaver’s 15 MB limit · 2.50 s lead-in added so the grid lands on whole beats'],
    ['a.zip', mb, 0.01, false, 'Saved a.zip — 1.0 MB'],
    ['a.zip', mb, 0.0101, false, 'Saved a.zip — 1.0 MB · 0.01 s lead-in added so the grid lands on whole beats'],
  ];
  for (const [where, bytes, pad, installed, text] of cases) {
    assert.equal(exporter.savedText(where, bytes, pad, installed), text, `${bytes} bytes, ${pad} s`);
  }
});

test('file sizes in the save dialog', () => {
  const cases = [
    [0, '1 KB'],
    [511, '1 KB'],
    [1536, '2 KB'],
    [900000, '879 KB'],
    [1048576, '1024 KB'],
    [1048577, '1.0 MB'],
    [15 * 1048576, '15.0 MB'],
  ];
  for (const [bytes, text] of cases) assert.equal(dialog.formatSize(bytes), text, String(bytes));
});

test('the earliest note over all maps; a map without notes counts as 99 s', () => {
  const map = (...times) => ({ notes: times.map((t) => ({ t })) });
  const cases = [
    [[], 99],
    [[map()], 99],
    [[map(3, 1.5, 2), map(), map(4)], 1.5],
    [[map(120.5)], 120.5],
    [[map(120.5), map()], 99],
  ];
  for (const [maps, t] of cases) assert.equal(exporter.earliestNote(maps), t, JSON.stringify(maps));
});
