// Remembered settings in the desktop form: the host keeps them in its config.json, so that they
// survive a new launch although the page's address (its loopback port) changes with each one.
// Two `notewright serve` runs over one data folder stand for two launches; Chromium and
// WebKitGTK, the desktop window's engine, both read them back.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { chooseFile, launch, launchWebKit, makeFixtureSong, openPage, serve, tempDir, waitForStatus } from './support.mjs';

const tmp = tempDir();
const fixture = makeFixtureSong(join(tmp.dir, 'fixture.wav'));
test.after(() => tmp.remove());

const pageSettings = (host) => JSON.parse(readFileSync(join(host.dataDir, 'config.json'), 'utf8')).page;
async function until(check, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      if (check()) return;
    } catch {
      // not written yet
    }
    if (Date.now() > end) throw new Error(`not so after ${timeout} ms: ${check}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
const shownMovement = (page) => page.$$eval('#movement button.on', (b) => b.map((x) => x.dataset.v));

test('the mapper name and the movement come back at the next launch, on another port', async () => {
  const home = tempDir('nw-launches-');
  const browser = await launch();
  try {
    const first = await serve({}, { home: home.dir });
    let { page, context } = await openPage(browser, first.url);
    await chooseFile(page, fixture);
    await waitForStatus(page, /^Analyzed in/);
    await page.fill('#mapper', 'Zoë <b>&');
    await page.locator('#mapper').dispatchEvent('change');
    await page.click('#movement button[data-v="classic"]');
    assert.deepEqual(await shownMovement(page), ['classic']);
    // The page writes each change through at once; it is in the file before the window closes.
    await until(() => pageSettings(first)['nw.movement'] === 'classic');
    await context.close();
    await first.stop();
    assert.deepEqual(pageSettings(first), { 'nw.mapper': 'Zoë <b>&', 'nw.movement': 'classic' });

    const second = await serve({}, { home: home.dir });
    assert.notEqual(new URL(second.url).port, new URL(first.url).port);
    ({ page, context } = await openPage(browser, second.url));
    assert.deepEqual(await shownMovement(page), ['classic'], 'the movement before any song');
    await chooseFile(page, fixture);
    await waitForStatus(page, /^Analyzed in/);
    assert.equal(await page.inputValue('#mapper'), 'Zoë <b>&');
    // Nothing of it went to the page's own storage.
    assert.equal(await page.evaluate(() => localStorage.length), 0);
    await context.close();
    await second.stop();
  } finally {
    await browser.close();
    home.remove();
  }
});

test('in WebKitGTK the movement chosen in one launch is shown in the next', async () => {
  const home = tempDir('nw-launches-');
  const webkit = await launchWebKit();
  try {
    for (const [launchNo, choose] of [
      [1, true],
      [2, false],
    ]) {
      const host = await serve({}, { home: home.dir });
      await webkit.go(host.url);
      const shown = await webkit.run(
        `const [choose, done] = arguments;
         (function wait() {
           if (document.documentElement.dataset.ready !== '1') return setTimeout(wait, 100);
           if (choose) document.querySelector('#movement button[data-v="classic"]').click();
           // the write reaches the host before the page is left
           setTimeout(() => done([...document.querySelectorAll('#movement button.on')].map((b) => b.dataset.v)), choose ? 500 : 0);
         })();`,
        choose,
      );
      assert.deepEqual(shown, ['classic'], `launch ${launchNo}`);
      await host.stop();
      assert.equal(pageSettings(host)['nw.movement'], 'classic');
    }
  } finally {
    await webkit.close();
    home.remove();
  }
});
