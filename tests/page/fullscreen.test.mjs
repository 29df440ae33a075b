// Full screen keeps the transport: play and pause, the time and a scrub bar on the stage; and the
// timeline tells the time, bar, beat and section under the pointer.
import test from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { artifacts, browserSuite, chooseFile, openPage, waitForStatus } from './support.mjs';

const { browser, fixture } = await browserSuite();

test('the full-screen stage plays, pauses, shows the time and scrubs', async () => {
  const { page, errors, nw } = await openPage(browser);
  await chooseFile(page, fixture);
  await waitForStatus(page, /^Analyzed in/);
  assert.equal(await page.isVisible('#fsBar'), false, 'no second transport outside full screen');
  await page.click('#fsBtn');
  await page.waitForFunction(() => document.fullscreenElement?.classList.contains('stage'), null, { polling: 50 });
  assert.equal(await page.isVisible('#fsBar'), true);

  await page.click('#fsPlay');
  assert.equal(await nw.playing(), true);
  assert.match(await page.textContent('#fsPlay'), /Pause/);
  await nw.until((h) => h.playhead() > 0.5);
  assert.match(await page.textContent('#fsTime'), /^0:0\d\.\d \/ 0:40$/);
  await page.click('#fsPlay');
  assert.equal(await nw.playing(), false);
  assert.match(await page.textContent('#playBtn'), /Play/, 'both play buttons say the same');

  // Scrubbing seeks; the clock follows.
  await page.$eval('#fsScrub', (s) => {
    s.value = '21.5';
    s.dispatchEvent(new Event('input', { bubbles: true }));
  });
  assert.equal(await nw.position(), 21.5);
  await page.waitForFunction(() => document.getElementById('fsTime').textContent.startsWith('0:21.5'), null, { polling: 50 });
  await page.screenshot({ path: join(artifacts, 'fullscreen_transport.png') });
  await page.click('#fsBtn');
  await page.waitForFunction(() => !document.fullscreenElement, null, { polling: 50 });

  // The timeline's hover readout: time to a tenth, bar and beat, section.
  const box = await page.locator('#timeline').boundingBox();
  await page.mouse.move(box.x + box.width * 0.5, box.y + 40);
  assert.match(await page.getAttribute('#timeline', 'title'), /^0:\d\d\.\d · bar \d+\.\d · section \S+ \((calm|mid|high|peak)\)$/);
  assert.deepEqual(errors, []);
});

test('the timeline zooms around the playhead and the pointer, moves along, and maps clicks to the time shown', async () => {
  const { page, errors, nw } = await openPage(browser);
  await chooseFile(page, fixture);
  await waitForStatus(page, /^Analyzed in/);
  assert.equal(await page.textContent('#tlSpan'), 'all');
  await nw.seek(20);
  await page.click('#tlIn');
  await page.click('#tlIn');
  assert.equal(await page.textContent('#tlSpan'), '10 s');
  const box = await page.locator('#timeline').boundingBox();
  await page.screenshot({ path: join(artifacts, 'timeline_zoomed.png'), clip: { ...box, height: box.height + 30 } });
  // The playhead kept its place: the view is 15-25 s, so a click at the left edge seeks to 15 s.
  await page.mouse.click(box.x + 1, box.y + 120);
  assert.ok(Math.abs((await nw.position()) - 15) < 0.1, `seeked to ${await nw.position()}`);
  await page.mouse.move(box.x + box.width / 2, box.y + 120);
  assert.match(await page.getAttribute('#timeline', 'title'), /^0:20\.\d/);
  // Shift and the wheel move along; the view stays inside the song.
  await page.keyboard.down('Shift');
  await page.mouse.wheel(0, box.width * 5);
  await page.keyboard.up('Shift');
  await page.mouse.click(box.x + box.width - 1, box.y + 120);
  const duration = await nw.duration();
  assert.ok(Math.abs((await nw.position()) - duration) < 0.2, `the view ends with the song: ${await nw.position()}`);
  // Ctrl and the wheel zoom out around the pointer, back to the whole song.
  await page.keyboard.down('Control');
  await page.mouse.wheel(0, 2000);
  await page.keyboard.up('Control');
  assert.equal(await page.textContent('#tlSpan'), 'all');
  assert.deepEqual(errors, []);
});
