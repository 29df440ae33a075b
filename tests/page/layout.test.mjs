// The layout as a mapper steers: at common window sizes, with the controls scrolled to their
// last slider and a section's editor scrolled into view, the 3D view and the timeline stay whole
// in the window. Screenshots of each size go to build/artifacts.
import test from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { readFileSync } from 'node:fs';
import { artifacts, browserSuite, chooseFile, launchWebKit, makeFixtureSong, openPage, serve, waitForStatus } from './support.mjs';

const { browser, fixture } = await browserSuite();

// Whole in the window, and at least `min` pixels each way (the views are not squeezed away).
const inView = (page, selector, min = 100) =>
  page.$eval(
    selector,
    (e, m) => {
      const r = e.getBoundingClientRect();
      return r.width >= m && r.height >= m && r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight + 0.5 && r.right <= innerWidth + 0.5;
    },
    min,
  );

for (const [width, height] of [
  [1366, 768],
  [1600, 1000],
  [1920, 1080],
]) {
  test(`${width}×${height}: the preview and the timeline stay in sight while the controls and sections scroll`, async () => {
    const { page, errors } = await openPage(browser, undefined, { viewport: { width, height } });
    await chooseFile(page, fixture);
    await waitForStatus(page, /^Analyzed in/);
    // The last control of the Mapping panel, then the section editor's density slider.
    await page.locator('#lights').scrollIntoViewIfNeeded();
    await page.locator('#lights').check();
    assert.ok(await inView(page, '#preview'), 'the 3D view beside the last mapping control');
    assert.ok(await inView(page, '#timeline'), 'the timeline beside the last mapping control');
    await page.click('#secChips button[data-sec="1"]');
    await page.locator('#secDensity').scrollIntoViewIfNeeded();
    assert.ok(await inView(page, '#secDensity', 10), 'the section density can be reached');
    assert.ok(await inView(page, '#preview'), 'the 3D view beside the section editor');
    assert.ok(await inView(page, '#timeline'), 'the timeline beside the section editor');
    await page.screenshot({ path: join(artifacts, `layout_${width}x${height}.png`) });
    assert.deepEqual(errors, []);
  });
}

// The section editor has room beside the preview: with a section picked, its title, its override
// box and its first four sliders are in the window together with the 3D view and the map strip.
for (const [width, height] of [
  [1366, 768],
  [1500, 950],
]) {
  test(`${width}×${height}: the section editor opens whole beside the preview`, async () => {
    const { page, errors } = await openPage(browser, undefined, { viewport: { width, height } });
    await chooseFile(page, fixture);
    await waitForStatus(page, /^Analyzed in/);
    await page.locator('#secChips').scrollIntoViewIfNeeded();
    await page.click('#secChips button[data-sec="1"]');
    // Scrolled as a mapper scrolls to it: the editor's title at the top of the window.
    await page.$eval('#secTitle', (e) => e.scrollIntoView({ block: 'start' }));
    const sliders = page.locator('#secLayers input[type=range]');
    const parts = [page.locator('#secTitle'), page.locator('#secOverride'), ...[0, 1, 2, 3].map((k) => sliders.nth(k))];
    for (const [k, part] of parts.entries()) {
      const box = await part.boundingBox();
      assert.ok(box && box.y >= -1 && box.y + box.height <= height + 0.5, `part ${k} of the editor in the window: ${JSON.stringify(box)}`);
    }
    assert.ok(await inView(page, '#preview'), 'the 3D view beside the section editor');
    assert.ok(await inView(page, '#mapStrip', 60), 'the map strip beside the section editor');
    await page.screenshot({ path: join(artifacts, `section_editor_${width}x${height}.png`) });
    assert.deepEqual(errors, []);
  });
}

// The desktop window's engine, in its window of 1600×1000 less its own bars: scrolled to the end
// of the controls, the preview and the timeline are whole in the window.
test('in WebKitGTK the preview and the timeline stay in sight at the end of the controls', async () => {
  const song = makeFixtureSong(fixture.replace(/\.wav$/, '-short.wav'), 20);
  const host = await serve();
  const webkit = await launchWebKit();
  try {
    await webkit.go(host.url);
    const r = await webkit.run(
      `const [b64, done] = arguments;
       const raw = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
       const dt = new DataTransfer();
       dt.items.add(new File([raw], 'Band - Song.wav'));
       (function ready() {
         if (document.documentElement.dataset.ready !== '1') return setTimeout(ready, 100);
         document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
         (function wait() {
           if (!/^Analyzed in|^Could not/.test(document.getElementById('status').textContent)) return setTimeout(wait, 200);
           window.scrollTo(0, document.documentElement.scrollHeight);
           setTimeout(() => {
             const box = (id) => { const b = document.getElementById(id).getBoundingClientRect(); return [b.top, b.bottom, b.width, b.height]; };
             done({ tabs: box('tabs'), preview: box('preview'), timeline: box('timeline'), height: innerHeight, scrolled: scrollY });
           }, 500);
         })();
       })();`,
      readFileSync(song).toString('base64'),
    );
    assert.ok(r.scrolled > 300, `the page scrolled: ${r.scrolled}`);
    // The difficulty tabs above the preview too: the fixed column is not pushed up at the end.
    for (const [id, min] of [
      ['tabs', 20],
      ['preview', 100],
      ['timeline', 100],
    ]) {
      const [top, bottom, width, height] = r[id];
      assert.ok(top >= 0 && bottom <= r.height + 0.5 && width > min && height > min, `${id}: ${r[id]} in ${r.height}`);
    }
  } finally {
    await webkit.close();
    await host.stop();
  }
});
