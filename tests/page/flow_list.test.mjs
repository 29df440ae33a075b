// Flow issues a mapper can reach, in real Chromium: a level shared without its song opens with
// its stats and flow (and says it cannot play), a difficulty without notes reads "empty", the red
// badge opens the list of every issue, and choosing one seeks there and picks its notes.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { artifacts, browserSuite, chooseFile, cli, openPage, run, waitForStatus } from './support.mjs';

const { browser, tmp } = await browserSuite();

// At 60 BPM a beat is a second. Each pair is a centre note with a note close behind it: a vision
// block at 2, 5 and 9 s.
const blocked = [2, 5, 9].flatMap((b) => [
  { _time: b, _lineIndex: 2, _lineLayer: 1, _type: 1, _cutDirection: 1 },
  { _time: b + 0.1, _lineIndex: 1, _lineLayer: 0, _type: 0, _cutDirection: 1 },
]);

function songlessLevel() {
  const folder = join(tmp.dir, 'songless');
  mkdirSync(folder, { recursive: true });
  const diff = (name) => ({ _difficulty: name, _difficultyRank: 7, _beatmapFilename: `${name}Standard.dat`, _noteJumpMovementSpeed: 16 });
  const info = {
    _version: '2.1.0',
    _songName: 'Work in progress',
    _songAuthorName: 'Band',
    _levelAuthorName: 'Mapper',
    _beatsPerMinute: 60,
    _songFilename: 'song.egg',
    _difficultyBeatmapSets: [{ _beatmapCharacteristicName: 'Standard', _difficultyBeatmaps: [diff('Easy'), diff('Expert')] }],
  };
  writeFileSync(join(folder, 'Info.dat'), JSON.stringify(info));
  writeFileSync(join(folder, 'EasyStandard.dat'), JSON.stringify({ _version: '2.2.0', _notes: [], _obstacles: [], _events: [] }));
  writeFileSync(join(folder, 'ExpertStandard.dat'), JSON.stringify({ _version: '2.2.0', _notes: blocked, _obstacles: [], _events: [] }));
  const zip = join(tmp.dir, 'songless.zip');
  run('sh', ['-c', `cd '${folder}' && zip -q '${zip}' *`]);
  return zip;
}

test('a level without its song shows stats and flow; the badge lists every issue and seeks to it', async () => {
  const zip = songlessLevel();
  // The command line checks it the same way.
  const check = run(cli, ['check', zip]);
  assert.match(check, /no song file in the zip \(stats and flow only\)/);
  assert.match(check, /^Standard Easy .* empty$/m);
  assert.match(check, /^Standard Expert .* 3 issues$/m);

  const { page, errors, nw } = await openPage(browser);
  await chooseFile(page, zip);
  const status = await waitForStatus(page, /^Previewing|^Could not/);
  assert.equal(status, 'Previewing “Work in progress” without its song: stats and flow only, no playback — drop an audio file to make a new map');
  assert.equal(await nw.mode(), 'zip');
  assert.equal(await page.$eval('#playBtn', (b) => b.disabled), true, 'nothing to play');

  const badges = await page.$$eval('#stats .badge', (bs) => bs.map((b) => [b.tagName, b.className, b.textContent]));
  assert.deepEqual(badges, [
    ['SPAN', 'badge blank', 'empty'],
    ['BUTTON', 'badge bad', '3 issues'],
  ]);

  await page.click('#stats button.badge');
  assert.equal(await page.isVisible('#flowList'), true);
  assert.equal(await page.textContent('#flowTitle'), 'Flow issues — Standard Expert');
  const items = await page.$$eval('#flowItems button', (bs) => bs.map((b) => b.textContent));
  assert.deepEqual(items, ['vision block @0:02.0', 'vision block @0:05.0', 'vision block @0:09.0']);

  // Choosing the second seeks to 5 s and picks the notes of that moment.
  await page.click('#flowItems li:nth-child(2) button');
  assert.equal(await nw.position(), 5);
  const picked = await page.evaluate(() => window.__nw.state.shown.picked);
  assert.deepEqual(picked, [{ t: 5, hand: 1, col: 2, row: 1 }]);
  await page.evaluate(() => window.__nw.drawStrip());
  mkdirSync(artifacts, { recursive: true });
  await page.locator('#previewPanel').screenshot({ path: join(artifacts, 'flow-list-strip.png') });
  await page.locator('#statsPanel').screenshot({ path: join(artifacts, 'flow-list.png') });

  await page.click('#flowClose');
  assert.equal(await page.isVisible('#flowList'), false);
  assert.deepEqual(errors, []);
});
