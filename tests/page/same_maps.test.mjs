// One song, one level: the same WAV or FLAC file gives byte for byte the maps of `notewright map`
// in Chromium and in WebKitGTK (the desktop window's engine). Each platform decodes the file at
// its own rate and the core's resampler, the command line's, brings it to the analysis rate.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  browserSuite,
  chooseFile,
  cli,
  driver,
  launchWebKit,
  makeFixtureSong,
  openPage,
  pageHandleSource,
  run,
  serve,
  tempDir,
  waitForStatus,
} from './support.mjs';

const { browser } = await browserSuite();
const tmp = tempDir();
test.after(() => tmp.remove());

// Two files of the same 20 s song, at rates other than the analysis rate and in the sample
// formats songs come in.
const fixture = makeFixtureSong(join(tmp.dir, 'fixture.wav'));
const songs = [
  { name: 'song.wav', args: ['-ar', '44100', '-c:a', 'pcm_s16le'], rate: 44100 },
  { name: 'song.flac', args: ['-ar', '48000', '-sample_fmt', 's16'], rate: 48000 },
];
for (const s of songs) run('ffmpeg', ['-v', 'error', '-y', '-i', fixture, '-t', '20', ...s.args, join(tmp.dir, s.name)]);

// What the command line makes of the file with the page's starting options.
function commandLineMaps(song) {
  const out = join(tmp.dir, `${song.name}.maps.json`);
  run(cli, ['map', join(tmp.dir, song.name), '--difficulties', 'Normal,Hard,Expert,ExpertPlus', '--quiet', '--json', out]);
  return JSON.parse(readFileSync(out, 'utf8'));
}
const expected = Object.fromEntries(songs.map((s) => [s.name, commandLineMaps(s)]));

function assertSameMaps(pageMaps, nativeMaps, where) {
  // WebDriver hands objects over with their keys sorted: the names are compared as a set.
  assert.deepEqual(Object.keys(pageMaps).sort(), Object.keys(nativeMaps).sort(), where);
  for (const name of Object.keys(nativeMaps)) {
    assert.equal(pageMaps[name].notes.length, nativeMaps[name].notes.length, `${where} ${name} notes`);
    assert.deepEqual(pageMaps[name], nativeMaps[name], `${where} ${name}`);
  }
}

for (const song of songs) {
  test(`${song.name} gives the command line's maps in Chromium`, async () => {
    const { page, errors, context } = await openPage(browser);
    await chooseFile(page, join(tmp.dir, song.name));
    assert.match(await waitForStatus(page, /^Analyzed in|^Could not/), /^Analyzed in/);
    // Decoded at the file's own rate: the platform resampled nothing.
    assert.equal(await driver(page).run((h) => h.buffer().sampleRate), song.rate);
    assertSameMaps(await driver(page).maps(), expected[song.name], 'Chromium');
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test('the WAV and the FLAC give the command line maps in WebKitGTK', async () => {
  const host = await serve();
  const webkit = await launchWebKit();
  try {
    await webkit.go(host.url);
    for (const song of songs) {
      const result = await webkit.run(
        `const [b64, name, done] = arguments;
         const $ = (id) => document.getElementById(id);
         const h = () => ${pageHandleSource}();
         const until = (test, then, limit = 240000) => {
           const started = Date.now();
           (function poll() {
             if (test()) then();
             else if (Date.now() - started > limit) done({ timedOut: true, status: $('status').textContent });
             else setTimeout(poll, 100);
           })();
         };
         until(() => document.documentElement.dataset.ready === '1', () => {
           const before = h().maps();
           const raw = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
           const dt = new DataTransfer();
           dt.items.add(new File([raw], name));
           $('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
           until(() => h().maps() !== before && /^Analyzed in|^Could not/.test($('status').textContent), () =>
             done({ status: $('status').textContent, rate: h().buffer().sampleRate, maps: h().maps() }));
         });`,
        readFileSync(join(tmp.dir, song.name)).toString('base64'),
        song.name,
      );
      assert.ok(!result.timedOut, JSON.stringify(result));
      assert.match(result.status, /^Analyzed in/);
      assert.equal(result.rate, song.rate, song.name);
      assertSameMaps(result.maps, expected[song.name], `WebKitGTK ${song.name}`);
    }
  } finally {
    await webkit.close();
    await host.stop();
  }
});
