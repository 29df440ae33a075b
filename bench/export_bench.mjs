// The page's export in headless Chromium against the command line, measured in the same run:
// - export time: "Build BeatSaver zip" to the finished download (the worker's Ogg Vorbis encoding
//   plus the level package), against `notewright map -o` natively on the same file (decode,
//   analysis, maps, encoding, package) and against FFmpeg's libvorbis encoding alone;
// - responsiveness: the longest gap between animation frames over the whole export (status line
//   and progress bar updating), the longest task on the page's thread during it, and the longest
//   gap while the worker encodes the same song with nothing else changing on the page, against a
//   worker that only spins for as long (what any busy worker costs the page's frames here);
// - the size of the page file.
// usage: node bench/export_bench.mjs [SECONDS=240] [RUNS=3]
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { chooseFile, cli, driver, launch, makeFixtureSong, openPage, pagePath, run, tempDir, waitForStatus } from '../tests/page/support.mjs';

const seconds = Number(process.argv[2] ?? 240);
const runs = Number(process.argv[3] ?? 3);
const tmp = tempDir('nw-export-bench-');
// Songs usually come as 44.1 kHz MP3; both sides encode at that rate.
const wav = makeFixtureSong(join(tmp.dir, 'fixture.wav'), seconds);
const song = join(tmp.dir, 'Bench - Long Song.mp3');
run('ffmpeg', ['-v', 'error', '-y', '-i', wav, '-ar', '44100', '-c:a', 'libmp3lame', '-b:a', '192k', song]);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Frames and long tasks on the page's thread.
function watchFrames(page) {
  return page.evaluate(() => {
    const frames = (window.__frames = []);
    const tick = (t) => {
      frames.push(t);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    const tasks = (window.__tasks = []);
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) tasks.push([e.startTime, e.duration]);
    }).observe({ type: 'longtask' });
  });
}

// The worker's encoding of the page's song alone, as the export asks for it, without progress.
function encodeOnly(page) {
  return driver(page).run(async (h) => {
    const b = h.buffer();
    const left = b.getChannelData(0).slice();
    const right = b.getChannelData(1).slice();
    const from = performance.now();
    await h.worker().call({ kind: 'encode', channels: [left, right], sampleRate: b.sampleRate, pad: 1 }, [left.buffer, right.buffer]);
    return [from, performance.now()];
  });
}

// The longest gap between frames in [from, to), in ms.
function longestGap(frames, from, to) {
  let gap = 0;
  for (let i = 1; i < frames.length; i++) {
    if (frames[i] <= from || frames[i - 1] >= to) continue;
    gap = Math.max(gap, frames[i] - frames[i - 1]);
  }
  return gap;
}

// A worker that only spins for `ms`: what any busy worker costs the page's frames on this machine.
function spinWorker(page, ms) {
  return page.evaluate(
    (ms) =>
      new Promise((resolve) => {
        const w = new Worker(
          URL.createObjectURL(
            new Blob([
              'onmessage = (e) => { const end = performance.now() + e.data; let x = 0; while (performance.now() < end) x += Math.sqrt(x + 1); postMessage(x); };',
            ]),
          ),
        );
        const from = performance.now();
        w.onmessage = () => {
          w.terminate();
          resolve([from, performance.now()]);
        };
        w.postMessage(ms);
      }),
    ms,
  );
}

const native = [];
const encodeAlone = [];
const exportTimes = [];
const exportGaps = [];
const exportTasks = [];
const encodeGaps = [];
const spinGaps = [];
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
    await driver(page).coverReady();
    await watchFrames(page);
    await page.waitForTimeout(1000);

    t = performance.now();
    const from = await page.evaluate(() => performance.now());
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 600000 }), page.click('#exportBtn')]);
    await download.path();
    await page.waitForFunction(() => /^Saved/.test(document.getElementById('status2').textContent));
    exportTimes.push(performance.now() - t);
    const to = await page.evaluate(() => performance.now());
    await page.waitForTimeout(1000);
    const [encodeFrom, encodeTo] = await encodeOnly(page);
    const [spinFrom, spinTo] = await spinWorker(page, encodeTo - encodeFrom);
    const { frames, tasks } = await page.evaluate(() => ({ frames: window.__frames, tasks: window.__tasks }));
    exportGaps.push(longestGap(frames, from, to));
    exportTasks.push(Math.max(0, ...tasks.filter(([start]) => start >= from && start < to).map(([, d]) => d)));
    encodeGaps.push(longestGap(frames, encodeFrom, encodeTo));
    spinGaps.push(longestGap(frames, spinFrom, spinTo));
    await context.close();
  }
} finally {
  await browser.close();
  tmp.remove();
}

const n = median(native),
  e = median(exportTimes),
  a = median(encodeAlone);
console.log(`song: ${seconds} s synthesised, 44.1 kHz MP3, ${runs} runs, medians`);
console.log(`notewright map -o (native, whole job):  ${(n / 1000).toFixed(2)} s`);
console.log(`ffmpeg libvorbis -q 6 (native, alone):  ${(a / 1000).toFixed(2)} s`);
console.log(
  `page export (worker encode + package):  ${(e / 1000).toFixed(2)} s   ratio ${(e / n).toFixed(2)}x against map -o (target <= 2x), ${(e / a).toFixed(2)}x against encoding alone`,
);
console.log(
  `longest frame gap, whole export:        ${median(exportGaps).toFixed(1)} ms (target < 50 ms); longest task on the page's thread ${median(exportTasks).toFixed(1)} ms`,
);
console.log(`longest frame gap, worker encoding:     ${median(encodeGaps).toFixed(1)} ms (the same song, nothing else changing on the page)`);
console.log(`longest frame gap, a worker that spins: ${median(spinGaps).toFixed(1)} ms (as long, this machine's baseline)`);
console.log(`page file: ${(statSync(pagePath).size / 1024 / 1024).toFixed(2)} MB (target < 3 MB)`);
