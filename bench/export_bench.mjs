// The page's export in headless Chromium against the command line, measured in the same run:
// - export time: "Build BeatSaver zip" to the finished download (the worker's Ogg Vorbis encoding
//   plus the level package), against `notewright map -o` natively on the same file (decode,
//   analysis, maps, encoding, package) and against FFmpeg's libvorbis encoding alone;
// - responsiveness: the longest gap between animation frames on the page's thread while the
//   worker encodes, against the longest gap over as long a stretch with the page idle;
// - the size of the page file.
// usage: node bench/export_bench.mjs [SECONDS=240] [RUNS=3]
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { chooseFile, cli, launch, makeFixtureSong, openPage, pagePath, run, tempDir, waitForStatus } from '../tests/page/support.mjs';

const seconds = Number(process.argv[2] ?? 240);
const runs = Number(process.argv[3] ?? 3);
const tmp = tempDir('nw-export-bench-');
// Songs usually come as 44.1 kHz MP3; both sides encode at that rate.
const wav = makeFixtureSong(join(tmp.dir, 'fixture.wav'), seconds);
const song = join(tmp.dir, 'Bench - Long Song.mp3');
run('ffmpeg', ['-v', 'error', '-y', '-i', wav, '-ar', '44100', '-c:a', 'libmp3lame', '-b:a', '192k', song]);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Frames on the page's thread: the longest gap between two animation frames since the last call.
function watchFrames(page) {
  return page.evaluate(() => {
    let last = performance.now();
    window.__gap = 0;
    const tick = (t) => {
      window.__gap = Math.max(window.__gap, t - last);
      last = t;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
}
const takeGap = (page) => page.evaluate(() => {
  const g = window.__gap;
  window.__gap = 0;
  return g;
});

const native = [];
const encodeAlone = [];
const exportTimes = [];
const exportGaps = [];
const idleGaps = [];
const browser = await launch();
try {
  for (let r = 0; r < runs; r++) {
    let t = performance.now();
    run(cli, ['map', song, '--difficulties', 'Normal,Hard,Expert,ExpertPlus', '--walls', '0.4', '-o', join(tmp.dir, 'native.zip')]);
    native.push(performance.now() - t);

    t = performance.now();
    run('ffmpeg', ['-v', 'error', '-y', '-i', song, '-c:a', 'libvorbis', '-q:a', '6', join(tmp.dir, 'alone.ogg')]);
    encodeAlone.push(performance.now() - t);

    const { page, context } = await openPage(browser, undefined, {
      init: () => {
        delete window.showSaveFilePicker;
      },
    });
    await chooseFile(page, song);
    await waitForStatus(page, /^Analyzed in|^Could not/, 600000);
    await page.waitForFunction(() => window.__nw.S.coverBlob !== null);
    await watchFrames(page);
    await page.waitForTimeout(1000);
    await takeGap(page);

    t = performance.now();
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 600000 }), page.click('#exportBtn')]);
    await download.path();
    await page.waitForFunction(() => /^Saved/.test(document.getElementById('status2').textContent));
    const took = performance.now() - t;
    exportTimes.push(took);
    exportGaps.push(await takeGap(page));

    await page.waitForTimeout(Math.min(took, 10000));
    idleGaps.push(await takeGap(page));
    await context.close();
  }
} finally {
  await browser.close();
  tmp.remove();
}

const n = median(native), e = median(exportTimes), a = median(encodeAlone);
console.log(`song: ${seconds} s synthesised, 44.1 kHz MP3, ${runs} runs, medians`);
console.log(`notewright map -o (native, whole job):  ${(n / 1000).toFixed(2)} s`);
console.log(`ffmpeg libvorbis -q 6 (native, alone):  ${(a / 1000).toFixed(2)} s`);
console.log(`page export (worker encode + package):  ${(e / 1000).toFixed(2)} s   ratio ${(e / n).toFixed(2)}x against map -o (target <= 2x), ${(e / a).toFixed(2)}x against encoding alone`);
console.log(`longest frame gap while exporting:      ${median(exportGaps).toFixed(1)} ms (target < 50 ms); idle page ${median(idleGaps).toFixed(1)} ms`);
console.log(`page file: ${(statSync(pagePath).size / 1024 / 1024).toFixed(2)} MB (target < 3 MB)`);
