// Drop -> maps on screen in the desktop window's engine against Chromium, in one run on the same
// song: the page served by the host (`notewright serve`), the song dropped onto it, timed in the
// page from the drop until the maps' statistics show. WebKitGTK runs twice: with JavaScriptCore's
// own defaults, and with the settings the desktop program gives its web view (read out of
// notewright-desktop), which is what a user of the desktop window gets.
// usage: node bench/desktop_bench.mjs [SONG] [RUNS=1]   (no song: a synthesised 3.5-minute MP3)
import { readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { buildDir, desktopEngineEnv, launch, launchWebKit, makeFixtureSong, newContext, run, serve, tempDir } from '../tests/page/support.mjs';

const runs = Number(process.argv[3] ?? 1);
const tmp = tempDir('nw-desktop-bench-');
let song = process.argv[2];
if (!song) {
  const wav = makeFixtureSong(join(tmp.dir, 'long.wav'), 210);
  song = join(tmp.dir, 'Bench - Long Song.mp3');
  run('ffmpeg', ['-v', 'error', '-y', '-i', wav, '-ar', '44100', '-c:a', 'libmp3lame', '-b:a', '192k', song]);
}
const b64 = readFileSync(song).toString('base64');
const name = basename(song);

// The same script in both engines: an async WebDriver script whose last argument is the callback.
const dropAndWait = `const [b64, name, done] = arguments;
  const $ = (id) => document.getElementById(id);
  const until = (test, then) => (function poll() { if (test()) then(); else setTimeout(poll, 50); })();
  until(() => document.documentElement.dataset.ready === '1', () => {
    const raw = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([raw], name));
    const t0 = performance.now();
    $('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    until(() => /^Analyzed in|^Could not/.test($('status').textContent) && document.querySelectorAll('#stats tr').length >= 4
        || /^Could not/.test($('status').textContent), () => {
      done({ ms: performance.now() - t0, status: $('status').textContent, ua: navigator.userAgent });
    });
  });`;

async function inChromium(url) {
  const browser = await launch();
  try {
    const context = await newContext(browser, { viewport: { width: 1440, height: 1000 } });
    const page = await context.newPage();
    await page.goto(url);
    return await page.evaluate(([script, args]) => new Promise((done) => new Function(script).apply(null, [...args, done])), [dropAndWait, [b64, name]]);
  } finally {
    await browser.close();
  }
}

async function inWebKit(url, env) {
  const webkit = await launchWebKit({ env });
  try {
    await webkit.go(url);
    return await webkit.run(dropAndWait, b64, name);
  } finally {
    await webkit.close();
  }
}

const desktopEnv = desktopEngineEnv();
const engines = [
  ['Chromium', (url) => inChromium(url)],
  ['WebKitGTK, engine defaults', (url) => inWebKit(url, {})],
  ['WebKitGTK, as the desktop window', (url) => inWebKit(url, desktopEnv)],
];
const times = Object.fromEntries(engines.map(([label]) => [label, []]));
const host = await serve();
try {
  for (let r = 0; r < runs; r++) {
    for (const [label, go] of engines) {
      const result = await go(host.url);
      if (!/^Analyzed in/.test(result.status)) throw new Error(`${label}: ${result.status}`);
      times[label].push(result.ms);
      console.log(`  run ${r + 1} ${label}: ${(result.ms / 1000).toFixed(2)} s (${result.status})`);
    }
  }
} finally {
  await host.stop();
  tmp.remove();
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const base = median(times.Chromium);
const settings =
  Object.entries(desktopEnv)
    .map(([k, v]) => `${k}=${v}`)
    .join(' ') || 'none found';
console.log(`song: ${name}, ${runs} run(s), medians; pages from ${buildDir}`);
console.log(`desktop window's engine settings: ${settings}`);
for (const [label] of engines) {
  const t = median(times[label]);
  const ratio = label === 'Chromium' ? '' : `   ratio ${(t / base).toFixed(2)}x (target <= 1.5x)`;
  console.log(`${`${label}:`.padEnd(34)} ${(t / 1000).toFixed(2).padStart(6)} s${ratio}`);
}
