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
