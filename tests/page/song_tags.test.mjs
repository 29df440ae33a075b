// PageCore.songTags, the page's way to a song's tags, over real files made by FFmpeg, under Node
// with the build's WebAssembly core: the texts, the picture's bytes copied out of the module's
// memory, and a file without tags.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildDir, importPageModule, run, tempDir } from './support.mjs';

const { PageCore } = await importPageModule('wasm/core.ts');
const createNotewrightCore = createRequire(import.meta.url)(join(buildDir, 'wasm/notewright_core.js'));

const ffmpeg = (...args) => run('ffmpeg', ['-nostdin', '-v', 'error', '-y', ...args]);

// A red square of `size` pixels as a PNG.
function redSquare(path, size) {
  ffmpeg('-f', 'lavfi', '-i', `color=c=red:s=${size}x${size}:d=0.04`, '-frames:v', '1', path);
  return path;
}

// An MP3 of `audio` (FFmpeg's input arguments) with `png` as its attached picture and these tags.
function mp3WithPicture(audio, png, out, tags, extra = []) {
  const metadata = Object.entries(tags).flatMap(([key, value]) => ['-metadata', `${key}=${value}`]);
  ffmpeg(...audio, '-i', png, '-map', '0', '-map', '1', '-disposition:v', 'attached_pic', '-c:a', 'libmp3lame', '-c:v', 'png', ...extra, ...metadata, out);
  return out;
}

test('songTags gives the title, the artist and the embedded picture', async () => {
  const core = new PageCore(await createNotewrightCore());
  const { dir, remove } = tempDir('nw-tags-');
  try {
    const tone = ['-f', 'lavfi', '-i', 'sine=duration=0.2'];
    const png = redSquare(join(dir, 'cover.png'), 16);
    const song = mp3WithPicture(tone, png, join(dir, 'song.mp3'), { title: 'Caf\u00e9 \u266b', album_artist: 'Crew' }, ['-id3v2_version', '3']);
    const tags = core.songTags(readFileSync(song));
    assert.equal(tags.title, 'Caf\u00e9 \u266b');
    assert.equal(tags.artist, 'Crew');
    assert.ok(tags.picture instanceof Uint8Array);
    assert.deepEqual(Buffer.from(tags.picture), readFileSync(png));

    const bare = join(dir, 'bare.wav');
    ffmpeg(...tone, bare);
    // The stream's own rate and sample size come with the tags: the page decodes at that rate.
    assert.deepEqual(core.songTags(readFileSync(bare)), { title: '', artist: '', picture: null, sampleRate: 44100, pcmBits: 16 });
    assert.deepEqual(core.songTags(new Uint8Array(0)), { title: '', artist: '', picture: null, sampleRate: 0, pcmBits: 0 });
  } finally {
    remove();
  }
});

// In the page as a user drops a song: the tags fill the title and artist (the file name only
// where a tag is missing), the embedded picture is the cover, and the level the page saves is
// titled as the command line titles the same file.
test('a dropped song is titled by its tags, and its picture is the cover, as on the command line', async () => {
  const { launch, openPage, chooseFile, waitForStatus, cli, makeFixtureSong } = await import('./support.mjs');
  const { dir, remove } = tempDir('nw-tags-page-');
  const browser = await launch();
  try {
    const wav = makeFixtureSong(join(dir, 'fixture.wav'), 12);
    const png = redSquare(join(dir, 'cover.png'), 64);
    const song = mp3WithPicture(['-i', wav], png, join(dir, 'Name Artist - Name Title.mp3'), { title: 'Tag <Title>' });
    const { page, errors } = await openPage(browser);
    await chooseFile(page, song);
    await waitForStatus(page, /^Analyzed in/);
    assert.equal(await page.inputValue('#title'), 'Tag <Title>');
    assert.equal(await page.inputValue('#artist'), 'Name Artist', 'no artist tag: the file name gives it');
    // The cover is the tag's red picture, not a drawn one.
    await page.waitForFunction(() => document.getElementById('cover').src.startsWith('blob:'));
    const pixel = await page.evaluate(async () => {
      const img = document.getElementById('cover');
      const c = document.createElement('canvas');
      c.width = c.height = 8;
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0, 8, 8);
      return Array.from(ctx.getImageData(4, 4, 1, 1).data.slice(0, 3));
    });
    assert.ok(pixel[0] > 200 && pixel[1] < 60 && pixel[2] < 60, `red cover: ${pixel}`);
    // The command line names the same file the same way.
    const out = join(dir, 'cli.zip');
    run(cli, ['map', song, '-o', out]);
    const info = run('unzip', ['-p', out, 'Info.dat']).toString();
    assert.match(info, /"_songName":\s*"Tag <Title>"/);
    assert.match(info, /"_songAuthorName":\s*"Name Artist"/);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    remove();
  }
});
