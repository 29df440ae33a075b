// The page in its desktop form (served by the host, with the desktop flag) in Chromium and in
// WebKitGTK, the engine of the desktop window: log lines and failures reach the host's log, and
// WebKitGTK decodes and maps songs through the page's own path (its GStreamer decoders).
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { chooseFile, launch, launchWebKit, makeFixtureSong, openPage, pageHandleSource, run, serve, tempDir, waitForStatus } from './support.mjs';

const tmp = tempDir();
const fixture = makeFixtureSong(join(tmp.dir, 'fixture.wav'));
test.after(() => tmp.remove());

async function logHas(path, pattern, timeout = 10000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (existsSync(path) && pattern.test(readFileSync(path, 'utf8'))) return true;
    await new Promise((r) => setTimeout(r, 100));
  }
  return false;
}

test('on the desktop form log lines, uncaught errors and failed promises reach notewright.log', async () => {
  const host = await serve();
  const browser = await launch();
  try {
    const { page, context, nw } = await openPage(browser, host.url);
    const log = join(host.dataDir, 'notewright.log');
    assert.ok(await logHas(log, / page started: .*Chrome/), 'start-up line');
    assert.equal(await page.evaluate(() => window.NW_DESKTOP), true);
    assert.equal(await page.evaluate(() => document.getElementById('saveTo').classList.contains('hidden')), false);
    await page.evaluate(() => {
      setTimeout(() => {
        throw new Error('boom from a timer');
      });
      Promise.reject(new Error('nobody waited for this'));
    });
    assert.ok(await logHas(log, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d error: Uncaught Error: boom from a timer @ :\d+$/m), 'error line');
    assert.ok(await logHas(log, /rejection: Error: nobody waited for this/), 'rejection line');

    // An analysis that fails (here its worker goes away under it) is shown, and logged the same way.
    await chooseFile(page, fixture);
    await nw.until((h) => h.worker().busy, undefined, 60000);
    await nw.run((h) => h.worker().dispose());
    assert.match(await waitForStatus(page, /^Could not analyse/), /^Could not analyse that song: the worker was stopped$/);
    assert.ok(await logHas(log, /rejection: Error: the worker was stopped/), 'failed analysis line');
    await context.close();
  } finally {
    await browser.close();
    await host.stop();
  }
});

// Clips of the fixture song in the formats the window's decoders must read.
function clip(ext, codecArgs) {
  const out = join(tmp.dir, `clip.${ext}`);
  run('ffmpeg', ['-v', 'error', '-y', '-i', fixture, '-t', '12', ...codecArgs, out]);
  return readFileSync(out).toString('base64');
}

test('WebKitGTK decodes an Ogg and an MP3 through the page and maps them', async () => {
  const host = await serve();
  const webkit = await launchWebKit();
  try {
    await webkit.go(host.url);
    assert.ok(await logHas(join(host.dataDir, 'notewright.log'), / page started: .*AppleWebKit/, 30000));
    for (const [name, codec] of [
      ['Clip - Ogg.ogg', ['-c:a', 'libvorbis', '-q:a', '2']],
      ['Clip - Mp3.mp3', ['-c:a', 'libmp3lame', '-b:a', '96k']],
    ]) {
      const result = await webkit.run(
        `const [b64, name, done] = arguments;
         const raw = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
         const dt = new DataTransfer();
         dt.items.add(new File([raw], name));
         document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
         const started = Date.now();
         (function wait() {
           const status = document.getElementById('status').textContent;
           if (/^Analyzed in|^Could not/.test(status) || Date.now() - started > 240000) {
             const h = ${pageHandleSource}();
             const buffer = h.buffer(), mono = h.mono(), maps = h.maps(), A = h.analysis();
             done({ status, title: document.getElementById('title').value, rate: buffer && buffer.sampleRate,
                    samples: mono && mono.length, maps: maps ? Object.keys(maps) : [], bpm: A && A.bpm });
           } else setTimeout(wait, 200);
         })();`,
        clip(name.endsWith('.ogg') ? 'ogg' : 'mp3', codec),
        name,
      );
      assert.match(result.status, /^Analyzed in/, `${name}: ${result.status}`);
      assert.equal(result.title, name.slice(7, 10));
      assert.ok(Math.abs(result.samples / 22050 - 12) < 0.1, `${name}: ${result.samples} samples at 22050 Hz`);
      assert.deepEqual(result.maps, ['Normal', 'Hard', 'Expert', 'ExpertPlus']);
      assert.ok(Math.abs(result.bpm - 126) < 1, `${name}: ${result.bpm} BPM`);
    }
  } finally {
    await webkit.close();
    await host.stop();
  }
});
