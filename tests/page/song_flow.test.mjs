// The page as a user meets it: the empty page, a song through the file chooser and through a
// drop, what was heard, the maps (checked against the command line on the page's own samples),
// the tempo buttons, level zips, and every kind of bad file.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { artifacts, browserSuite, chooseFile, cli, driver, floatWav, newContext, openPage, run, waitForStatus } from './support.mjs';

const { tmp, browser, fixture } = await browserSuite();
const song = join(tmp.dir, 'Notewright - Fixture Song.wav');
copyFileSync(fixture, song);

// The visible state of the page: which panels show, the play button, the stats rows.
async function snapshot(page) {
  const mode = await driver(page).mode();
  const shown = await page.evaluate(() => {
    const shown = (id) => {
      const e = document.getElementById(id);
      return !!e && !e.closest('.hidden') && getComputedStyle(e).display !== 'none';
    };
    return {
      panels: ['songPanel', 'songForm', 'anaPanel', 'zipBadge', 'bpmRow', 'setPanel', 'expPanel', 'saveTo', 'secPanel', 'empty', 'coverRow', 'prog'].filter(
        shown,
      ),
      play: !document.getElementById('playBtn').disabled,
      rows: [...document.querySelectorAll('#stats tr')].map((tr) => [...tr.children].map((td) => td.textContent.trim())),
      tabs: [...document.querySelectorAll('#tabs button')].map((b) => [b.textContent, b.classList.contains('on')]),
      chips: [...document.querySelectorAll('#chips .chip')].map((c) => [c.textContent, c.className, c.title]),
      status: document.getElementById('status').textContent,
    };
  });
  return { ...shown, mode };
}

function recordStatuses(page) {
  return page.evaluate(() => {
    window.__statuses = [];
    new MutationObserver(() => window.__statuses.push(document.getElementById('status').textContent)).observe(document.getElementById('status'), {
      childList: true,
      characterData: true,
      subtree: true,
    });
  });
}

// Numbers agree within 1e-6 relative; everything else exactly.
function compare(a, b, path, out) {
  if (typeof a === 'number' && typeof b === 'number') {
    if (!(Math.abs(a - b) <= 1e-6 * Math.max(Math.abs(a), Math.abs(b)) + 1e-9)) out.push(`${path}: ${a} vs ${b}`);
    return;
  }
  if (a && b && typeof a === 'object' && typeof b === 'object') {
    const ka = Object.keys(a),
      kb = Object.keys(b);
    if (ka.join() !== kb.join()) out.push(`${path}: keys ${ka} vs ${kb}`);
    for (const k of ka) compare(a[k], b[k], `${path}.${k}`, out);
    return;
  }
  if (a !== b) out.push(`${path}: ${JSON.stringify(a)} vs ${JSON.stringify(b)}`);
}

test('before anything is loaded only the song panel, the empty stage and the "—" row show', async () => {
  const { page, errors, context } = await openPage(browser);
  const s = await snapshot(page);
  assert.deepEqual(s.panels, ['songPanel', 'empty']);
  assert.equal(s.play, false);
  assert.deepEqual(s.rows, [['—']]);
  assert.equal(await page.textContent('#time'), '0:00 / 0:00');
  assert.equal(await page.title(), 'Notewright — Halvard Studio');
  await page.screenshot({ path: join(artifacts, 'page_empty.png') });
  assert.deepEqual(errors, []);
  await context.close();
});

test('a song through the file chooser: stages, chips, maps equal to the command line, cover', async () => {
  const { page, errors, context } = await openPage(browser);
  const requests = [];
  page.on('request', (r) => {
    if (!/^(data|blob|file):/.test(r.url())) requests.push(r.url());
  });
  await recordStatuses(page);
  await chooseFile(page, song);
  // Until the cover is drawn its place is an empty tile, never a broken picture.
  const coverShown = () =>
    page.evaluate(() => {
      const c = document.getElementById('cover');
      return c.complete && c.naturalWidth > 0;
    });
  assert.ok(await coverShown(), 'the cover tile while the song is analysed');
  assert.match(await waitForStatus(page, /^Analyzed in \d+\.\d s$|^Could not/), /^Analyzed in/);
  await page.waitForFunction(() => document.getElementById('cover').src.startsWith('blob:'));

  // Progress stages in the analysis's order, each followed by "…".
  const statuses = await page.evaluate(() => window.__statuses);
  const stages = [...new Set(statuses.filter((t) => t.endsWith('…')))];
  assert.match(stages[0], /^Reading “Notewright - Fixture Song\.wav”…$/);
  assert.match(stages[1], /^Decoding audio \(\d+\.\d MB\)…$/);
  assert.deepEqual(stages.slice(2), [
    'Preparing the analysis…',
    'Analyzing…',
    'Spectrum…',
    'Separating drums / melody…',
    'Onsets…',
    'Tempo…',
    'Downbeats…',
    'Song structure…',
    'Done…',
  ]);

  const s = await snapshot(page);
  assert.deepEqual(s.panels, ['songPanel', 'songForm', 'anaPanel', 'bpmRow', 'setPanel', 'expPanel', 'secPanel', 'coverRow']);
  assert.equal(s.play, true);
  assert.deepEqual(
    s.chips.map((c) => c[0]),
    ['126 BPM', '4/4 time', s.chips[2][0], '3 sections', '0:40'],
  );
  assert.match(s.chips[2][0], /^Locked grid ±\d+ ms$/);
  assert.deepEqual(s.chips[2].slice(1), ['chip ok', 'Beats line up with a fixed grid']);
  assert.equal(await page.inputValue('#bpmIn'), '126');
  assert.equal(await page.inputValue('#title'), 'Fixture Song');
  assert.equal(await page.inputValue('#artist'), 'Notewright');
  assert.deepEqual(s.tabs, [
    ['Normal', false],
    ['Hard', false],
    ['Expert', true],
    ['Expert+', false],
  ]);
  assert.deepEqual(
    s.rows.map((r) => r[0]),
    ['Normal', 'Hard', 'Expert', 'Expert+'],
  );
  for (const r of s.rows) {
    assert.equal(r.length, 11);
    assert.match(r[2], /^\d+\.\d\d$/);
    assert.match(r[10], /^(clean|any-dir|\d+ issues?)$/);
  }
  const bars = await page.$$eval('#stats .leadbar', (els) => els.map((e) => [...e.children].map((i) => i.title)));
  assert.equal(bars.length, 4);
  for (const b of bars)
    assert.deepEqual(
      b.map((t) => t.split(' ')[0]),
      ['kick', 'snare', 'hat', 'bass', 'vocals', 'melody'],
    );
  const coverSize = await driver(page).coverSize();
  assert.ok(coverSize > 10000, `cover of ${coverSize} bytes`);
  await page.screenshot({ path: join(artifacts, 'page_song_loaded.png'), fullPage: true });

  // The command line on a float WAV of the page's own samples gives the same record and maps.
  const { mono, right } = await driver(page).samples();
  const wav = join(tmp.dir, 'page-samples.wav');
  writeFileSync(wav, floatWav(mono, right));
  const recordJson = join(tmp.dir, 'record.json');
  run(cli, ['analyze', wav, '--json', recordJson, '--quiet']);
  const native = JSON.parse(readFileSync(recordJson, 'utf8'));
  const pageRecord = await driver(page).run((h) => {
    const A = h.analysis();
    const generatorKeys = ['layerAlign', 'layerRate', 'pulse', 'autoFocus', 'lead', 'lead2', 'leadConf'];
    const plain = (a) => Array.from(a);
    return {
      ...A,
      envs: Object.fromEntries(Object.entries(A.envs).map(([k, v]) => [k, plain(v)])),
      loud: plain(A.loud),
      pitch: plain(A.pitch),
      timbre: plain(A.timbre),
      sections: A.sections.map((sec) => Object.fromEntries(Object.entries(sec).filter(([k]) => !generatorKeys.includes(k)))),
    };
  });
  const order = Object.keys(native);
  const diffs = [];
  compare(native, Object.fromEntries(order.map((k) => [k, pageRecord[k]])), 'A', diffs);
  assert.deepEqual(diffs.slice(0, 10), []);

  const mapsJson = join(tmp.dir, 'maps.json');
  run(cli, ['map', wav, '--difficulties', 'Normal,Hard,Expert,ExpertPlus', '--walls', '0.4', '--json', mapsJson]);
  const nativeMaps = JSON.parse(readFileSync(mapsJson, 'utf8'));
  const pageMaps = await driver(page).maps();
  assert.deepEqual(Object.keys(pageMaps), Object.keys(nativeMaps));
  for (const name of Object.keys(nativeMaps)) {
    assert.equal(pageMaps[name].notes.length, nativeMaps[name].notes.length, name);
    assert.deepEqual(pageMaps[name], nativeMaps[name], name);
  }

  // A plain browser asks nothing of any host or outside service.
  assert.deepEqual(requests, []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a song dropped on the page is mapped like a chosen one', async () => {
  const { page, errors, context } = await openPage(browser);
  const bytes = readFileSync(fixture).toString('base64');
  await page.evaluate((b64) => {
    const raw = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([raw], 'Dropped_Artist - Dropped Song.wav', { type: 'audio/wav' }));
    const drop = document.getElementById('drop');
    document.dispatchEvent(new DragEvent('dragenter', { dataTransfer: dt, bubbles: true, cancelable: true }));
    window.__overWhileDragging = drop.classList.contains('over');
    drop.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    window.__overAfterDrop = drop.classList.contains('over');
  }, bytes);
  assert.equal(await page.evaluate(() => window.__overWhileDragging), true);
  assert.equal(await page.evaluate(() => window.__overAfterDrop), false);
  assert.match(await waitForStatus(page, /^Analyzed in|^Could not/), /^Analyzed in/);
  assert.equal(await page.inputValue('#artist'), 'Dropped Artist');
  assert.equal(await page.inputValue('#title'), 'Dropped Song');
  assert.equal((await snapshot(page)).rows.length, 4);
  assert.deepEqual(errors, []);
  await context.close();
});

test('÷2, ×2, Enter, Re-analyze and Detected send the right tempo and come back to the heard one; overrides follow the sections', async () => {
  const { page, errors, context } = await openPage(browser, undefined, { clock: true });
  await chooseFile(page, song);
  await waitForStatus(page, /^Analyzed in/);
  // Watch what the page asks of its worker, without changing it.
  await driver(page).run((h) => {
    const link = h.worker();
    const call = link.call.bind(link);
    window.__sent = [];
    link.call = (body, ...rest) => {
      window.__sent.push(body.bpm);
      return call(body, ...rest);
    };
  });
  const reanalysed = async (action) => {
    const before = await page.evaluate(() => window.__sent.length);
    await page.evaluate(() => (document.getElementById('status').textContent = ''));
    await action();
    const shown = await page.inputValue('#bpmIn');
    // Whatever the page would still do on its timers for the click has been done after this.
    await page.clock.runFor(100);
    if ((await page.evaluate(() => window.__sent.length)) === before) return null;
    await waitForStatus(page, /^Analyzed in|^Could not/);
    return [await page.evaluate(() => window.__sent.at(-1)), Number(shown)];
  };
  // ÷2 then ×2 from the heard tempo comes back to it, whichever way: no tempo is asked and the
  // maps are the first ones; Enter applies a typed tempo; a tempo the song does not keep says so;
  // Detected goes back to what was heard.
  const heardMaps = await driver(page).mapsText();
  assert.deepEqual(await reanalysed(() => page.click('#bpmHalf')), [63, 63]);
  assert.deepEqual(await reanalysed(() => page.click('#bpmDouble')), [undefined, 126]);
  assert.equal(await driver(page).mapsText(), heardMaps);
  assert.deepEqual(await reanalysed(() => page.click('#bpmDouble')), [252, 252]);
  assert.match((await snapshot(page)).chips[2][0], /^Locked grid ±\d+ ms$/);
  assert.deepEqual(await reanalysed(() => page.click('#bpmHalf')), [undefined, 126]);
  assert.equal(await driver(page).mapsText(), heardMaps);
  await page.fill('#bpmIn', '120');
  assert.deepEqual(await reanalysed(() => page.press('#bpmIn', 'Enter')), [120, 120]);
  const off = (await snapshot(page)).chips;
  assert.equal(off[0][0], '120 BPM · set by you');
  assert.match(off[2][0], /^Grid misses the beats ±\d+ ms$/);
  assert.equal(off[2][1], 'chip bad');
  await page.screenshot({ path: join(artifacts, 'page_tempo_off.png'), clip: await page.locator('#anaPanel').boundingBox() });
  assert.deepEqual(await reanalysed(() => page.click('#bpmDetect')), [undefined, 126]);
  assert.equal((await snapshot(page)).chips[0][0], '126 BPM');
  assert.equal(await driver(page).mapsText(), heardMaps);

  for (const v of ['25', '450', '30', '400']) {
    await page.fill('#bpmIn', v);
    assert.equal(await reanalysed(() => page.click('#bpmApply')), null, `Re-analyze with ${v}`);
  }
  await page.fill('#bpmIn', '140');
  assert.deepEqual(await reanalysed(() => page.click('#bpmHalf')), [70, 70]);
  await page.fill('#bpmIn', '87.37');
  assert.deepEqual(await reanalysed(() => page.click('#bpmDouble')), [174.74, 174.74]);

  // Overrides on every section, then a new analysis at the song's own tempo and at half of it:
  // each new section keeps the override of the old one it overlaps by more than half.
  for (const tempo of ['126', '63']) {
    const old = await driver(page).run((h) => {
      const sections = h.analysis().sections;
      sections.forEach((s, i) => {
        s.densityMult = 1 + i / 10;
        s.focus = { kick: i / 4, snare: 1, hat: 1, bass: 1, vocals: 1, melody: 1 };
      });
      return sections.map(({ start, end, densityMult, focus }) => ({ start, end, densityMult, focus }));
    });
    await page.fill('#bpmIn', tempo);
    // The heard tempo typed in asks for none: the song's own analysis.
    const sent = tempo === '126' ? undefined : Number(tempo);
    assert.deepEqual(await reanalysed(() => page.click('#bpmApply')), [sent, Number(tempo)]);
    const fresh = (await driver(page).sections()).map(({ start, end, densityMult, focus }) => ({ start, end, densityMult, focus }));
    let kept = 0;
    for (const s of fresh) {
      let best = null,
        overlap = 0;
      for (const o of old) {
        const ov = Math.min(o.end, s.end) - Math.max(o.start, s.start);
        if (ov > overlap) [best, overlap] = [o, ov];
      }
      const carried = best && overlap > 0.5 * (s.end - s.start);
      assert.deepEqual([s.densityMult, s.focus], carried ? [best.densityMult, best.focus] : [undefined, undefined]);
      kept += carried ? 1 : 0;
    }
    assert.ok(kept > 0, `tempo ${tempo}: some override carried`);
    assert.deepEqual(await driver(page).selection(), []);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('a level zip opens for preview; bad files say why and keep the previous song', async () => {
  const zip = join(tmp.dir, 'level.zip');
  run(cli, ['map', fixture, '--title', 'Zip Song', '--artist', 'Zip Artist', '--mapper', 'Zip <Mapper>', '--difficulties', 'Hard,ExpertPlus', '-o', zip]);
  const notZip = join(tmp.dir, 'notes.zip');
  writeFileSync(notZip, 'this is not a zip at all');
  const garbage = join(tmp.dir, 'noise.mp3');
  writeFileSync(garbage, Buffer.from(Array.from({ length: 5000 }, (_, i) => (i * 7919) % 251)));
  const short = join(tmp.dir, 'short.wav');
  writeFileSync(
    short,
    floatWav(
      new Float32Array(22050).map((_, i) => Math.sin(i / 5)),
      new Float32Array(22050).map((_, i) => Math.sin(i / 5)),
    ),
  );

  const { page, errors, context } = await openPage(browser);
  await chooseFile(page, song);
  await waitForStatus(page, /^Analyzed in/);
  const mapsBefore = await driver(page).mapsText();

  for (const [file, message] of [
    [notZip, /^Could not open that map: .+/],
    [garbage, /^Could not decode that file: .+/],
    [short, /^Could not analyse that song: The song is too short to map/],
  ]) {
    await chooseFile(page, file);
    const status = await waitForStatus(page, /^Could not/);
    assert.match(status, message);
    const s = await snapshot(page);
    assert.equal(s.mode, 'gen', file);
    assert.ok(!s.panels.includes('prog'), 'the bar hides');
    assert.equal(await driver(page).mapsText(), mapsBefore, file);
    assert.equal(await page.inputValue('#title'), 'Fixture Song');
  }

  await chooseFile(page, zip);
  const status = await waitForStatus(page, /^Previewing|^Could not/);
  assert.equal(status, 'Previewing “Zip Song” — drop an audio file to make a new map');
  const s = await snapshot(page);
  assert.equal(s.mode, 'zip');
  assert.deepEqual(s.panels, ['songPanel', 'songForm', 'anaPanel', 'zipBadge']);
  assert.deepEqual(s.tabs, [
    ['Standard Hard', false],
    ['Standard Expert+', true],
  ]);
  assert.deepEqual(
    s.chips.map((c) => c[0]),
    ['126 BPM', '2 difficulties', s.chips[2][0], 'mapped by Zip <Mapper>'],
  );
  assert.match(s.chips[2][0], /^0:4\d$/);
  assert.deepEqual(
    s.rows.map((r) => [r[0], r[9]]),
    [
      ['Standard Hard', '—'],
      ['Standard Expert+', '—'],
    ],
  );
  // The page's stats of the imported maps are those `notewright check` prints.
  const check = run(cli, ['check', zip]);
  for (const r of s.rows) {
    const line = check.split('\n').find((l) => l.startsWith(`${r[0]} `));
    const [notes, nps, peak, doubles, walls, bombs, arcs, chains] = line.slice(r[0].length).trim().split(/\s+/);
    assert.deepEqual(r.slice(1, 9), [notes, nps, peak, doubles, walls, bombs, arcs, chains], r[0]);
  }
  assert.equal(await page.inputValue('#mapper'), 'Zip <Mapper>');
  assert.ok((await page.getAttribute('#cover', 'src')).startsWith('blob:'));
  assert.ok(await page.evaluate(() => document.getElementById('cover').naturalWidth === 512));
  await page.screenshot({ path: join(artifacts, 'page_zip_preview.png'), fullPage: true });

  // A failure in "zip" mode keeps the preview as it is.
  await chooseFile(page, notZip);
  await waitForStatus(page, /^Could not open that map/);
  assert.equal((await snapshot(page)).mode, 'zip');
  assert.deepEqual(errors, []);
  await context.close();
});

test('with local storage refused the mapper field starts empty and editing it shows no error', async () => {
  const context = await newContext(browser);
  await context.addInitScript(() => {
    Object.defineProperty(window, 'localStorage', {
      get() {
        throw new DOMException('The operation is insecure.', 'SecurityError');
      },
    });
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  const { pageUrl } = await import('./support.mjs');
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  await chooseFile(page, song);
  await waitForStatus(page, /^Analyzed in/);
  assert.equal(await page.inputValue('#mapper'), '');
  await page.fill('#mapper', 'Someone');
  await page.press('#mapper', 'Tab');
  assert.match(await page.textContent('#status'), /^Analyzed in/);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the mapper name is remembered for the next song', async () => {
  const { page, context } = await openPage(browser);
  await chooseFile(page, song);
  await waitForStatus(page, /^Analyzed in/);
  await page.fill('#mapper', 'Remembered');
  await page.press('#mapper', 'Tab');
  assert.equal(await page.evaluate(() => localStorage.getItem('nw.mapper')), 'Remembered');
  await context.close();
});
