// Touching up notes on the map strip in real Chromium, as a mapper does: pick by click, box and
// Shift-click; set the cut by arrows and numpad, move, swap, mirror, delete, add on a beat slot;
// the edits survive a Reroll, a new tempo keeps those still on its grid, undo takes them back,
// and the exported level holds them (read back by `notewright check`).
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { artifacts, browserSuite, chooseFile, cli, openPage, run, waitForStatus } from './support.mjs';

const { browser, fixture, tmp } = await browserSuite();

/** @param {import('playwright-core').Page} page */
const stripPoint = (page, t, col, row) => page.evaluate(([a, b, c]) => window.__nw.stripPoint(a, b, c), [t, col, row]);
const picked = (page) => page.evaluate(() => window.__nw.state.shown.picked);
const expert = (page) => page.evaluate(() => window.__nw.state.shown.maps.Expert.notes.map(({ t, col, row, hand, dir }) => ({ t, col, row, hand, dir })));
const atMoment = (notes, t) => notes.filter((n) => Math.abs(n.t - t) < 0.002);
const statsNotes = (page) => page.evaluate(() => document.querySelector('#stats tr:nth-child(3) td:nth-child(2)')?.textContent);

// The export goes to a download: the page is given no save-file picker.
async function songPage() {
  const { page, errors, nw } = await openPage(browser, undefined, {
    init: () => {
      delete window.showSaveFilePicker;
    },
  });
  await chooseFile(page, fixture);
  await waitForStatus(page, /^Analyzed in/);
  assert.equal(await nw.tab(), 'Expert');
  return { page, errors, nw };
}

// A single note (no other note at its moment) well inside the song, and the playhead on it.
async function singleNote(page, nw, after) {
  const notes = await expert(page);
  const n = notes.find((x) => x.t > after && atMoment(notes, x.t).length === 1 && x.row < 2);
  assert.ok(n, 'a single note to edit');
  await nw.seek(n.t);
  return n;
}

test('click, keys and buttons edit the picked notes; stats and badge follow; Reroll keeps the edits; undo; export', async () => {
  const { page, errors, nw } = await songPage();
  const n = await singleNote(page, nw, 4);
  const p = await stripPoint(page, n.t, n.col, n.row);
  await page.mouse.click(p.x, p.y);
  assert.deepEqual(await picked(page), [{ t: n.t, hand: n.hand, col: n.col, row: n.row }]);

  // The keys edit the picked note and leave the playhead where it is.
  const steps = [
    ['ArrowLeft', { dir: 2 }],
    ['Numpad9', { dir: 5 }],
    ['Numpad5', { dir: 8 }],
    ['Shift+ArrowUp', { row: n.row + 1 }],
    ['KeyX', { hand: 1 - n.hand }],
  ];
  let want = { ...n };
  for (const [key, change] of steps) {
    await page.keyboard.press(key);
    want = { ...want, ...change };
    assert.deepEqual(atMoment(await expert(page), n.t), [want], key);
  }
  assert.equal(await nw.position(), n.t, 'arrow keys with notes picked do not seek');
  await page.click('#editMirror');
  want = { ...want, col: 3 - want.col, hand: 1 - want.hand };
  assert.deepEqual(atMoment(await expert(page), n.t), [want], 'mirrored');
  assert.equal(await page.textContent('#editInfo'), '1 edited moment');

  // A box over the strip around the playhead picks every note in it; Delete takes them out, and
  // the stats count them out at once.
  const before = await expert(page);
  const box0 = await stripPoint(page, n.t - 0.5, 0, 2);
  const box1 = await stripPoint(page, n.t + 1.2, 3, 0);
  await page.mouse.move(box0.x, box0.y - 10);
  await page.mouse.down();
  await page.mouse.move((box0.x + box1.x) / 2, box1.y, { steps: 3 });
  await page.mouse.move(box1.x, box1.y + 10, { steps: 3 });
  await page.mouse.up();
  const inBox = await picked(page);
  const within = before.filter((x) => x.t >= n.t - 0.4 && x.t <= n.t + 1.1);
  assert.ok(within.length >= 2, 'notes to box');
  for (const x of within)
    assert.ok(
      inBox.some((r) => r.t === x.t && r.col === x.col && r.row === x.row),
      `the box picks the note at ${x.t}`,
    );
  mkdirSync(artifacts, { recursive: true });
  await page.locator('#mapStrip').screenshot({ path: join(artifacts, 'map-strip-selection.png') });
  // Shift-click takes the edited note back out of the pick, so that it stays.
  const drop = inBox.find((r) => Math.abs(r.t - n.t) <= 0.002);
  assert.ok(drop, 'the edited note is in the box');
  const dp = await stripPoint(page, drop.t, drop.col, drop.row);
  await page.keyboard.down('Shift');
  await page.mouse.click(dp.x, dp.y);
  await page.keyboard.up('Shift');
  assert.equal((await picked(page)).length, inBox.length - 1);
  await page.keyboard.press('Delete');
  const afterDelete = await expert(page);
  assert.equal(afterDelete.length, before.length - (inBox.length - 1));
  assert.equal(await statsNotes(page), String(afterDelete.length), 'the stats table counts the edited map');

  // A click on an empty cell adds a note on the nearest beat slot.
  const beats = (await nw.analysis()).beatTimes;
  const free = beats.find((b) => b > n.t + 2 && !afterDelete.some((x) => Math.abs(x.t - b) < 0.4));
  if (free !== undefined) {
    await nw.seek(free);
    const fp = await stripPoint(page, free + 0.01, 0, 1);
    await page.mouse.click(fp.x, fp.y);
    const added = atMoment(await expert(page), free);
    assert.deepEqual(added, [{ t: added[0]?.t, col: 0, row: 1, hand: 0, dir: 1 }]);
    assert.ok(Math.abs(added[0].t - free) < 0.002, 'put on the beat');
  }
  const edited = await expert(page);

  // Reroll makes other patterns, but every edited moment stays as edited.
  await nw.markMaps();
  await page.click('#reroll');
  assert.ok(await nw.mapsChanged());
  const rerolled = await expert(page);
  const edits = await page.evaluate(() => window.__nw.state.shown.edits.Expert);
  for (const e of edits) assert.deepEqual(atMoment(rerolled, e.t), atMoment(edited, e.t), `moment ${e.t}`);
  assert.notDeepEqual(rerolled, edited, 'the rest was made again');

  // Undo takes back the Reroll, then the last edit.
  await page.keyboard.press('Control+z');
  assert.deepEqual(await expert(page), edited);
  await page.keyboard.press('Control+z');
  if (free !== undefined) assert.deepEqual(atMoment(await expert(page), free), []);
  else assert.deepEqual(await expert(page), afterDelete);
  const shown = await expert(page);

  // The exported level holds the edited notes.
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 300000 }), page.click('#exportBtn')]);
  const zip = join(tmp.dir, download.suggestedFilename());
  await download.saveAs(zip);
  const check = run(cli, ['check', zip]);
  const row = check.split('\n').find((l) => l.startsWith('Standard Expert '));
  assert.equal(Number(row?.trim().split(/\s+/)[2]), shown.length, check);
  const dat = JSON.parse(run('unzip', ['-p', zip, 'ExpertStandard.dat']));
  const written = dat._notes.filter((x) => x._type === 0 || x._type === 1);
  const i = shown.findIndex((x) => Math.abs(x.t - n.t) < 0.002);
  const mine = written[i];
  assert.deepEqual([mine._lineIndex, mine._lineLayer, mine._type, mine._cutDirection], [want.col, want.row, want.hand, want.dir]);

  // Clear edits gives back the generated map, as one more step.
  await page.click('#editClear');
  assert.equal(await page.textContent('#editInfo'), '');
  assert.notDeepEqual(atMoment(await expert(page), n.t), [want]);
  assert.deepEqual(errors, []);
});

test('a new tempo keeps the edits still on its beat grid and says how many it dropped', async () => {
  const { page, errors, nw } = await songPage();
  const n = await singleNote(page, nw, 4);
  await page.evaluate((r) => window.__nw.pickNotes([r]), { t: n.t, hand: n.hand, col: n.col, row: n.row });
  await page.keyboard.press('ArrowRight');
  const bpm = (await nw.analysis()).bpm;
  await page.fill('#bpmIn', String(Math.round(bpm * 1.07 * 100) / 100));
  await page.click('#bpmApply');
  const status = await waitForStatus(page, /could not be kept|^Analyzed in/);
  assert.equal(status, '1 edit could not be kept: its moment is no longer on the beat grid');
  assert.deepEqual(await page.evaluate(() => window.__nw.state.shown.edits.Expert), []);
  assert.deepEqual(errors, []);
});
