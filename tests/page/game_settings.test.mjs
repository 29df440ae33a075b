// What the game reads, set on the page in real Chromium: a difficulty's note jump speed and
// offset (the preview flies at that speed), the song's menu preview set at the playhead and heard
// with Preview, and the environment, all in the exported level's files.
import test from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { browserSuite, chooseFile, cli, openPage, run, waitForStatus } from './support.mjs';

const { browser, fixture, tmp } = await browserSuite();

test('jump, preview and environment go into the level files; out-of-range numbers are held to the bounds', async () => {
  const { page, errors, nw } = await openPage(browser, undefined, {
    init: () => {
      delete window.showSaveFilePicker;
    },
  });
  await chooseFile(page, fixture);
  await waitForStatus(page, /^Analyzed in/);
  assert.equal(await page.textContent('#jumpFor'), 'Expert');
  assert.equal(await page.inputValue('#njsIn'), '16');

  await page.fill('#njsIn', '17.5');
  await page.locator('#njsIn').press('Enter');
  await page.locator('#njsIn').blur();
  await page.fill('#offsetIn', '-9');
  await page.locator('#offsetIn').blur();
  assert.equal(await page.inputValue('#offsetIn'), '-2', 'held to the bound');
  const expert = await page.evaluate(() => {
    const m = window.__nw.state.shown.maps.Expert;
    return [m.njs, m.njsOffset];
  });
  assert.deepEqual(expert, [17.5, -2]);
  // The preview shows the new speed from its next frame.
  await page.waitForFunction(() => /NJS 17\.5/.test(document.getElementById('hud').textContent));
  // Another difficulty keeps its own, and the fields follow the tab.
  await page.click('#tabs button[data-tab="Hard"]');
  assert.equal(await page.inputValue('#njsIn'), '12');
  await page.click('#tabs button[data-tab="Expert"]');
  assert.equal(await page.inputValue('#njsIn'), '17.5');
  // A remap keeps what was set.
  await page.click('#reroll');
  assert.equal(await page.evaluate(() => window.__nw.state.shown.maps.Expert.njs), 17.5);

  await nw.seek(12.34);
  await page.click('#previewSet');
  assert.equal(await page.textContent('#previewAt'), '0:12.3');
  await page.fill('#previewLen', '8');
  await page.locator('#previewLen').blur();
  await page.selectOption('#envSel', 'OriginsEnvironment');
  await nw.seek(30);
  await page.click('#previewPlay');
  assert.equal(await nw.playing(), true);
  assert.ok(Math.abs((await nw.playhead()) - 12.34) < 1, 'Preview plays from its start');
  await nw.stop();

  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 300000 }), page.click('#exportBtn')]);
  const zip = join(tmp.dir, download.suggestedFilename());
  await download.saveAs(zip);
  const info = JSON.parse(run('unzip', ['-p', zip, 'Info.dat']));
  assert.equal(info._environmentName, 'OriginsEnvironment');
  assert.equal(info._previewDuration, 8);
  const pad = Number(/(\d+\.\d\d) s lead-in/.exec(await page.textContent('#status2'))?.[1]);
  assert.ok(Math.abs(info._previewStartTime - (12.34 + pad)) < 0.006, `${info._previewStartTime} vs 12.34 + ${pad}`);
  const jump = Object.fromEntries(
    info._difficultyBeatmapSets[0]._difficultyBeatmaps.map((d) => [d._difficulty, [d._noteJumpMovementSpeed, d._noteJumpStartBeatOffset]]),
  );
  assert.deepEqual(jump, { Normal: [10, 0], Hard: [12, 0], Expert: [17.5, -2], ExpertPlus: [18, 0] });
  assert.match(run(cli, ['check', zip]), /^Standard Expert .* 17\.5 {2}clean$/m);
  assert.deepEqual(errors, []);
});
