// Texts from files, the host and the user are shown as text, never read as markup: a level zip
// made elsewhere with markup in every name it carries and in its own file name, a song whose file
// name is markup, a mapper typed as markup, and a folder named like markup in the save dialog and
// in the saved level's status line. Each hostile text would, if parsed, add an image
// whose error handler marks the window.
import test from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { artifacts, chooseFile, launch, makeFixtureSong, openPage, run, serve, tempDir, waitForStatus } from './support.mjs';

const tmp = tempDir();
const browser = await launch();
const host = await serve({ DISPLAY: '', WAYLAND_DISPLAY: '', DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent' });
test.after(async () => {
  await browser.close();
  await host.stop();
  tmp.remove();
});

const hostile = (n) => `<img src="nw-${n}" onerror="window.nwPwned=${n}">`;

// Nothing was parsed: no image of ours in the page and no handler ran.
async function assertNoMarkup(page) {
  const found = await page.evaluate(() => ({
    images: document.querySelectorAll('img[src^="nw-"]').length,
    pwned: window.nwPwned ?? null,
  }));
  assert.deepEqual(found, { images: 0, pwned: null });
}

test('a level zip with markup in its names shows them as text', async () => {
  const dir = join(tmp.dir, 'level');
  mkdirSync(dir);
  const fixture = makeFixtureSong(join(tmp.dir, 'fixture.wav'), 8);
  run('ffmpeg', ['-v', 'error', '-y', '-i', fixture, '-c:a', 'libvorbis', '-f', 'ogg', join(dir, 'song.egg')]);
  writeFileSync(
    join(dir, 'Info.dat'),
    JSON.stringify({
      _version: '2.1.0',
      _songName: hostile(1),
      _songAuthorName: hostile(2),
      _levelAuthorName: hostile(3),
      _beatsPerMinute: 120,
      _songFilename: 'song.egg',
      _coverImageFilename: '',
      _difficultyBeatmapSets: [
        {
          _beatmapCharacteristicName: 'Standard',
          _difficultyBeatmaps: [
            {
              _difficulty: 'Expert',
              _difficultyRank: 7,
              _beatmapFilename: 'ExpertStandard.dat',
              _noteJumpMovementSpeed: 16,
              _customData: { _difficultyLabel: hostile(4) },
            },
          ],
        },
      ],
    }),
  );
  writeFileSync(
    join(dir, 'ExpertStandard.dat'),
    JSON.stringify({
      _version: '2.6.0',
      _notes: [{ _time: 4, _lineIndex: 1, _lineLayer: 0, _type: 0, _cutDirection: 1 }],
      _obstacles: [],
      _events: [],
    }),
  );
  const zip = join(tmp.dir, `${hostile(8)}.zip`);
  run('zip', ['-q', '-j', zip, join(dir, 'Info.dat'), join(dir, 'ExpertStandard.dat'), join(dir, 'song.egg')]);

  const { page, context } = await openPage(browser, host.url);
  await chooseFile(page, zip);
  assert.match(await waitForStatus(page, /^Previewing|^Could not/), /^Previewing/);
  await assertNoMarkup(page);
  const shown = await page.evaluate(() => ({
    title: document.getElementById('title').value,
    artist: document.getElementById('artist').value,
    chips: document.getElementById('chips').textContent,
    tabs: document.getElementById('tabs').textContent,
    status: document.getElementById('status').textContent,
  }));
  assert.equal(shown.title, hostile(1));
  assert.equal(shown.artist, hostile(2));
  assert.ok(shown.chips.includes(`mapped by ${hostile(3)}`), shown.chips);
  assert.ok(shown.tabs.includes(hostile(4)), shown.tabs);
  assert.ok(shown.status.includes(hostile(1)), shown.status);
  await page.screenshot({ path: join(artifacts, 'markup_level.png') });
  await context.close();
});

test('a song named like markup, a mapper typed as markup, and a folder named like markup in the save dialog and the status line, show as text', async () => {
  const song = join(tmp.dir, `${hostile(5)} - ${hostile(6)}.wav`);
  copyFileSync(makeFixtureSong(join(tmp.dir, 'song.wav')), song);
  mkdirSync(join(host.home, 'Documents', 'Notewright', hostile(7)), { recursive: true });

  const { page, context } = await openPage(browser, host.url);
  await chooseFile(page, song);
  assert.match(await waitForStatus(page, /^Analyzed in|^Could not/), /^Analyzed in/);
  await assertNoMarkup(page);
  assert.equal(await page.inputValue('#artist'), hostile(5));
  assert.equal(await page.inputValue('#title'), hostile(6));

  await page.fill('#mapper', hostile(9));
  await assertNoMarkup(page);

  await page.click('#exportBtn');
  await page.waitForFunction(() => !document.getElementById('fb').classList.contains('hidden'));
  await page.waitForFunction(() => document.getElementById('fbMsg').textContent !== 'Opening…');
  await page.waitForFunction((name) => document.getElementById('fbList').textContent.includes(name), hostile(7));
  await assertNoMarkup(page);
  // The proposed name carries the markup as characters, with those a file name cannot hold as "_".
  const name = await page.inputValue('#fbName');
  assert.ok(name.startsWith('_img src=_nw-5_ onerror=_window.nwPwned=5__ - '), name);
  assert.ok(name.endsWith(' (_img src=_nw-9_ onerror=_window.nwPwned=9__).zip'), name);
  await page.screenshot({ path: join(artifacts, 'markup_save_dialog.png') });

  // Saved into the markup folder: the status line names its path, with the folder's own name.
  const folder = join(host.home, 'Documents', 'Notewright', hostile(7));
  await page.fill('#fbPath', folder);
  await page.press('#fbPath', 'Enter');
  await page.waitForFunction((p) => document.getElementById('fbPath').value === p, folder);
  await page.waitForFunction(() => document.getElementById('fbMsg').textContent !== 'Opening…');
  await page.click('#fbSave');
  const status = await page.waitForFunction(
    () => {
      const text = document.getElementById('status2').textContent;
      return /^(Saved|Export failed)/.test(text) && text;
    },
    null,
    { timeout: 300000 },
  );
  const saved = await status.jsonValue();
  assert.ok(saved.startsWith(`Saved ${join(folder, name)} — `), saved);
  await assertNoMarkup(page);
  await page.screenshot({ path: join(artifacts, 'markup_saved_status.png') });
  await context.close();
});
