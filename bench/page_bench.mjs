// The page's costs in headless Chromium, each against a baseline measured in the same run:
// - drop -> maps on screen for a song, against `notewright map` (no -o) on the same file, with
//   where the page's time goes, stage by stage;
// - one remap of all five difficulties on the page's thread (what every slider move costs);
// - the size of the page file.
// usage: node bench/page_bench.mjs [SECONDS=240] [RUNS=3]
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { buildDir, chooseFile, cli, launch, makeFixtureSong, openPage, pagePath, run, tempDir, waitForStatus } from '../tests/page/support.mjs';

const seconds = Number(process.argv[2] ?? 240);
const runs = Number(process.argv[3] ?? 3);
const tmp = tempDir('nw-bench-');
// Songs arrive as compressed files at 44.1 kHz, as users have them; both sides decode the same one.
const wav = makeFixtureSong(join(tmp.dir, 'long.wav'), seconds);
const song = join(tmp.dir, 'Bench - Long Song.mp3');
run('ffmpeg', ['-v', 'error', '-y', '-i', wav, '-ar', '44100', '-c:a', 'libmp3lame', '-b:a', '192k', song]);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const nativeTimes = [];
const pageTimes = [];
const remapTimes = [];
const remapParts = [];
const stageRuns = [];
const shotTimes = [];
const restShotTimes = [];
// The way from the click on the drop zone to the maps on screen, stage by stage, as the marks
// between them (see the page's marks: audio.ts, worker_link.ts, and the worker's times).
const stages = [
  ['file chooser (the test driver hands the file over)', 'clicked', 'chosen'],
  ['file read', 'chosen', 'decode'],
  ['decodeAudioData', 'decode', 'decoded'],
  ['channels copied, resampled in the worker by the core', 'decoded', 'resampled'],
  ['copies for the worker, post', 'resampled', 'analyze-sent'],
  ['to the worker, samples into the module', 'analyze-sent', 'worker-started'],
  ['analysis in the core (wasm)', 'worker-started', 'worker-analysed'],
  ['series out of the module', 'worker-analysed', 'worker-replied'],
  ['reply to the page', 'worker-replied', 'analysis-reply'],
  ['record into the page core, panels, first remap', 'analysis-reply', 'remapped'],
  ['first frame', 'remapped', 'first-frame'],
];
const browser = await launch();
try {
  for (let r = 0; r < runs; r++) {
    let t = performance.now();
    run(cli, ['map', song, '--walls', '0.4']);
    nativeTimes.push(performance.now() - t);

    const { page, context } = await openPage(browser);
    // The page marks its stages on the performance timeline; the bench adds the file input's
    // change, the end of the first remap and the first frame after it.
    await page.evaluate(() => {
      document.addEventListener('change', () => performance.mark('nw:chosen'), { capture: true, once: true });
      const views = window.__nw.app.views;
      const replan = views.replanTicks;
      views.replanTicks = () => {
        replan();
        if (performance.getEntriesByName('nw:remapped').length) return;
        performance.mark('nw:remapped');
        requestAnimationFrame(() => performance.mark('nw:first-frame'));
      };
    });
    const clicked = await page.evaluate(() => performance.now());
    t = performance.now();
    await chooseFile(page, song);
    await waitForStatus(page, /^Analyzed in|^Could not/, 600000);
    await page.waitForFunction(() => document.querySelectorAll('#stats tr').length >= 4);
    await page.waitForFunction(() => performance.getEntriesByName('nw:first-frame').length > 0);
    pageTimes.push(performance.now() - t);
    // The frame's callback is not its pixels: the compositor may still be drawing the panels that
    // came with the maps. A screenshot waits for a frame to be drawn, so its time right after the
    // maps, beside its time on the same page at rest, tells how long the pixels lagged behind.
    let shot = performance.now();
    await page.screenshot();
    shotTimes.push(performance.now() - shot);
    await new Promise((resolve) => setTimeout(resolve, 4000));
    shot = performance.now();
    await page.screenshot();
    restShotTimes.push(performance.now() - shot);
    const marks = await page.evaluate(() =>
      Object.fromEntries(
        performance
          .getEntriesByType('mark')
          .filter((m) => m.name.startsWith('nw:'))
          .map((m) => [m.name.slice(3), m.startTime]),
      ),
    );
    marks.clicked = clicked;
    stageRuns.push(marks);

    const remaps = await page.evaluate(async () => {
      const { state: S, remap, app } = window.__nw;
      S.mapping.diffs = new Set(['Easy', 'Normal', 'Hard', 'Expert', 'ExpertPlus']);
      // Where a remap's time goes: the core's generator, the maps' way out of the module, and
      // each view it refreshes; the tabs and the stats table are the rest.
      let part = {};
      const timed = (obj, name, key) => {
        const f = obj[name];
        obj[name] = (...args) => {
          const t0 = performance.now();
          try {
            return f.apply(obj, args);
          } finally {
            part[key] = (part[key] ?? 0) + performance.now() - t0;
          }
        };
      };
      timed(app.core.core, '_nw_generate', 'wasm');
      timed(app.core, 'generate', 'generate');
      for (const v of ['drawTimeline', 'showMapInViewer', 'renderSectionPanel']) timed(app.views, v, v);
      // A remap at a time, as slider moves come, with the page's own work between them.
      const times = [];
      for (let i = 0; i < 20; i++) {
        part = {};
        const t0 = performance.now();
        remap();
        const total = performance.now() - t0;
        times.push({ total, ...part });
        await new Promise((done) => setTimeout(done, 50));
      }
      return times;
    });
    remapTimes.push(...remaps.slice(5).map((r) => r.total));
    remapParts.push(...remaps.slice(5));
    await context.close();
  }
} finally {
  await browser.close();
  tmp.remove();
}

const n = median(nativeTimes),
  p = median(pageTimes);
console.log(`song: ${seconds} s synthesised, MP3 at 44.1 kHz, ${runs} runs, medians`);
console.log(`notewright map (native):      ${(n / 1000).toFixed(2)} s`);
console.log(`page drop -> maps on screen:  ${(p / 1000).toFixed(2)} s   ratio ${(p / n).toFixed(2)}x (target < 2x)`);
console.log("where the page's time goes (median ms over the runs):");
for (const [label, from, to] of stages) {
  const spans = stageRuns.filter((m) => m[from] !== undefined && m[to] !== undefined).map((m) => m[to] - m[from]);
  console.log(`  ${label.padEnd(54)} ${spans.length ? median(spans).toFixed(0).padStart(6) : '     ?'}`);
}
const fromChange = stageRuns.filter((m) => m.chosen !== undefined && m['first-frame'] !== undefined).map((m) => m['first-frame'] - m.chosen);
if (fromChange.length) {
  const c = median(fromChange);
  console.log(`page file chosen -> first frame of maps: ${(c / 1000).toFixed(2)} s   ratio ${(c / n).toFixed(2)}x`);
}
// The first run is the one a user meets: later ones find the browser's renderer warmed up.
const ms = (xs) => xs.map((x) => x.toFixed(0)).join(', ');
console.log(`page screenshot right after the maps, run by run: ${ms(shotTimes)} ms; on the page at rest: ${ms(restShotTimes)} ms`);
console.log('  (the difference is how long the pixels of the maps lag behind their frame)');
console.log(`page remap, five difficulties: ${median(remapTimes).toFixed(1)} ms (target < 50 ms), fastest ${Math.min(...remapTimes).toFixed(1)} ms`);
const part = (f) => median(remapParts.map(f)).toFixed(1).padStart(6);
console.log('  of which (median ms):');
console.log(`    generator in the core (wasm)                 ${part((r) => r.wasm)}`);
console.log(`    options in, maps out of the module (JSON)    ${part((r) => r.generate - r.wasm)}`);
console.log(`    timeline                                     ${part((r) => r.drawTimeline)}`);
console.log(`    preview setMap                               ${part((r) => r.showMapInViewer)}`);
console.log(`    section panel                                ${part((r) => r.renderSectionPanel)}`);
console.log(
  `    tabs, stats table, the rest                  ${part((r) => r.total - r.generate - r.drawTimeline - r.showMapInViewer - r.renderSectionPanel)}`,
);
console.log(`page file: ${(statSync(pagePath).size / 1024 / 1024).toFixed(2)} MB (target < 3 MB) in ${buildDir}`);
