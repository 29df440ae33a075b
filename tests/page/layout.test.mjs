// The layout as a mapper steers: at common window sizes, with the controls scrolled to their
// last slider and a section's editor scrolled into view, the 3D view and the timeline stay whole
// in the window. Screenshots of each size go to build/artifacts.
import test from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { artifacts, browserSuite, chooseFile, openPage, waitForStatus } from './support.mjs';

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
