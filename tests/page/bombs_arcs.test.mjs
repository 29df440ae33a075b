// Bombs and arcs on the page, in real Chromium: on with the natural movement, shown in the
// preview (player view and hologram), counted in the stats table, switched off by their toggles
// and remembered for the next visit.
import test from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { artifacts, browserSuite, chooseFile, openPage, pauseClock, waitForStatus } from './support.mjs';

const { browser, fixture } = await browserSuite();

test('bombs and arcs: drawn in both views, counted, switched off and remembered', async () => {
  const { page, errors, context, nw } = await openPage(browser, undefined, { clock: true });
  await chooseFile(page, fixture);
  await waitForStatus(page, /^Analyzed in/);
  await pauseClock(page);
  assert.equal(await page.isChecked('#bombs'), true);
  assert.equal(await page.isChecked('#arcs'), true);

  await page.check('#diffs input[data-diff="ExpertPlus"]');
  await page.click('#tabs button:has-text("Expert+")');
  const top = (await nw.maps()).ExpertPlus;
  assert.ok(top.bombs.length > 0, 'Expert+ has bombs');
  assert.ok(top.arcs.length > 0, 'Expert+ has arcs');
  assert.equal(top.bombsOn, true);
  // The stats table counts them: Bombs and Arcs after Walls.
  const row = await page.$$eval('#stats tr', (rows) => rows.map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent)));
  const plus = row.find((cells) => cells[0] === 'Expert+');
  assert.ok(plus, JSON.stringify(row));
  assert.equal(Number(plus[6]), top.bombs.length);
  assert.equal(Number(plus[7]), top.arcs.length);

  // A moment with an arc and bombs ahead: the first arc that has a bomb within 2 s after its head.
  const arc = top.arcs.find((a) => top.bombs.some((b) => b.t > a.t - 0.2 && b.t < a.t + 2)) ?? top.arcs[0];
  const t = Math.max(0, arc.t - 0.4);
  for (const view of ['player', 'holo']) {
    await nw.showAt(view, t);
    await page.clock.runFor(250);
    await page.locator('.stage').screenshot({ path: join(artifacts, `bombs_arcs_${view}.png`) });
  }

  // Off: no bombs, the same notes; the choice is kept for the next visit.
  await page.uncheck('#bombs');
  await page.clock.runFor(1000);
  const off = (await nw.maps()).ExpertPlus;
  assert.equal(off.bombs.length, 0);
  assert.equal(off.bombsOn, false);
  assert.deepEqual(
    off.notes.map((n) => [n.t, n.col, n.row, n.dir]),
    top.notes.map((n) => [n.t, n.col, n.row, n.dir]),
  );
  await page.clock.resume();
  const again = await context.newPage();
  await again.goto(page.url());
  await again.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 120000 });
  assert.equal(await again.isChecked('#bombs'), false);
  assert.equal(await again.isChecked('#arcs'), true);
  assert.deepEqual(errors, []);
  await context.close();
});
