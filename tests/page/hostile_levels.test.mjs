// Levels made to hurt the page: an absurd tempo in Info.dat is refused with its reason, and the
// level on show before stays whole.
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
