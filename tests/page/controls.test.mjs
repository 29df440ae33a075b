// The mapping controls and the section editor as a user works them, in real Chromium: every
// control ends in new maps, slider drags only after their wait.
import test from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { artifacts, browserSuite, chooseFile, cli, driver, importPageModule, openPage, pauseClock, run, waitForStatus } from './support.mjs';

const { browser, fixture } = await browserSuite();

// The fixture song mapped, on a page whose clock stands still until a test moves it: slider
// waits are then counted in the page's own milliseconds, whatever the machine is doing.
async function loaded() {
  const opened = await openPage(browser, undefined, { clock: true });
  await chooseFile(opened.page, fixture);
  await waitForStatus(opened.page, /^Analyzed in/);
  await pauseClock(opened.page);
  return opened;
}

// Runs `action` in the page as a drag or click would, then moves the page's clock on a
// millisecond at a time: answers after how many the maps were made again (0: before the action
// returned), or null when none came within `limit`.
async function waitFor(page, action, limit = 400) {
  const nw = driver(page);
  await nw.markMaps();
  await page.evaluate((source) => new Function(source)(), action);
  if (await nw.mapsChanged()) return 0;
  for (let ms = 1; ms <= limit; ms++) {
    await page.clock.runFor(1);
    if (await nw.mapsChanged()) return ms;
  }
  return null;
}

const setInput = (id, value) =>
  `const e = document.getElementById('${id}'); if (e.type === 'checkbox') e.checked = ${value}; else e.value = '${value}'; e.dispatchEvent(new Event('input', { bubbles: true }));`;

test('value labels and the reroll sequence', async () => {
  const labels = await importPageModule('src/ui/labels.ts');
  const walls = [
    [0, 'Off'],
    [0.001, 'Off'],
    [0.05, 'Few'],
    [0.3, 'Some'],
    [0.59, 'Some'],
    [0.6, 'Lots'],
    [0.85, 'Max'],
    [1, 'Max'],
  ];
  for (const [v, text] of walls) assert.equal(labels.wallLabel(v), text, `walls ${v}`);
  const variety = [
    [0, 'Steady'],
    [0.2, 'Some'],
    [0.5, 'Playful'],
    [0.79, 'Playful'],
    [0.8, 'Wild'],
  ];
  for (const [v, text] of variety) assert.equal(labels.varietyLabel(v), text, `variety ${v}`);
  assert.deepEqual([0, 0.001, 0.002, 1.25, 2].map(labels.formatWeight), ['off', 'off', '0%', '125%', '200%']);
  let seed = 1;
  const seeds = [];
  for (let i = 0; i < 3; i++) seeds.push((seed = labels.nextSeed(seed)));
  assert.deepEqual(seeds, [48271, 182605794, 1291394886]);
});

test('difficulties, style, sliders and presets regenerate the maps, each after its wait', async () => {
  const { page, errors, nw } = await loaded();
  // Only one difficulty left: it stays checked. Deselecting the shown tab moves to the last one.
  for (const d of ['Normal', 'Hard', 'ExpertPlus']) await page.uncheck(`#diffs input[data-diff="${d}"]`);
  assert.deepEqual(await nw.mapNames(), ['Expert']);
  await page.click('#diffs input[data-diff="Expert"]');
  assert.equal(await page.isChecked('#diffs input[data-diff="Expert"]'), true, 'the only difficulty stays');
  await page.check('#diffs input[data-diff="Easy"]');
  await page.check('#diffs input[data-diff="Hard"]');
  await page.uncheck('#diffs input[data-diff="Expert"]');
  assert.equal(await nw.tab(), 'Hard');
  assert.deepEqual(await page.$$eval('#tabs button', (b) => b.map((x) => [x.textContent, x.className])), [
    ['Easy', ''],
    ['Hard', 'on'],
  ]);
  await page.check('#diffs input[data-diff="ExpertPlus"]');
  assert.deepEqual(await page.$$eval('#diffs label', (b) => b.map((x) => x.textContent.trim())), ['Easy', 'Normal', 'Hard', 'Expert', 'Expert+']);

  // Sliders and boxes of the panel: labels at once, maps 80 ms after the last input.
  for (const [id, value, label, text] of [
    ['walls', 0, 'wallVal', 'Off'],
    ['walls', 0.85, 'wallVal', 'Max'],
    ['variety', 0.2, 'varVal', 'Some'],
    ['density', 1.5, 'densVal', '150%'],
    ['squats', false, null, null],
    ['lights', false, null, null],
    ['autoLead', false, null, null],
  ]) {
    const ms = await waitFor(page, setInput(id, value));
    assert.equal(ms, 80, `${id}: maps after ${ms} ms`);
    if (label) assert.equal(await page.textContent(`#${label}`), text);
  }
  // A drag of several inputs 30 ms apart regenerates once, 80 ms after the last.
  const density = (v) =>
    page.evaluate((v) => {
      const e = document.getElementById('density');
      e.value = String(v);
      e.dispatchEvent(new Event('input'));
    }, v);
  await nw.markMaps();
  for (const v of [1.1, 1.2, 1.3]) {
    await density(v);
    await page.clock.runFor(30);
    assert.equal(await nw.mapsChanged(), false, `no maps during the drag (${v})`);
  }
  await density(1.4);
  await page.clock.runFor(79);
  assert.equal(await nw.mapsChanged(), false, 'no maps 79 ms after the last input');
  await page.clock.runFor(1);
  assert.equal(await nw.mapsChanged(), true, 'maps 80 ms after the last input');
  await nw.markMaps();
  await page.clock.runFor(400);
  assert.equal(await nw.mapsChanged(), false, 'one remap for the whole drag');

  // Layer sliders wait 120 ms; presets act at once; the Auto preset shows 100 % and is marked.
  assert.deepEqual(await page.$$eval('#songPresets button.on', (b) => b.map((x) => x.textContent)), ['Auto']);
  assert.deepEqual(await page.$$eval('#songLayers [data-value]', (v) => v.map((x) => x.textContent)), Array(6).fill('100%'));
  const slid = await waitFor(
    page,
    `const e = document.querySelector('#songLayers input[data-layer="hat"]'); e.value = '1.25'; e.dispatchEvent(new Event('input'));`,
  );
  assert.equal(slid, 120, `layer slider: ${slid} ms`);
  assert.equal(await page.textContent('#songLayers [data-value="hat"]'), '125%');
  assert.deepEqual(await page.$$eval('#songPresets button.on', (b) => b.length), 0, 'off a preset: none marked');
  await waitFor(page, `const e = document.querySelector('#songLayers input[data-layer="bass"]'); e.value = '0'; e.dispatchEvent(new Event('input'));`);
  assert.equal(await page.textContent('#songLayers [data-value="bass"]'), 'off');

  // Drums focus moves the leads towards kick, snare and hats.
  await page.click('#songPresets button[data-preset="Auto"]');
  const leads = () =>
    nw.run((h) => {
      const l = h.maps().ExpertPlus.stats.leads;
      const total = Object.values(l).reduce((a, b) => a + b, 0);
      return ((l.kick ?? 0) + (l.snare ?? 0) + (l.hat ?? 0)) / total;
    });
  const autoDrums = await leads();
  const presetMs = await waitFor(page, `document.querySelector('#songPresets button[data-preset="Drums"]').click();`);
  assert.equal(presetMs, 0, 'a preset acts at once');
  assert.ok((await leads()) > autoDrums, 'Drums focus leads more notes from the drums');

  // Style and Reroll act at once and change the notes.
  const notes = async () => JSON.stringify((await nw.notes('ExpertPlus')).map((n) => [n.t, n.dir, n.col]));
  const before = await notes();
  await page.click('#style button[data-v="punch"]');
  assert.ok(
    (await nw.notes('ExpertPlus')).every((n) => n.dir === 8),
    'punch: all dots',
  );
  await page.click('#style button[data-v="flow"]');
  assert.equal(await notes(), before);
  await page.click('#reroll');
  assert.equal(await nw.seed(), 48271);
  assert.notEqual(await notes(), before);
  assert.deepEqual(errors, []);
});

test('the section editor: selection, override box, density, split, merge and clear', async () => {
  const { page, errors, nw } = await loaded();
  const sel = () => nw.selection();
  const chip = (i) => `#secChips button[data-sec="${i}"]`;
  await page.click(chip(0));
  assert.deepEqual(await sel(), [0]);
  assert.equal(await page.isVisible('#secEditor'), true);
  await page.click(chip(0));
  assert.deepEqual(await sel(), [], 'clicking the one selected section again clears it');
  assert.equal(await page.isVisible('#secEditor'), false);
  await page.click(chip(0));
  await page.click(chip(1), { modifiers: ['Shift'] });
  assert.deepEqual(await sel(), [0, 1]);
  await page.click(chip(0), { modifiers: ['Shift'] });
  assert.deepEqual(await sel(), [1]);
  await page.click(chip(1));
  await page.click(chip(0));
  assert.deepEqual(await sel(), [0]);

  // Section density: more notes in the intro at 1.5 than at 1. The intro plays only on the
  // beat and the harder maps already put a note on nearly every one, so Normal shows the change.
  const inSection = (i) =>
    nw.run((h, i) => {
      const s = h.analysis().sections[i];
      return h.maps().Normal.notes.filter((n) => n.t >= s.start && n.t < s.end).length;
    }, i);
  const plain = await inSection(0);
  const ms = await waitFor(page, `const e = document.getElementById('secDensity'); e.value = '1.5'; e.dispatchEvent(new Event('input'));`);
  assert.equal(ms, 120, `section density waits 120 ms (${ms})`);
  assert.equal(await page.textContent('#secDensVal'), '150%');
  assert.ok((await inSection(0)) > plain, 'a denser section gets more notes');

  // Two sections, one with its own focus: the box is unchecked and the sliders dimmed; checking
  // it gives the other its effective focus.
  await page.click(chip(1));
  await page.check('#secOverride');
  assert.equal(await page.locator(`${chip(1)} svg[data-icon="star"]`).count(), 1, 'a star on the overridden section');
  await page.click(chip(0), { modifiers: ['Shift'] });
  assert.equal(await page.isChecked('#secOverride'), false);
  // The preset row is dimmed and out of reach together with the sliders.
  const dimmed = () =>
    page.evaluate(() =>
      ['secPresets', 'secLayers'].map((id) => {
        const style = getComputedStyle(document.getElementById(id));
        return [style.opacity, style.pointerEvents];
      }),
    );
  assert.deepEqual(await dimmed(), [
    ['0.4', 'none'],
    ['0.4', 'none'],
  ]);
  const effective = await nw.run((h) => {
    const s = h.analysis().sections[0];
    const song = h.songFocus();
    return Object.fromEntries(Object.keys(song).map((l) => [l, Math.min(2, Math.max(0, (s.autoFocus?.[l] ?? 1) * song[l]))]));
  });
  await page.check('#secOverride');
  assert.deepEqual((await nw.sections())[0].focus, effective);
  assert.deepEqual(await dimmed(), [
    ['1', 'auto'],
    ['1', 'auto'],
  ]);

  // Clear removes every star and density.
  await page.click('#secClear');
  assert.equal(
    (await nw.sections()).some((s) => s.focus || s.densityMult),
    false,
  );
  assert.equal(await page.locator('#secChips svg[data-icon="star"]').count(), 0);
  assert.equal(await page.textContent('#secDensVal'), '100%');

  // Split: at the bar line nearest the playhead; a one-bar section cannot be split.
  const bars = await nw.bars();
  await nw.seek(bars[1] + 0.1);
  await page.click('#secSplit');
  let secs = (await nw.sections()).map(({ startBar, endBar, label }) => [startBar, endBar, label]);
  assert.deepEqual(secs.slice(0, 2), [
    [0, 1, 'A'],
    [1, 8, 'A′'],
  ]);
  assert.deepEqual(await sel(), [1], 'the part holding the playhead');
  await nw.seek(bars[0] + 0.2);
  await page.click('#secSplit');
  assert.equal(await page.textContent('#status'), 'That section is a single bar — nothing to split.');
  // A two-bar section splits at its inner bar line wherever the playhead is inside it.
  await nw.seek(bars[3] - 0.05);
  await page.click('#secSplit');
  await nw.seek(bars[1] + 0.05);
  await page.click('#secSplit');
  secs = (await nw.sections()).map(({ startBar, endBar }) => [startBar, endBar]);
  assert.deepEqual(secs.slice(0, 4), [
    [0, 1],
    [1, 2],
    [2, 3],
    [3, 8],
  ]);

  // Merge: with the last section selected nothing happens; a calm 0.2 and a peak 0.9 make a
  // section labelled like the first and levelled "peak".
  const count = secs.length;
  await page.click(chip(count - 1));
  if ((await sel()).length === 0) await page.click(chip(count - 1));
  await page.click('#secMerge');
  assert.equal((await nw.sections()).length, count);
  await nw.run((h) => {
    const s = h.analysis().sections;
    Object.assign(s[0], { intensity: 0.2, level: 'calm', label: 'Q' });
    Object.assign(s[1], { intensity: 0.9, level: 'peak', label: 'R' });
  });
  await page.click(chip(0));
  if ((await sel())[0] !== 0) await page.click(chip(0));
  await page.click('#secMerge');
  const merged = (await nw.sections())[0];
  assert.deepEqual([merged.label, merged.level, merged.intensity, merged.startBar, merged.endBar], ['Q', 'peak', 0.9, 0, 2]);
  assert.deepEqual(await sel(), [0]);
  assert.deepEqual(errors, []);
});

test('movement: natural by default, classic on a click, remembered on the next visit', async () => {
  const { page, errors, context, nw } = await loaded();
  const shown = () => page.$$eval('#movement button', (b) => b.filter((x) => x.classList.contains('on')).map((x) => x.textContent));
  const maps = async () => Object.values(await nw.maps()).map((m) => [m.movement, m.notes.map((n) => n.dir)]);
  assert.deepEqual(await shown(), ['Natural']);
  const natural = await maps();
  assert.ok(natural.every(([m]) => m === 'natural'));
  // Natural maps cut sideways and diagonally; the hands are not stuck on straight chops.
  assert.ok(
    natural.some(([, dirs]) => dirs.some((d) => d === 2 || d === 3)),
    'sideways cuts',
  );

  // Expert+ in the natural movement, as a player sees it and on the hologram.
  await page.check('#diffs input[data-diff="ExpertPlus"]');
  await page.click('#tabs button:has-text("Expert+")');
  for (const [view, t] of [
    ['player', 16.2],
    ['holo', 16.2],
    ['player', 24],
  ]) {
    await nw.showAt(view, t);
    await page.clock.runFor(250);
    await page.locator('.stage').screenshot({ path: join(artifacts, `natural_expertplus_${view}_${t}s.png`) });
  }

  const ms = await waitFor(page, "document.querySelector('#movement button[data-v=classic]').click()");
  assert.equal(ms, 0, 'the maps follow at once');
  assert.deepEqual(await shown(), ['Classic']);
  const classic = await maps();
  assert.ok(classic.every(([m]) => m === 'classic'));
  assert.ok(
    classic.every(([, dirs]) => dirs.every((d) => d !== 2 && d !== 3)),
    'classic cuts no sideways',
  );
  await nw.setView('player');
  await page.clock.runFor(250);
  await page.locator('.stage').screenshot({ path: join(artifacts, 'classic_expertplus_player_24s.png') });

  // Punch maps are dots either way: the choice waits while they are shown.
  const disabled = () => page.$$eval('#movement button', (b) => b.map((x) => x.disabled));
  await page.click('#style button[data-v=punch]');
  assert.deepEqual(await disabled(), [true, true]);
  await page.click('#style button[data-v=flow]');
  assert.deepEqual(await disabled(), [false, false]);

  // The next visit starts with the movement chosen last (on a clock that runs again).
  await page.clock.resume();
  const again = await context.newPage();
  await again.goto(page.url());
  await again.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 120000 });
  assert.deepEqual(await again.$$eval('#movement button.on', (b) => b.map((x) => x.textContent)), ['Classic']);
  assert.deepEqual(errors, []);
  await context.close();
});

// The page's sliders and tempo field offer exactly the ranges and starting values the command
// line's help states: both come from the core's option table.
test('the sliders show the ranges and defaults that map --help states', async () => {
  const text = run(cli, ['map', '--help']).replace(/\s+/g, ' ');
  const stated = (option) => {
    // Within the option's own entry: no parenthesis before its "(default ...)".
    const m = new RegExp(`${option} X [^(]*?(\\d+(?:\\.\\d+)?) to (\\d+(?:\\.\\d+)?)[^(]*\\(default (\\d+(?:\\.\\d+)?)\\)`).exec(text);
    assert.ok(m, `${option} has a range in --help`);
    return { min: m[1], max: m[2], value: m[3] };
  };
  const tempo = /--bpm BPM Use this tempo \(above (\d+) and below (\d+) BPM\)/.exec(text);
  assert.ok(tempo, '--bpm has a range in --help');

  const { page, context } = await openPage(browser);
  const shown = await page.evaluate(() => {
    const of = (id) => {
      const e = document.getElementById(id);
      return { min: e.min, max: e.max, value: e.value };
    };
    return { density: of('density'), variety: of('variety'), walls: of('walls'), bpmIn: of('bpmIn') };
  });
  await context.close();
  for (const id of ['density', 'variety', 'walls']) assert.deepEqual(shown[id], stated(`--${id}`), id);
  assert.deepEqual([shown.bpmIn.min, shown.bpmIn.max], [tempo[1], tempo[2]]);
  // The density the page once offered (0.1 to 4 on the command line) is one range now.
  assert.deepEqual(stated('--density'), { min: '0.6', max: '1.5', value: '1' });
});
