// The WebAssembly build of the core must give the same Analysis record as the native build
// for the same samples. Both read the fixture song from one 16-bit WAV file: the native
// command through FFmpeg, this script by parsing the PCM itself (s16 / 32768 is exact in both).
//
// usage: node agreement.mjs --cli build/notewright --maker build/make_fixture_song --wasm build/wasm/notewright_core.js
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import test from 'node:test';
import assert from 'node:assert/strict';

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

function readWav16(path) {
  const buf = readFileSync(path);
  assert.equal(buf.toString('ascii', 0, 4), 'RIFF');
  let off = 12;
  let channels = 0;
  while (off + 8 <= buf.length) {
    const id = buf.toString('ascii', off, off + 4);
    const size = buf.readUInt32LE(off + 4);
    if (id === 'fmt ') channels = buf.readUInt16LE(off + 10);
    if (id === 'data') {
      const n = size / (2 * channels);
      const left = new Float32Array(n), right = new Float32Array(n);
      for (let i = 0; i < n; i++) {
        left[i] = buf.readInt16LE(off + 8 + (i * channels) * 2) / 32768;
        right[i] = buf.readInt16LE(off + 8 + (i * channels + channels - 1) * 2) / 32768;
      }
      return { left, right };
    }
    off += 8 + size + (size & 1);
  }
  throw new Error('no data chunk');
}

// Walks both records; numbers agree within 1e-6 relative (a tiny absolute floor covers values
// that are zero on one side and denormal-small on the other).
function compare(a, b, path, out) {
  if (typeof a === 'number' && typeof b === 'number') {
    const tol = 1e-6 * Math.max(Math.abs(a), Math.abs(b)) + 1e-9;
    if (!(Math.abs(a - b) <= tol)) out.push(`${path}: native ${a} vs wasm ${b}`);
    return;
  }
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) {
      out.push(`${path}: length ${a?.length} vs ${b?.length}`);
      return;
    }
    for (let i = 0; i < a.length; i++) compare(a[i], b[i], `${path}[${i}]`, out);
    return;
  }
  if (a && b && typeof a === 'object' && typeof b === 'object') {
    assert.deepEqual(Object.keys(a), Object.keys(b), `keys of ${path}`);
    for (const k of Object.keys(a)) compare(a[k], b[k], `${path}.${k}`, out);
    return;
  }
  if (a !== b) out.push(`${path}: native ${JSON.stringify(a)} vs wasm ${JSON.stringify(b)}`);
}

test('wasm analysis of the fixture song equals the native analysis', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'nw-wasm-'));
  try {
    const wav = join(dir, 'fixture.wav');
    const json = join(dir, 'native.json');
    execFileSync(resolve(args.maker), [wav]);
    execFileSync(resolve(args.cli), ['analyze', wav, '--json', json, '--quiet']);
    const native = JSON.parse(readFileSync(json, 'utf8'));

    const require = createRequire(import.meta.url);
    const createNotewrightCore = require(resolve(args.wasm));
    const core = await createNotewrightCore();
    const stages = [];
    core.onProgress = (stage, p) => stages.push([stage, p]);

    const { left, right } = readWav16(wav);
    const n = left.length;
    const pl = core._malloc(n * 4), pr = core._malloc(n * 4);
    core.HEAPF32.set(left, pl / 4);
    core.HEAPF32.set(right, pr / 4);
    const out = core._nw_analyze(pl, pr, n, 0, 0);
    core._free(pl);
    core._free(pr);
    assert.notEqual(out, 0, core.UTF8ToString(core._nw_last_error()));
    // The record's JSON part, with the series read out of memory as the worker reads them.
    const head = JSON.parse(core.UTF8ToString(out));
    const series = (which) => {
      const ptr = core._nw_analyzed_series(which);
      return Array.from(core.HEAPF32.subarray(ptr >> 2, (ptr >> 2) + core._nw_analyzed_series_length(which)));
    };
    const envNames = ['full', 'kick', 'snare', 'hat', 'melody', 'vocals', 'bass', 'hit'];
    assert.equal(core._nw_series_count(), envNames.length + 3);
    const { duration, nFrames, ...rest } = head;
    const wasm = {
      duration,
      nFrames,
      envs: Object.fromEntries(envNames.map((k, i) => [k, series(i)])),
      loud: series(8),
      pitch: series(9),
      timbre: series(10),
      ...rest,
    };
    core._nw_analyzed_release();

    // The page's side: the record goes back in, series by name, and maps come out for every
    // option the page sends; a key the core does not know is refused by name, not ignored.
    const text = (t) => {
      const n = core.lengthBytesUTF8(t) + 1;
      const p = core._malloc(n);
      core.stringToUTF8(t, p, n);
      return p;
    };
    assert.notEqual(core._nw_set_analysis(text(JSON.stringify(head))), 0, core.UTF8ToString(core._nw_last_error()));
    [...envNames.map((k) => wasm.envs[k]), wasm.loud, wasm.pitch, wasm.timbre].forEach((data, which) => {
      const ptr = core._nw_series_buffer(which, data.length);
      core.HEAPF32.set(data, ptr >> 2);
    });
    const options = {
      style: 'flow', movement: 'natural', seed: 3, variety: 0.5, walls: 0.4, density: 1.2, squats: true, lights: true,
      autoLead: true, patternMemory: true, layers: { kick: 1.5, snare: 1, hat: 0.5, melody: 1, vocals: 1, bass: 1 },
    };
    const generate = (opts) => core._nw_generate(text('["Expert"]'), text(JSON.stringify(opts)), text(JSON.stringify(head.sections)));
    const made = generate(options);
    assert.notEqual(made, 0, core.UTF8ToString(core._nw_last_error()));
    const generated = JSON.parse(core.UTF8ToString(made));
    // The notes and events are rows in the module's memory; the text says where they lie.
    const { notes, events } = generated.maps.Expert;
    assert.ok(notes.count > 0 && events.count > 0);
    assert.equal(core._nw_generated_row_count(0), notes.from + notes.count);
    assert.equal(core._nw_generated_row_count(1), events.from + events.count);
    const columns = JSON.parse(core.UTF8ToString(core._nw_constants())).rowColumns;
    const note = new Float64Array(core.HEAPU8.buffer, core._nw_generated_rows(0), columns.notes.length);
    const slotRow = note[columns.notes.indexOf('slot')];
    const slot = new Float64Array(core.HEAPU8.buffer, core._nw_generated_rows(2) + slotRow * columns.slots.length * 8, columns.slots.length);
    assert.equal(slot[columns.slots.indexOf('t')], note[columns.notes.indexOf('t')], "a note's slot lies at its time");
    assert.equal(generated.focus.length, generated.sections.length);
    assert.deepEqual(Object.keys(generated.focus[0]).sort(), ['bass', 'hat', 'kick', 'melody', 'snare', 'vocals']);
    assert.equal(generate({ ...options, densty: 1 }), 0);
    assert.equal(core.UTF8ToString(core._nw_last_error()), 'options: unknown key "densty"');

    assert.equal(wasm.nFrames, native.nFrames);
    const diffs = [];
    compare(native, wasm, 'A', diffs);
    assert.deepEqual(diffs.slice(0, 20), [], `${diffs.length} values differ`);

    // Progress arrives in stage order and ends with "Done" at 1.
    const order = ['Spectrum', 'Separating drums / melody', 'Onsets', 'Tempo', 'Downbeats', 'Song structure', 'Done'];
    const seen = [...new Set(stages.map((s) => s[0]))];
    assert.deepEqual(seen, order);
    assert.deepEqual(stages.at(-1), ['Done', 1]);
    for (let i = 1; i < stages.length; i++) assert.ok(stages[i][1] >= stages[i - 1][1]);

    // A failure is reported as text, and the module stays usable.
    const tiny = core._malloc(1000 * 4);
    assert.equal(core._nw_analyze(tiny, 0, 1000, 0, 0), 0);
    assert.match(core.UTF8ToString(core._nw_last_error()), /too short/);
    core._free(tiny);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// The page reads these names from the core, through the same functions the command line calls.
test('the page\'s names come from the core: difficulty labels, names from file names, zip names', async () => {
  const require = createRequire(import.meta.url);
  const core = await require(resolve(args.wasm))();
  const call = (fn, ...texts) => {
    const ptrs = texts.map((t) => {
      const n = core.lengthBytesUTF8(t) + 1;
      const p = core._malloc(n);
      core.stringToUTF8(t, p, n);
      return p;
    });
    const out = core.UTF8ToString(fn(...ptrs));
    ptrs.forEach((p) => core._free(p));
    return out;
  };
  // The rates the page renders songs at and draws frames at come from the core too.
  const constants = JSON.parse(core.UTF8ToString(core._nw_constants()));
  assert.equal(constants.sampleRate, 22050);
  assert.equal(constants.frameRate, 22050 / 256);
  for (const [name, label] of [['ExpertPlus', 'Expert+'], ['NoArrows ExpertPlus', 'NoArrows Expert+'], ['Expert', 'Expert'],
    ['NoArrowsExpertPlus', 'NoArrowsExpertPlus']]) {
    assert.equal(call(core._nw_difficulty_label, name), label, name);
  }
  for (const [file, artist, title] of [
    ['Artist - Title - Remix.mp3', 'Artist', 'Title - Remix'],
    ['my_song.ogg', '', 'my song'],
    ['AC-DC - Thunder.flac', 'AC-DC', 'Thunder'],
    ['Artist \u2014 Title.wav', 'Artist', 'Title'],
    ['Artist_-_Title.wav', 'Artist', 'Title'],
    ['no extension', '', 'no extension'],
  ]) {
    assert.deepEqual(JSON.parse(call(core._nw_names_from_file_name, file)), { title, artist }, file);
  }
  for (const [title, artist, mapper, zip] of [
    [' Song ', ' Band ', '', 'Band - Song (Notewright).zip'],
    ['', '', 'Me', 'map (Me).zip'],
    ['A/B: "C"?', 'D<E>|F', 'G*H\\I', 'D_E__F - A_B_ _C__ (G_H_I).zip'],
  ]) {
    assert.equal(call(core._nw_zip_name, title, artist, mapper), zip, title);
  }
  // The page spells the layers and section levels as literal types: they must be the core's.
  assert.deepEqual(constants.layers, ['kick', 'snare', 'hat', 'bass', 'vocals', 'melody']);
  assert.deepEqual(constants.sectionLevels, ['calm', 'mid', 'high', 'peak']);
  // The saved line, worded as the command line's level_output test expects it.
  const mb = 1048576;
  for (const [opening, bytes, pad, text] of [
    ['Saved', 4404019, 0.01, 'Saved a.zip \u2014 4.2 MB'],
    ['Installed in Beat Saber:', 3.04 * mb, 1.75, 'Installed in Beat Saber: a.zip \u2014 3.0 MB \u00b7 1.75 s lead-in added so the grid lands on whole beats'],
    ['Saved', 15 * mb + 1, 0, 'Saved a.zip \u2014 15.0 MB \u26a0 over BeatSaver\u2019s 15 MB limit'],
  ]) {
    const p = [opening, 'a.zip'].map((t) => {
      const n = core.lengthBytesUTF8(t) + 1;
      const ptr = core._malloc(n);
      core.stringToUTF8(t, ptr, n);
      return ptr;
    });
    assert.equal(core.UTF8ToString(core._nw_saved_text(p[0], p[1], bytes, pad)), text);
    p.forEach((ptr) => core._free(ptr));
  }
  // Loudness of a song without an analysis: a tenth of the amplitude is 20 dB down.
  const rate = 44100;
  const x = new Float32Array(2 * rate);
  for (let i = 0; i < x.length; i++) x[i] = (i < rate ? 0.5 : 0.05) * Math.sin(0.05 * i);
  const px = core._malloc(x.length * 4);
  core.HEAPF32.set(x, px >> 2);
  const out = core._nw_loudness(px, x.length, rate);
  const loud = core.HEAPF32.slice(out >> 2, (out >> 2) + core._nw_loudness_length());
  core._free(px);
  assert.equal(loud.length, Math.floor((2 * rate) / (rate / constants.frameRate)));
  assert.ok(Math.abs(loud[Math.floor(0.5 * constants.frameRate)]) < 0.2);
  assert.ok(Math.abs(loud[Math.floor(1.5 * constants.frameRate)] + 20) < 0.2);
});

// A song's title and artist come from its tags through one reader: the command line's level
// names them as the page's core reads them from the same file's bytes.
test('the page reads a song\'s tags as the command line does', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'nw-wasm-tags-'));
  try {
    const require = createRequire(import.meta.url);
    const core = await require(resolve(args.wasm))();
    const wav = join(dir, 'fixture.wav');
    execFileSync(resolve(args.maker), [wav, '12']);
    const songs = [
      // ID3v2.3 writes text that is not ASCII as UTF-16, ID3v2.4 as UTF-8.
      ['utf16.mp3', ['-c:a', 'libmp3lame', '-id3v2_version', '3'], 'Caf\u00e9 \u266b', 'Bj\u00f6rk'],
      ['utf8.mp3', ['-c:a', 'libmp3lame', '-id3v2_version', '4'], 'Na\u00efve', 'S\u00f8ren'],
      ['comments.ogg', ['-c:a', 'libvorbis'], 'Tune', 'Band \u00e9'],
      ['atoms.m4a', ['-c:a', 'aac'], 'Tune \u266b', 'Band'],
      ['blocks.flac', ['-c:a', 'flac'], 'Tune', 'Band'],
      ['info.wav', [], 'Tune', 'Band'],
    ];
    for (const [name, codec, title, artist] of songs) {
      const song = join(dir, name);
      execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-i', wav, ...codec, '-metadata', `title=${title}`,
        '-metadata', `artist=${artist}`, song]);
      const zip = join(dir, `${name}.zip`);
      execFileSync(resolve(args.cli), ['map', song, '--difficulties', 'Easy', '--quiet', '-o', zip]);

      const bytes = readFileSync(song);
      const p = core._malloc(bytes.length);
      core.HEAPU8.set(bytes, p);
      const tags = JSON.parse(core.UTF8ToString(core._nw_song_tags(p, bytes.length)));
      core._free(p);
      core._nw_song_tags_release();
      assert.deepEqual({ title: tags.title, artist: tags.artist }, { title, artist }, name);

      const level = readFileSync(zip);
      const q = core._malloc(level.length);
      core.HEAPU8.set(level, q);
      const imported = core._nw_import_zip(q, level.length);
      core._free(q);
      assert.notEqual(imported, 0, core.UTF8ToString(core._nw_last_error()));
      const { meta } = JSON.parse(core.UTF8ToString(imported));
      core._nw_imported_release();
      assert.deepEqual({ title: meta.title, artist: meta.artist }, { title: tags.title, artist: tags.artist }, name);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
