// What steering costs in headless Chromium: a slider drag (20 input events 16 ms apart) on a long
// song, from the last event to refreshed maps, stats and timeline (the 80 ms wait included); and
// drawTimeline for a 10-minute song at pixel ratio 2. Each beside a baseline of the same run:
// the bare remap and the bare wait.
// usage: node bench/controls_bench.mjs [SECONDS=240]
import { join } from 'node:path';
import { chooseFile, driver, launch, makeFixtureSong, pageUrl, tempDir, waitForStatus } from '../tests/page/support.mjs';

const seconds = Number(process.argv[2] ?? 240);
const tmp = tempDir('nw-bench-');
const browser = await launch();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  for (const [secs, scale] of [
    [seconds, 1],
    [600, 2],
  ]) {
    const song = makeFixtureSong(join(tmp.dir, `song${secs}.wav`), secs);
    const context = await browser.newContext({ viewport: { width: 1440, height: 1000 }, deviceScaleFactor: scale });
    const page = await context.newPage();
    await page.goto(pageUrl);
    await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 120000 });
    await chooseFile(page, song);
    await waitForStatus(page, /^Analyzed in/, 900000);
    const r = await driver(page).run(async (h) => {
      const views = h.views();
      const draws = [];
      for (let i = 0; i < 5; i++) {
        const t0 = performance.now();
        views.drawTimeline();
        draws.push(performance.now() - t0);
      }
      const remaps = [];
      for (let i = 0; i < 5; i++) {
        const t0 = performance.now();
        h.remap();
        remaps.push(performance.now() - t0);
      }
      const drags = [];
      for (let k = 0; k < 3; k++) {
        let done = 0;
        const draw = views.drawTimeline;
        views.drawTimeline = () => {
          draw();
          done = performance.now();
        };
        const e = document.getElementById('walls');
        let last = 0;
        for (let i = 0; i < 20; i++) {
          e.value = String(0.2 + (k * 20 + i) * 0.005);
          e.dispatchEvent(new Event('input'));
          last = performance.now();
          await new Promise((r) => setTimeout(r, 16));
        }
        while (!done) await new Promise((r) => setTimeout(r, 5));
        views.drawTimeline = draw;
        drags.push(done - last);
      }
      const mid = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      return { draw: mid(draws), remap: mid(remaps), drag: mid(drags) };
    });
    console.log(
      `${secs} s song at pixel ratio ${scale}: drawTimeline ${r.draw.toFixed(1)} ms; remap ${r.remap.toFixed(1)} ms; ` +
        `slider drag -> refreshed ${r.drag.toFixed(1)} ms (80 ms wait + remap; target < 150 ms)`,
    );
    await context.close();
  }
} finally {
  await browser.close();
  tmp.remove();
}
void median;
