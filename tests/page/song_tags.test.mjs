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

test('songTags gives the title, the artist and the embedded picture', async () => {
  const core = new PageCore(await createNotewrightCore());
  const { dir, remove } = tempDir('nw-tags-');
  try {
    const ffmpeg = (...args) => run('ffmpeg', ['-nostdin', '-v', 'error', '-y', ...args]);
    const tone = ['-f', 'lavfi', '-i', 'sine=duration=0.2'];
    const png = join(dir, 'cover.png');
    ffmpeg('-f', 'lavfi', '-i', 'color=c=red:s=16x16:d=0.04', '-frames:v', '1', png);
    const song = join(dir, 'song.mp3');
    ffmpeg(
      ...tone,
      '-i',
      png,
      '-map',
      '0',
      '-map',
      '1',
      '-disposition:v',
      'attached_pic',
      '-c:a',
      'libmp3lame',
      '-c:v',
      'png',
      '-id3v2_version',
      '3',
      '-metadata',
      'title=Caf\u00e9 \u266b',
      '-metadata',
      'album_artist=Crew',
      song,
    );
    const tags = core.songTags(readFileSync(song));
    assert.equal(tags.title, 'Caf\u00e9 \u266b');
    assert.equal(tags.artist, 'Crew');
    assert.ok(tags.picture instanceof Uint8Array);
    assert.deepEqual(Buffer.from(tags.picture), readFileSync(png));

    const bare = join(dir, 'bare.wav');
    ffmpeg(...tone, bare);
    assert.deepEqual(core.songTags(readFileSync(bare)), { title: '', artist: '', picture: null });
    assert.deepEqual(core.songTags(new Uint8Array(0)), { title: '', artist: '', picture: null });
  } finally {
    remove();
  }
});
