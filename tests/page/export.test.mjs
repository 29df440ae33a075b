// Export in a plain browser (real Chromium, the page file opened from disk): the level zip
// through a download or the save-file picker, checked with `notewright check`, unzip and ffprobe,
// and its level files compared byte for byte with what `notewright map -o` writes for the page's
// own samples.
import test from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { artifacts, chooseFile, cli, floatWav, driver, launch, makeFixtureSong, openPage, pageUrl, run, tempDir, waitForStatus } from './support.mjs';

const tmp = tempDir();
const browser = await launch();
const song = join(tmp.dir, 'Notewright - Fixture Song.wav');
copyFileSync(makeFixtureSong(join(tmp.dir, 'fixture.wav')), song);
test.after(async () => {
  await browser.close();
  tmp.remove();
});

const levelFiles = ['Info.dat', 'NormalStandard.dat', 'HardStandard.dat', 'ExpertStandard.dat', 'ExpertPlusStandard.dat'];

// The page with the fixture song analysed. `init` runs before the page's own script.
async function songPage(init) {
  const { page, errors, context } = await openPage(browser, undefined, { init });
  await chooseFile(page, song);
  assert.match(await waitForStatus(page, /^Analyzed in|^Could not/), /^Analyzed in/);
  await driver(page).coverReady();
  return { page, errors, context };
}

// Status line texts, the progress fill and the export button's state as they change.
function recordExport(page) {
  return page.evaluate(() => {
    const seen = (window.__seen = []);
    const button = document.getElementById('exportBtn');
    const status = document.getElementById('status2');
    new MutationObserver(() => seen.push({ text: status.textContent, disabled: button.disabled })).observe(status, {
      childList: true,
      characterData: true,
      subtree: true,
    });
  });
}

async function exportByDownload(page, dir) {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 300000 }), page.click('#exportBtn')]);
  const path = join(dir, download.suggestedFilename());
  await download.saveAs(path);
  await page.waitForFunction(() => !document.getElementById('exportBtn').disabled);
  return { name: download.suggestedFilename(), path };
}

function members(zip) {
  return run('unzip', ['-Z1', zip]).trim().split('\n');
}

function member(zip, name) {
  return Buffer.from(run('unzip', ['-p', zip, name], { encoding: 'buffer' }));
}

// The command line on a float WAV of the page's own analysis samples, with the page's options.
async function commandLineZip(page, name, extra = []) {
  const wav = join(tmp.dir, 'page-samples.wav');
  const { mono, right } = await driver(page).samples();
  writeFileSync(wav, floatWav(mono, right));
  const out = join(tmp.dir, name);
  run(cli, [
    'map',
    wav,
    '--difficulties',
    'Normal,Hard,Expert,ExpertPlus',
    '--walls',
    '0.4',
    '--title',
    'Fixture Song',
    '--artist',
    'Notewright',
    '-o',
    out,
    ...extra,
  ]);
  return out;
}

// The same fields with the same values; the scores in the slots may differ in their last bits
// between the two builds' maths libraries.
function sameValues(page, cli, path, out) {
  if (typeof cli === 'number' && typeof page === 'number') {
    if (!(Math.abs(page - cli) <= 1e-9 * Math.max(1, Math.abs(cli)))) out.push(`${path}: page ${page}, command line ${cli}`);
  } else if (cli && typeof cli === 'object' && page && typeof page === 'object') {
    const keys = Object.keys(cli);
    if (Object.keys(page).join() !== keys.join()) out.push(`${path}: page has ${Object.keys(page)}, command line ${keys}`);
    else for (const k of keys) sameValues(page[k], cli[k], `${path}.${k}`, out);
  } else if (page !== cli) out.push(`${path}: page ${JSON.stringify(page)}, command line ${JSON.stringify(cli)}`);
}

function probe(path) {
  const out = JSON.parse(
    run('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_name,channels,sample_rate:format=format_name,duration', '-of', 'json', path]),
  );
  return { ...out.streams[0], ...out.format };
}

test("without a save-file picker the level downloads under the proposed name, a valid level equal to the command line's", async () => {
  const { page, errors, context } = await songPage(() => {
    delete window.showSaveFilePicker;
  });
  const requests = [];
  page.on('request', (r) => {
    if (!/^(data|blob|file):/.test(r.url())) requests.push(r.url());
  });
  await recordExport(page);
  const { name, path } = await exportByDownload(page, tmp.dir);
  assert.equal(name, 'Notewright - Fixture Song (Notewright).zip');

  // The status line while it works and when it is done.
  const seen = await page.evaluate(() => window.__seen);
  const texts = [...new Set(seen.map((s) => s.text))];
  assert.deepEqual(texts.slice(0, 3), ['Encoding audio to Ogg Vorbis…', 'Encoding audio…', 'Saving…']);
  assert.ok(
    seen.slice(0, -1).every((s) => s.disabled),
    'the button is disabled while it works',
  );
  const bytes = statSync(path).size;
  const status = await page.textContent('#status2');
  const m = /^Saved Notewright - Fixture Song \(Notewright\)\.zip — (\d+\.\d) MB · (\d+\.\d\d) s lead-in added so the grid lands on whole beats$/.exec(status);
  assert.ok(m, status);
  assert.equal(m[1], (bytes / 1048576).toFixed(1));
  assert.equal(await page.$('#status2 a'), null, 'no "Show in folder" outside the desktop');
  assert.equal(await page.isHidden('#prog2'), true);

  // A valid level: the archive, the flow checks, the song.
  run('unzip', ['-tq', path]);
  assert.deepEqual(members(path), [...levelFiles, 'song.egg', 'cover.jpg']);
  const check = run(cli, ['check', path]);
  const rows = check.split('\n').filter((l) => /^Standard (Normal|Hard|Expert|Expert\+) /.test(l));
  assert.equal(rows.length, 4, check);
  for (const row of rows) assert.match(row, / clean$/, row);
  const pad = Number(m[2]);
  const { duration, rate, channels, cover } = await driver(page).run(async (h) => {
    const b = h.buffer();
    return {
      duration: b.duration,
      rate: b.sampleRate,
      channels: b.numberOfChannels,
      cover: Array.from(new Uint8Array(await h.cover().arrayBuffer())),
    };
  });
  const egg = join(tmp.dir, 'song.ogg');
  writeFileSync(egg, member(path, 'song.egg'));
  const p = probe(egg);
  assert.equal(p.format_name, 'ogg');
  assert.equal(p.codec_name, 'vorbis');
  assert.equal(p.channels, 2, `the page sends two channels (the song has ${channels})`);
  assert.equal(Number(p.sample_rate), rate);
  assert.ok(Math.abs(Number(p.duration) - (duration + pad)) < 0.01, `${p.duration} s against ${duration} + ${pad} s`);
  assert.deepEqual([...member(path, 'cover.jpg')], cover);

  // The level files are those of the command line, byte for byte.
  const nativeJson = join(tmp.dir, 'native.json');
  const native = await commandLineZip(page, 'native.zip', ['--json', nativeJson]);
  assert.deepEqual(members(native), [...levelFiles, 'song.egg', 'cover.jpg']);
  for (const file of levelFiles) assert.ok(member(path, file).equals(member(native, file)), `${file} differs from the command line's`);

  // The maps on the page are the command line's down to each note's Beat slot, which reaches the
  // page out of the module's memory rather than as text.
  const shown = await driver(page).run((h) => h.maps());
  const written = JSON.parse(readFileSync(nativeJson, 'utf8'));
  assert.deepEqual(Object.keys(shown), Object.keys(written));
  for (const [name, map] of Object.entries(written)) {
    const diffs = [];
    sameValues(shown[name].notes, map.notes, `${name}.notes`, diffs);
    sameValues(shown[name].walls, map.walls, `${name}.walls`, diffs);
    sameValues(shown[name].events, map.events, `${name}.events`, diffs);
    assert.deepEqual(diffs.slice(0, 10), [], `${diffs.length} values differ`);
  }
  const notes = Object.values(written).flatMap((m) => m.notes);
  assert.ok(notes.some((n) => n.slot?.sweep) && notes.some((n) => n.slot?.double), 'sweeps and doubles are compared too');

  assert.deepEqual(requests, [], 'a plain browser asks nothing of any host');
  assert.deepEqual(errors, []);
  await page.screenshot({ path: join(artifacts, 'page_exported.png'), fullPage: true });

  // "No Arrows" with the punch style showing: the Standard set is made again in the flow style
  // (arrows), the NoArrows set holds the current maps (dots); both equal the command line's.
  await page.check('#expPunch');
  // The style buttons land with the mapping controls; the debug handle switches the style meanwhile.
  const current = await driver(page).run((h) => {
    h.setStyle('punch');
    h.remap();
    return Object.fromEntries(Object.entries(h.maps()).map(([k, v]) => [k, v.notes.map((n) => `${n.col},${n.row},${n.hand}`).sort()]));
  });
  const punch = await exportByDownload(page, tmp.dir);
  const sets = [...levelFiles, ...levelFiles.slice(1).map((f) => f.replace('Standard', 'NoArrows'))];
  assert.deepEqual(members(punch.path), [...sets, 'song.egg', 'cover.jpg']);
  const nativePunch = await commandLineZip(page, 'native-punch.zip', ['--punch']);
  for (const file of sets) assert.ok(member(punch.path, file).equals(member(nativePunch, file)), `${file} differs from the command line's`);
  for (const name of ['Normal', 'Hard', 'Expert', 'ExpertPlus']) {
    // Bombs (type 3) sit among the notes of the file.
    const dots = JSON.parse(member(punch.path, `${name}NoArrows.dat`))._notes.filter((n) => n._type !== 3);
    const arrows = JSON.parse(member(punch.path, `${name}Standard.dat`))._notes;
    assert.deepEqual(dots.map((n) => `${n._lineIndex},${n._lineLayer},${n._type}`).sort(), current[name], `${name}: NoArrows holds the current maps`);
    assert.ok(
      dots.every((n) => n._cutDirection === 8),
      `${name}: NoArrows notes are dots`,
    );
    assert.ok(
      arrows.some((n) => n._cutDirection !== 8),
      `${name}: Standard notes are arrows`,
    );
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('the save-file picker: the proposed name, cancel, a picked file, a failing picker and a failing write', async () => {
  // The real picker of headless Chromium always reports the user's cancel. A spy keeps what it
  // was asked and, when a test says so, answers in its place: a file of the page's private file
  // system (a real handle that writes), a file whose folder is gone before the write, or a refusal.
  const { page, errors, context } = await songPage(() => {
    const real = window.showSaveFilePicker;
    window.__picker = { asked: [], settled: 0, answer: 'real' };
    window.showSaveFilePicker = async function (options) {
      const p = window.__picker;
      p.asked.push(options);
      if (p.answer === 'real') {
        try {
          return await real.call(this, options);
        } finally {
          p.settled++;
        }
      }
      if (p.answer === 'refuse') throw new DOMException('Not allowed here', 'SecurityError');
      const root = await navigator.storage.getDirectory();
      if (p.answer === 'file') return root.getFileHandle(options.suggestedName, { create: true });
      // A file whose folder is removed before the write: the write fails.
      const dir = await root.getDirectoryHandle('gone', { create: true });
      const handle = await dir.getFileHandle(options.suggestedName, { create: true });
      await root.removeEntry('gone', { recursive: true });
      return handle;
    };
  });
  const picker = () => page.evaluate(() => window.__picker);
  const answer = (a) => page.evaluate((x) => (window.__picker.answer = x), a);

  // The proposed names (cancelled each time: nothing is encoded, nothing changes).
  const cases = [
    ['Fixture Song', 'Notewright', '', 'Notewright - Fixture Song (Notewright).zip'],
    ['Song', '', '', 'Song (Notewright).zip'],
    ['Song', 'A/B', '', 'A_B - Song (Notewright).zip'],
    ['  Song  ', '  Band ', '  Me  ', 'Band - Song (Me).zip'],
    ['', '', 'Me', 'map (Me).zip'],
    ['What? "Live" <1>', 'AC\\DC: x*y|z', 'Zed', 'AC_DC_ x_y_z - What_ _Live_ _1_ (Zed).zip'],
  ];
  for (const [title, artist, mapper, expected] of cases) {
    await page.fill('#title', title);
    await page.fill('#artist', artist);
    await page.fill('#mapper', mapper);
    const before = (await picker()).asked.length;
    await page.click('#exportBtn');
    await page.waitForFunction((n) => window.__picker.asked.length > n, before);
    const asked = (await picker()).asked.at(-1);
    assert.equal(asked.suggestedName, expected, `${title} / ${artist} / ${mapper}`);
    assert.deepEqual(asked.types, [{ description: 'Beat Saber map', accept: { 'application/zip': ['.zip'] } }]);
    assert.equal(await driver(page).lastName(), expected);
  }
  // Every cancel has come back to the page, and the page has had its turn after the last.
  await page.waitForFunction((n) => window.__picker.settled === n, cases.length);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  assert.equal(await page.textContent('#status2'), '', 'a cancel shows nothing');
  assert.equal(await page.isHidden('#prog2'), true);
  assert.equal(await page.isEnabled('#exportBtn'), true);

  // A picked file gets the whole zip, and the status names it.
  await page.fill('#title', 'Fixture Song');
  await page.fill('#artist', 'Notewright');
  await page.fill('#mapper', 'Me');
  await answer('file');
  await page.click('#exportBtn');
  await page.waitForFunction(() => /^Saved|^Export failed/.test(document.getElementById('status2').textContent), null, { timeout: 300000 });
  const written = await page.evaluate(async () => {
    const dir = await navigator.storage.getDirectory();
    const file = await (await dir.getFileHandle('Notewright - Fixture Song (Me).zip')).getFile();
    const bytes = new Uint8Array(await file.arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  });
  const zip = join(tmp.dir, 'picked.zip');
  writeFileSync(zip, Buffer.from(written, 'base64'));
  run('unzip', ['-tq', zip]);
  assert.deepEqual(members(zip), [...levelFiles, 'song.egg', 'cover.jpg']);
  assert.match(JSON.parse(member(zip, 'Info.dat'))._levelAuthorName, /^Me$/);
  assert.match(
    await page.textContent('#status2'),
    new RegExp(`^Saved Notewright - Fixture Song \\(Me\\)\\.zip — ${(statSync(zip).size / 1048576).toFixed(1).replace('.', '\\.')} MB · `),
  );

  // A picker failing for another reason than a cancel: the zip downloads instead.
  await answer('refuse');
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 300000 }), page.click('#exportBtn')]);
  assert.equal(download.suggestedFilename(), 'Notewright - Fixture Song (Me).zip');
  await page.waitForFunction(() => /^Saved/.test(document.getElementById('status2').textContent));

  // A write that fails: the reason, and the button is usable again.
  await answer('gone');
  await page.click('#exportBtn');
  await page.waitForFunction(() => /^Export failed: /.test(document.getElementById('status2').textContent), null, { timeout: 300000 });
  assert.equal(await page.textContent('#status2'), 'Export failed: A requested file or directory could not be found at the time an operation was processed.');
  assert.equal(await page.isEnabled('#exportBtn'), true);
  assert.equal(await page.isHidden('#prog2'), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the worker encodes one, two or three channels with progress, and refuses bad requests without dying', async () => {
  const { page, errors, context } = await openPage(browser);
  const results = await driver(page).run(async (h) => {
    const worker = h.worker();
    const tone = (n, step) => Float32Array.from({ length: n }, (_, i) => 0.3 * Math.sin(i * step));
    const encode = async (channels, sampleRate, pad) => {
      const progress = [];
      try {
        const r = await worker.call(
          { kind: 'encode', channels, sampleRate, pad },
          channels.map((c) => c.buffer),
          (stage, p) => progress.push([stage, p]),
        );
        let s = '';
        for (let i = 0; i < r.bytes.length; i += 0x8000) s += String.fromCharCode(...r.bytes.subarray(i, i + 0x8000));
        return { kind: r.kind, ogg: btoa(s), progress };
      } catch (e) {
        return { error: e.message, progress };
      }
    };
    return {
      mono: await encode([tone(88200, 0.05)], 44100, 0),
      three: await encode([tone(144000, 0.05), tone(144000, 0.07), tone(144000, 0.09)], 48000, 1.5),
      long: await encode([tone(600000, 0.05), tone(600000, 0.06)], 44100, 0.25),
      badRate: await encode([tone(100, 0.1), tone(100, 0.1)], 0, 0),
      badLength: await encode([tone(100, 0.1), tone(50, 0.1)], 44100, 0),
      badPad: await encode([tone(100, 0.1), tone(100, 0.1)], 44100, -1),
      after: await encode([tone(22050, 0.1), tone(22050, 0.1)], 22050, 0),
    };
  });
  const probed = (r) => {
    assert.equal(r.kind, 'ogg', JSON.stringify(r).slice(0, 200));
    const path = join(tmp.dir, 'worker.ogg');
    writeFileSync(path, Buffer.from(r.ogg, 'base64'));
    const p = probe(path);
    // Vorbis keeps the exact sample count; ffprobe prints six decimals.
    return { codec: p.codec_name, channels: p.channels, rate: Number(p.sample_rate), duration: Math.round(Number(p.duration) * 1e4) / 1e4 };
  };
  const seconds = (x) => Math.round(x * 1e4) / 1e4;
  assert.deepEqual(probed(results.mono), { codec: 'vorbis', channels: 1, rate: 44100, duration: 2 });
  assert.deepEqual(probed(results.three), { codec: 'vorbis', channels: 2, rate: 48000, duration: 4.5 });
  assert.deepEqual(probed(results.long), { codec: 'vorbis', channels: 2, rate: 44100, duration: seconds(600000 / 44100 + 0.25) });
  // Progress after the first song chunk and every sixteenth, none for the silence or the end.
  assert.deepEqual(results.long.progress, [
    ['Encoding audio', 0],
    ['Encoding audio', (16 * 32768) / 600000],
  ]);
  assert.deepEqual(results.badRate, { error: 'Invalid sample rate 0', progress: [] });
  assert.deepEqual(results.badLength, { error: 'The audio channels differ in length', progress: [] });
  assert.match(results.badPad.error, /^Invalid lead-in -1/);
  assert.equal(probed(results.after).channels, 2, 'the worker goes on after a refused request');
  assert.deepEqual(errors, []);
  await context.close();
});

test("the upload button opens BeatSaver's upload page in a new tab without access to the page", async () => {
  const { page, context } = await openPage(browser);
  // This machine has no way out; the test answers for BeatSaver.
  await context.route('https://beatsaver.com/**', (route) => route.fulfill({ contentType: 'text/html', body: '<title>Upload</title>' }));
  await page.evaluate(() => document.getElementById('expPanel').classList.remove('hidden'));
  const [tab] = await Promise.all([context.waitForEvent('page'), page.click('#bsBtn')]);
  await tab.waitForLoadState('domcontentloaded');
  assert.equal(tab.url(), 'https://beatsaver.com/upload');
  assert.equal(await tab.evaluate(() => window.opener), null);
  assert.equal(page.url(), pageUrl, 'the page itself stays');
  await context.close();
});
