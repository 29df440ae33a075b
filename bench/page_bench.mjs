// The page's costs in headless Chromium, each against a baseline measured in the same run:
// - drop -> maps on screen for a song, against `notewright map` (no -o) on the same file;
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
const browser = await launch();
try {
  for (let r = 0; r < runs; r++) {
    let t = performance.now();
    run(cli, ['map', song, '--walls', '0.4']);
    nativeTimes.push(performance.now() - t);

    const { page, context, nw } = await openPage(browser);
    t = performance.now();
    await chooseFile(page, song);
    await waitForStatus(page, /^Analyzed in|^Could not/, 600000);
    await page.waitForFunction(() => document.querySelectorAll('#stats tr').length >= 4);
    pageTimes.push(performance.now() - t);

    const remaps = await nw.run((h) => {
      h.setDifficulties(['Easy', 'Normal', 'Hard', 'Expert', 'ExpertPlus']);
      const times = [];
      for (let i = 0; i < 7; i++) {
        const t0 = performance.now();
        h.remap();
        times.push(performance.now() - t0);
      }
      return times;
    });
    remapTimes.push(...remaps.slice(2));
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
console.log(`page drop -> maps on screen:  ${(p / 1000).toFixed(2)} s   ratio ${(p / n).toFixed(2)}x (target <= 1.5x)`);
console.log(`page remap, five difficulties: ${median(remapTimes).toFixed(1)} ms (target < 50 ms)`);
console.log(`page file: ${(statSync(pagePath).size / 1024 / 1024).toFixed(2)} MB (target < 3 MB) in ${buildDir}`);
