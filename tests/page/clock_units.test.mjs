// The transport's clock under Node: tenths of a second, and bar and beat on a beat grid.
import test from 'node:test';
import assert from 'node:assert/strict';
import { importPageModule } from './support.mjs';

const format = await importPageModule('src/ui/format.ts');

test('the clock shows tenths, truncated like the seconds', () => {
  const cases = [
    [0, '0:00.0'],
    [-1, '0:00.0'],
    [NaN, '0:00.0'],
    [0.96, '0:00.9'],
    [59.99, '0:59.9'],
    [60, '1:00.0'],
    [187.45, '3:07.4'],
    [0.3, '0:00.3'],
  ];
  for (const [t, text] of cases) assert.equal(format.formatClock(t), text, String(t));
});

test('bar and beat on a grid with a pickup and a bar of three', () => {
  // Beats every 0.5 s from 0.25 s; the first bar starts on beat 1 (beat 0 is a pickup), then
  // bars of four, one of three from beat 9, then four again.
  const beats = Array.from({ length: 20 }, (_, i) => 0.25 + 0.5 * i);
  const bars = [1, 5, 9, 12, 16];
  const cases = [
    [0, ''], // before the first beat
    [0.25, ''], // the pickup beat, before the first bar
    [0.75, '1.1'],
    [1.2, '1.1'],
    [1.25, '1.2'],
    [2.25, '1.4'],
    [2.75, '2.1'],
    [4.75, '3.1'],
    [5.75, '3.3'],
    [6.25, '4.1'],
    [60, '5.4'], // past the last beat: the last one counts
  ];
  for (const [t, text] of cases) assert.equal(format.barBeat(beats, bars, t), text, String(t));
  assert.equal(format.barBeat([], [], 3), '');
});

test('the timeline ruler keeps about 90 pixels between its marks', async () => {
  const timeline = await importPageModule('src/ui/timeline.ts');
  const cases = [
    // duration, width, step
    [40, 900, 5],
    [40, 300, 15],
    [210, 900, 30],
    [600, 1800, 30],
    [600, 900, 60],
    [3600, 800, 300],
    [36000, 800, 300],
  ];
  for (const [duration, width, step] of cases) assert.equal(timeline.rulerStep(duration, width), step, `${duration} s over ${width} px`);
});
