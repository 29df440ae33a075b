// Undo in the section editor, as a mapper uses it in real Chromium: splits, merges, overrides,
// Clear and Reroll are taken back one at a time, newest first, by the button and by Ctrl+Z; one
// slider drag is one step; a new song starts with nothing to undo.
import test from 'node:test';
import assert from 'node:assert/strict';
import { browserSuite, chooseFile, openPage, waitForStatus } from './support.mjs';

const { browser, fixture } = await browserSuite();

// What the undo steps restore: the sections' spans and overrides, and the seed. (The selection
// comes back as it was just before the edit, which may differ from the step before it.)
const snapshot = (nw) =>
  nw.run((h) =>
    JSON.stringify({
      sections: h.analysis().sections.map((s) => [s.startBar, s.endBar, s.label, s.focus ?? null, s.densityMult ?? null]),
      seed: h.seed(),
    }),
  );
const noteTimes = (nw) => nw.run((h) => JSON.stringify(h.maps().Expert.notes.map((n) => [n.t, n.col, n.row, n.dir])));
const undoDisabled = (page) => page.$eval('#secUndo', (b) => b.disabled);

test('each edit is one step back; the button and Ctrl+Z agree; the maps follow', async () => {
  const { page, errors, nw } = await openPage(browser);
  await chooseFile(page, fixture);
  await waitForStatus(page, /^Analyzed in/);
  assert.equal(await undoDisabled(page), true, 'nothing to undo yet');
  const states = [await snapshot(nw)];
  const maps = [await noteTimes(nw)];

  const bars = await nw.bars();
  const steps = [
    // a split at the playhead, then a reroll, then a merge of the first two sections
    async () => {
      await nw.seek(bars[2] + 0.1);
      await page.click('#secSplit');
    },
    () => page.click('#reroll'),
    async () => {
      await page.click('#secChips button[data-sec="0"]');
      await page.click('#secMerge');
    },
    // one drag of the section density: many input events, one step
    () =>
      page.evaluate(() => {
        const d = document.getElementById('secDensity');
        for (const v of ['1.1', '1.2', '1.3', '1.4']) {
          d.value = v;
          d.dispatchEvent(new Event('input', { bubbles: true }));
        }
      }),
    () => page.check('#secOverride'),
    () => page.click('#secClear'),
  ];
  for (const step of steps) {
    await nw.run((h) => (window.__undoMarked = h.maps()));
    await step();
    // A drag remaps after its wait: let it land before the next step (an override that equals
    // the mapped focus makes the same maps, so the wait may end without new ones).
    await nw.until((h) => h.maps() !== window.__undoMarked, undefined, 2000).catch(() => {});
    states.push(await snapshot(nw));
    maps.push(await noteTimes(nw));
  }
  for (let i = 1; i < states.length; i++) assert.notEqual(states[i], states[i - 1], `step ${i} changed something`);
  assert.equal(await undoDisabled(page), false);

  // Back through every step, alternating the button and the key; the maps are made again each time.
  for (let i = states.length - 2; i >= 0; i--) {
    if (i % 2) await page.click('#secUndo');
    else {
      await page.locator('#secDensity').focus(); // a slider keeps the focus after a drag; the key still undoes
      await page.keyboard.press('Control+z');
    }
    assert.equal(await snapshot(nw), states[i], `after undoing to step ${i}`);
    assert.equal(await noteTimes(nw), maps[i], `the maps of step ${i}`);
  }
  assert.equal(await undoDisabled(page), true, 'all taken back');
  await page.keyboard.press('Control+z');
  assert.equal(await snapshot(nw), states[0], 'nothing more to undo changes nothing');

  // Typing in the title keeps its own undo: Ctrl+Z there leaves the sections alone.
  await page.click('#secSplit');
  const split = await snapshot(nw);
  await page.fill('#title', 'typed');
  await page.focus('#title');
  await page.keyboard.press('Control+z');
  assert.equal(await snapshot(nw), split);

  // A new song forgets the old song's steps.
  await chooseFile(page, fixture);
  await waitForStatus(page, /^Analyzed in/);
  assert.equal(await undoDisabled(page), true);
  assert.deepEqual(errors, []);
});
