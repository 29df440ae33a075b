// Where the preview puts a chain's links, under Node: evenly in time from the head's beat to the
// tail's, and along the way to the tail cell only as far as the squish says.
import test from 'node:test';
import assert from 'node:assert/strict';
import { importPageModule } from './support.mjs';

const { chainLinks } = await importPageModule('src/preview/vocabulary.ts');
const { noteX, noteY } = await importPageModule('src/preview/materials.ts');

const close = (a, b) => Math.abs(a - b) < 1e-9;

test('chain links: times spread head to tail, the squish shortens the way', () => {
  // From (0, 0) at 10 s to (2, 2) at 11 s.
  const base = { hand: 0, t: 10, col: 0, row: 0, dir: 1, tailT: 11, tailCol: 2, tailRow: 2 };
  const cases = [
    // [slices, squish, expected [time, share of the way] of each link]
    [
      5,
      1,
      [
        [10.25, 0.25],
        [10.5, 0.5],
        [10.75, 0.75],
        [11, 1],
      ],
    ],
    [
      5,
      0.5,
      [
        [10.25, 0.125],
        [10.5, 0.25],
        [10.75, 0.375],
        [11, 0.5],
      ],
    ],
    // A squish of 0 (format 3 leaves it out when it is the default) is the whole way.
    [
      3,
      0,
      [
        [10.5, 0.5],
        [11, 1],
      ],
    ],
    [1, 1, []],
  ];
  for (const [slices, squish, expected] of cases) {
    const links = chainLinks({ ...base, slices, squish });
    const where = `${slices} slices, squish ${squish}`;
    assert.equal(links.length, expected.length, where);
    expected.forEach(([t, f], k) => {
      const l = links[k];
      assert.ok(close(l.t, t), `${where}: link ${k} at ${l.t} s, not ${t}`);
      assert.ok(close(l.x, noteX(0) + (noteX(2) - noteX(0)) * f), `${where}: link ${k} x ${l.x}`);
      assert.ok(close(l.y, noteY(0) + (noteY(2) - noteY(0)) * f), `${where}: link ${k} y ${l.y}`);
    });
  }
});
