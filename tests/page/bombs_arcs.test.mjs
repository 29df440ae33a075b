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

  // The moment with the most arcs and bombs in the next second and a half.
  const starts = [...top.arcs.map((a) => a.t), ...top.bombs.map((b) => b.t)];
  const ahead = (t) => starts.filter((s) => s > t && s < t + 1.5).length;
  const t = starts.map((s) => s - 0.3).reduce((best, s) => (ahead(s) > ahead(best) ? s : best), starts[0] - 0.3);
  for (const view of ['player', 'holo']) {
    await nw.showAt(view, t);
    await page.clock.runFor(250);
    // What the preview holds in view: bombs and arc ribbons among its objects.
    const shown = await page.evaluate(() => window.__nw.viewer.things.filter((x) => x.object.visible).map((x) => x.kind));
    assert.ok(shown.includes('arc'), `${view}: ${shown}`);
    await page.locator('.stage').screenshot({ path: join(artifacts, `bombs_arcs_${view}.png`) });
  }
  // And where the first bomb comes, seen from just before it.
  for (const view of ['player', 'holo']) {
    await nw.showAt(view, top.bombs[0].t - 0.2);
    await page.clock.runFor(250);
    const shown = await page.evaluate(() => window.__nw.viewer.things.filter((x) => x.object.visible).map((x) => x.kind));
    assert.ok(shown.includes('bomb'), `${view}: ${shown}`);
    await page.locator('.stage').screenshot({ path: join(artifacts, `bomb_${view}.png`) });
  }
  const kinds = await page.evaluate(() => window.__nw.viewer.things.map((x) => x.kind));
  assert.equal(kinds.filter((k) => k === 'bomb').length, top.bombs.length);
  assert.equal(kinds.filter((k) => k === 'arc').length, top.arcs.length);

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

test('zoomed in, the timeline draws each wall as long as it lasts', async () => {
  const { page, errors, context, nw } = await openPage(browser);
  await chooseFile(page, fixture);
  await waitForStatus(page, /^Analyzed in/);
  await page.check('#diffs input[data-diff="ExpertPlus"]');
  await page.click('#tabs button:has-text("Expert+")');
  const walls = (await nw.maps()).ExpertPlus.walls;
  assert.ok(walls.length > 0, 'Expert+ has walls');
  const wall = walls.reduce((a, b) => (b.dur > a.dur ? b : a));
  await nw.seek(wall.t + wall.dur / 2);
  await page.click('#tlIn');
  await page.click('#tlIn');
  assert.notEqual(await page.textContent('#tlSpan'), 'all');
  // The view's start and span, from where clicks at its left edge and middle seek to.
  const box = await page.locator('#timeline').boundingBox();
  await page.mouse.click(box.x, box.y + 120);
  const start = await nw.position();
  await page.mouse.click(box.x + box.width / 2, box.y + 120);
  const span = 2 * ((await nw.position()) - start);
  assert.ok(start > 0 && span < (await nw.duration()) / 2, `zoomed to ${start} + ${span} s`);
  // The top of the map lane, above the notes' marks, at a time of the view.
  const pixel = (t) =>
    page.evaluate(
      ([x]) => {
        const c = document.getElementById('timeline');
        const ratio = c.width / c.clientWidth;
        const d = c.getContext('2d', { willReadFrequently: true }).getImageData(Math.floor(x * ratio), Math.floor(153 * ratio), 1, 1).data;
        return [d[0], d[1], d[2]];
      },
      [((t - start) / span) * box.width],
    );
  const pink = ([r, g]) => r - g;
  const free = (t) => !walls.some((w) => t >= w.t - 0.02 && t <= w.t + w.dur + 0.02);
  const late = wall.t + wall.dur * 0.8;
  const beside = [wall.t + wall.dur + 0.1, wall.t - 0.1, wall.t + wall.dur + 0.3].find(free);
  assert.ok(beside !== undefined, 'a time beside the wall with no wall');
  const inside = await pixel(late);
  const outside = await pixel(beside);
  assert.ok(pink(inside) > pink(outside) + 15, `the wall's end reads pink: ${inside} vs ${outside} beside it`);
  await page.screenshot({ path: join(artifacts, 'timeline_zoomed_walls.png'), clip: box });
  assert.deepEqual(errors, []);
  await context.close();
});
