// Levels made to hurt the page: an absurd tempo in Info.dat is refused with its reason, and the
// level on show before stays whole; a level of 100,000 notes or a title of a megabyte opens while
// the page keeps answering.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { artifacts, browserSuite, chooseFile, cli, driver, openPage, run, waitForStatus } from './support.mjs';

const { tmp, browser, fixture } = await browserSuite();

// The level's folder zipped again with Info.dat's tempo replaced.
function withTempo(unpacked, tempo, out) {
  const info = JSON.parse(readFileSync(join(unpacked, 'Info.dat'), 'utf8'));
  const folder = join(tmp.dir, `tempo-${tempo}`);
  mkdirSync(folder, { recursive: true });
  run('cp', ['-r', `${unpacked}/.`, folder]);
  // The number's text as given: JSON.stringify would write 1e300 as 1e+300.
  writeFileSync(join(folder, 'Info.dat'), JSON.stringify({ ...info, _beatsPerMinute: 1 }).replace('"_beatsPerMinute":1', `"_beatsPerMinute":${tempo}`));
  run('sh', ['-c', `cd '${folder}' && zip -q -0 '${out}' *`]);
  return out;
}

// The level's folder zipped again with Info.dat and the difficulty files changed by `change`.
function changed(unpacked, label, change, out) {
  const folder = join(tmp.dir, label);
  mkdirSync(folder, { recursive: true });
  run('cp', ['-r', `${unpacked}/.`, folder]);
  const info = JSON.parse(readFileSync(join(folder, 'Info.dat'), 'utf8'));
  const files = info._difficultyBeatmapSets.flatMap((s) => s._difficultyBeatmaps.map((d) => d._beatmapFilename));
  const difficulties = Object.fromEntries(files.map((f) => [f, JSON.parse(readFileSync(join(folder, f), 'utf8'))]));
  change(info, difficulties);
  writeFileSync(join(folder, 'Info.dat'), JSON.stringify(info));
  for (const [f, d] of Object.entries(difficulties)) writeFileSync(join(folder, f), JSON.stringify(d));
  run('sh', ['-c', `cd '${folder}' && zip -q -0 '${out}' *`]);
  return out;
}

// How long the page takes to take a key press, again and again until `done` settles.
async function answersWhile(page, done) {
  let finished = false;
  done.finally(() => (finished = true));
  const waits = [];
  while (!finished) {
    const started = Date.now();
    await page.keyboard.press('Shift');
    waits.push(Date.now() - started);
    await new Promise((r) => setTimeout(r, 50));
  }
  return waits;
}

test('a level of 100,000 notes or a title of a megabyte opens while the page keeps answering', async () => {
  const good = join(tmp.dir, 'big-base.zip');
  run(cli, ['map', fixture, '--title', 'Big', '--difficulties', 'Hard', '-o', good]);
  const unpacked = join(tmp.dir, 'big-base');
  run('unzip', ['-q', good, '-d', unpacked]);
  const notes = Array.from({ length: 100000 }, (_, i) => ({ _time: i * 0.002, _lineIndex: i % 4, _lineLayer: i % 3, _type: i % 2, _cutDirection: i % 9 }));
  const longTitle = 'Ab'.repeat(480000);
  const cases = [
    ['100,000 notes', changed(unpacked, 'notes', (_, ds) => Object.values(ds).forEach((d) => (d._notes = notes)), join(tmp.dir, 'notes.zip')), 100000, 'Big'],
    [
      'a title of 960,000 bytes',
      changed(unpacked, 'title', (info) => (info._songName = longTitle), join(tmp.dir, 'title.zip')),
      null,
      `${longTitle.slice(0, 1000)}…`,
    ],
  ];
  const { page, errors } = await openPage(browser);
  for (const [label, file, count, title] of cases) {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#drop')]);
    await chooser.setFiles(file);
    const status = waitForStatus(page, /^Previewing|^Could not/, 120000);
    const waits = await answersWhile(page, status);
    assert.match(await status, /^Previewing/, label);
    // Before, the page did not answer for 4 to 6 seconds, and for over 10 on a busy machine.
    assert.ok(Math.max(...waits) < 2500, `${label}: key presses waited ${waits.join(', ')} ms`);
    assert.equal(await driver(page).mode(), 'zip');
    if (count)
      assert.deepEqual(
        Object.values(JSON.parse(await driver(page).mapsText())).map((m) => m.notes.length),
        [count],
        label,
      );
    assert.equal(await page.inputValue('#title'), title, label);
    assert.ok((await page.textContent('#status')).length < 300, label);
  }
  await page.screenshot({ path: join(artifacts, 'page_large_level.png') });
  assert.deepEqual(errors, []);
});

test('an absurd tempo is refused with its reason and the level on show stays whole', async () => {
  const good = join(tmp.dir, 'good.zip');
  run(cli, ['map', fixture, '--title', 'Good Level', '--difficulties', 'Hard', '-o', good]);
  const unpacked = join(tmp.dir, 'good');
  run('unzip', ['-q', good, '-d', unpacked]);

  const { page, errors, context } = await openPage(browser);
  await chooseFile(page, good);
  await waitForStatus(page, /^Previewing|^Could not/);
  const before = await driver(page).mapsText();
  assert.ok(before.length > 0);

  const cases = [
    ['0', 'Info.dat gives no valid tempo'],
    ['-120', 'Info.dat gives no valid tempo'],
    ['1e-300', "Info.dat gives a tempo of 1e-300 BPM; a level's tempo lies between 1 and 10000 BPM"],
    ['1e300', "Info.dat gives a tempo of 1e+300 BPM; a level's tempo lies between 1 and 10000 BPM"],
  ];
  for (const [tempo, reason] of cases) {
    const file = withTempo(unpacked, tempo, join(tmp.dir, `tempo-${tempo}.zip`));
    await page.evaluate(() => (document.getElementById('status').textContent = ''));
    const started = Date.now();
    await chooseFile(page, file);
    const status = await waitForStatus(page, /^Could not|^Previewing/, 30000);
    assert.equal(status, `Could not open that map: ${reason}`, tempo);
    assert.ok(Date.now() - started < 20000, `tempo ${tempo}: answered in ${Date.now() - started} ms`);
    assert.equal(await driver(page).mode(), 'zip');
    assert.equal(await driver(page).mapsText(), before, tempo);
    assert.equal(await page.inputValue('#title'), 'Good Level');
  }
  await page.screenshot({ path: join(artifacts, 'page_absurd_tempo.png'), fullPage: true });
  assert.deepEqual(errors, []);
  await context.close();
});
