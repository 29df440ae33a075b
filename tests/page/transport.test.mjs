// Playing the song and steering the generator, in real Chromium with audio allowed to start
// without a gesture: the audio clock, the end of the song, the keys, the hit ticks (every
// oscillator the page starts is recorded), the timeline's pixels and the mapping controls.
import test from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { artifacts, browserSuite, chooseFile, driver, newContext, openPage, waitForStatus } from './support.mjs';

const { tmp, browser, fixture } = await browserSuite();

// Every tick the page starts: its frequency, the clock time it starts at, and the time it was
// last told to stop (0 when it was taken back before sounding).
function recordTicks() {
  window.__ticks = [];
  const create = AudioContext.prototype.createOscillator;
  AudioContext.prototype.createOscillator = function () {
    const osc = create.call(this);
    const start = osc.start.bind(osc);
    const stop = osc.stop.bind(osc);
    let tick = null;
    osc.start = (when) => {
      tick = { f: osc.frequency.value, when, stop: Infinity };
      window.__ticks.push(tick);
      start(when);
    };
    osc.stop = (when) => {
      if (tick) tick.stop = when;
      stop(when);
    };
    return osc;
  };
}

async function loaded(options) {
  const opened = await openPage(browser, undefined, options);
  await opened.page.evaluate(recordTicks);
  await chooseFile(opened.page, fixture);
  await waitForStatus(opened.page, /^Analyzed in/);
  return opened;
}

const state = (page) =>
  driver(page).run((h) => ({
    t: h.playhead(),
    playing: h.playing(),
    // The drawn icon's name and the label.
    button: `${document.querySelector('#playBtn svg')?.dataset.icon}:${document.getElementById('playBtn').textContent}`,
    pos: h.pos(),
  }));

test('play follows the audio clock, the end rewinds, the keys seek and leave typing alone', async () => {
  const { page, errors, context, nw } = await loaded();
  await page.click('#playBtn');
  // The playhead and the audio clock read together, once the sound has reached the speakers.
  const both = () => nw.run((h) => [h.playhead(), h.audioTime()]);
  await nw.until((h) => h.playhead() > 0.2);
  const [at, a0] = await both();
  // A second of the song's own clock: the playhead moves with it, not with the frames.
  await nw.until((h, t) => h.playhead() >= t, at + 1);
  const [bt, b0] = await both();
  const b = await state(page);
  assert.equal(b.playing, true);
  assert.equal(b.button, 'pause:Pause');
  assert.ok(Math.abs(bt - at - (b0 - a0)) < 0.005, `moved ${bt - at} s in ${b0 - a0} s of the audio clock`);
  // What is shown is what is heard: the audio clock less the start and the output's delay.
  const clock = await nw.run((h) => [h.audioTime() - h.startAt() - h.outputDelay() - h.playhead(), h.outputDelay()]);
  assert.ok(Math.abs(clock[0]) < 0.005 && clock[1] >= 0, `the playhead is the sound heard: ${clock}`);
  await page.click('#playBtn');
  const c = await state(page);
  assert.deepEqual([c.playing, c.button], [false, 'play:Play']);
  assert.ok(Math.abs(c.pos - c.t) < 1e-9);

  // Keys by physical code: ArrowLeft at 3 s goes to 0, ArrowRight near the end to the end.
  await nw.seek(3);
  await page.keyboard.press('ArrowLeft');
  assert.equal((await state(page)).pos, 0);
  const duration = await nw.duration();
  await nw.seek(duration - 2);
  await page.keyboard.press('ArrowRight');
  assert.equal((await state(page)).pos, duration);
  // Space while typing types a space; on a slider it does not toggle either.
  await page.click('#title');
  await page.keyboard.press('End');
  await page.keyboard.press('Space');
  assert.equal(await page.inputValue('#title'), 'fixture ');
  assert.equal((await state(page)).playing, false);
  await page.focus('#density');
  await page.keyboard.press('Space');
  assert.equal((await state(page)).playing, false);
  // Away from the end (where play would end at once and rewind), Space elsewhere plays.
  await page.evaluate(() => document.activeElement.blur());
  await nw.seek(2);
  await page.keyboard.press('Space');
  assert.equal((await state(page)).playing, true, 'Space elsewhere plays');
  await page.keyboard.press('Space');
  assert.equal((await state(page)).playing, false);
  await page.keyboard.press('KeyH');
  assert.equal(await nw.viewMode(), 'holo');
  await page.keyboard.press('KeyH');
  assert.equal(await nw.viewMode(), 'player');

  // Reaching the end stops with the playhead back at 0.
  await nw.run((h, d) => {
    h.seek(d - 0.4);
    h.play();
  }, duration);
  await nw.until((h) => !h.playing(), undefined, 10000);
  const end = await state(page);
  assert.deepEqual([end.pos, end.button], [0, 'play:Play']);
  assert.deepEqual(errors, []);
  await context.close();
});

test("hit ticks: one per moment, the hands' pitches, mute keeps them, the box stops them", async () => {
  const { page, errors, context } = await loaded();
  // A hand-made map: a double at 1 s, a left and a right 1 ms apart at 1.5 s, then a note every
  // 0.2 s from 2 s.
  const ticks = await driver(page).run(async (h) => {
    const notes = [
      { t: 1, col: 1, row: 0, dir: 1, hand: 0, double: true },
      { t: 1, col: 2, row: 0, dir: 1, hand: 1, double: true },
      { t: 1.5, col: 0, row: 0, dir: 1, hand: 0, double: false },
      { t: 1.501, col: 3, row: 0, dir: 1, hand: 1, double: false },
    ];
    for (let i = 0; i < 10; i++) notes.push({ t: 2 + 0.2 * i, col: 0, row: 0, dir: 1, hand: i % 2, double: false });
    const maps = h.maps();
    maps.Expert = { ...maps.Expert, notes };
    h.setTab('Expert');
    // Ticked as a user ticks: the box's change reaches the state.
    document.getElementById('mute').checked = true;
    document.getElementById('mute').dispatchEvent(new Event('change'));
    window.__ticks.length = 0;
    h.seek(0.5);
    h.play();
    const startAt = h.startAt();
    await h.until(() => h.playhead() >= 3.8);
    h.stop();
    return window.__ticks.map((x) => ({ f: x.f, t: +(x.when - startAt).toFixed(4) }));
  });
  const at = (t) => ticks.filter((x) => Math.abs(x.t - t) < 0.0005);
  assert.deepEqual(
    at(1).map((x) => x.f),
    [1200],
    'a double gives one tick',
  );
  assert.deepEqual(
    at(1.5).map((x) => x.f),
    [1500],
  );
  assert.deepEqual(
    at(1.501).map((x) => x.f),
    [2000],
    'a right note 1 ms later gives its own',
  );
  const t2 = ticks.filter((x) => x.t >= 2);
  const times = t2.map((x) => x.t);
  assert.deepEqual(times, [...new Set(times)], 'no moment twice');
  assert.ok(t2.length >= 8, `ticks go on while the song is muted: ${t2.length}`);
  assert.deepEqual(
    t2.map((x) => x.f),
    t2.map((x) => (Math.round((x.t - 2) / 0.2) % 2 ? 2000 : 1500)),
  );

  // Unchecked "Hit ticks": nothing more is scheduled; a tab change resumes from the playhead.
  const later = await driver(page).run(async (h) => {
    document.getElementById('ticks').checked = false;
    document.getElementById('ticks').dispatchEvent(new Event('change'));
    window.__ticks.length = 0;
    h.seek(1.9);
    h.play();
    await h.until(() => h.playhead() >= 2.3);
    const silent = window.__ticks.length;
    document.getElementById('ticks').checked = true;
    document.getElementById('ticks').dispatchEvent(new Event('change'));
    document.querySelector('#tabs button[data-tab="Expert"]').click();
    const from = h.playhead();
    await h.until(() => h.playhead() >= from + 0.4);
    h.stop();
    return { silent, from, after: window.__ticks.map((x) => x.when - h.startAt()) };
  });
  assert.equal(later.silent, 0);
  assert.ok(later.after.length > 0 && later.after.every((t) => t >= later.from - 1e-6), 'resumed from the playhead');
  assert.deepEqual(errors, []);
  await context.close();
});

// A renderer as slow as software GL on a busy machine: a frame every 0.4 s, each holding the
// page's thread for 0.15 s.
function slowFrames() {
  const frame = window.requestAnimationFrame.bind(window);
  window.__frames = 0;
  window.requestAnimationFrame = (run) =>
    setTimeout(
      () =>
        frame((t) => {
          window.__frames++;
          const end = performance.now() + 150;
          while (performance.now() < end);
          run(t);
        }),
      250,
    );
}

test('with two or three frames a second every note moment still gets its tick; stop, seek and new maps take back what was planned', async () => {
  const { page, errors, context } = await loaded({ init: slowFrames });
  await page.check('#mute');
  const run = await driver(page).run(async (h) => {
    document.querySelector('#tabs button[data-tab="ExpertPlus"]').click();
    window.__ticks.length = 0;
    h.seek(16);
    h.play();
    const frames0 = window.__frames;
    await h.until(() => h.playhead() >= 20);
    const frames = window.__frames - frames0;
    // What the audio clock had reached: ticks up to it are already with the device and sound.
    const sent = h.audioTime() - h.startAt();
    h.stop();
    return {
      frames,
      sent,
      stopped: h.pos(),
      startAt: h.startAt(),
      notes: h.maps().ExpertPlus.notes.map((n) => n.t),
      ticks: window.__ticks.map((x) => ({ t: x.when - h.startAt(), live: x.stop > x.when })),
    };
  });
  assert.ok(run.frames <= 14, `the renderer is slow: ${run.frames} frames in 4 s`);
  const key = (t) => t.toFixed(3);
  const moments = [...new Set(run.notes.filter((t) => t >= 16.05 && t < run.stopped - 0.05).map(key))];
  assert.ok(moments.length >= 12, `${moments.length} note moments in the window`);
  const live = run.ticks.filter((x) => x.live);
  const heard = live.filter((x) => x.t >= 16.05 && x.t < run.stopped - 0.05).map((x) => key(x.t));
  assert.deepEqual(heard, moments, 'one tick per note moment, none missing');
  assert.deepEqual(
    live.filter((x) => x.t > run.sent + 0.02),
    [],
    'stop takes back the ticks planned beyond what the device already has',
  );

  // Seeking back while playing, then new maps: what was planned for the old place or the old map
  // is taken back, so nothing sounds twice or for a note no longer there.
  const again = await driver(page).run(async (h) => {
    const clock = () => h.audioTime();
    // Ticks made before `made` that are still to sound after the audio clock time `at`.
    const stillPlanned = (made, at) => window.__ticks.slice(0, made).filter((x) => x.stop > x.when && x.when > at + 0.001).length;
    window.__ticks.length = 0;
    h.seek(24);
    h.play();
    await h.until(() => h.playhead() >= 25);
    // (What had sounded by the time of the seek or the click stays sounded.)
    let made = window.__ticks.length;
    h.seek(24);
    const seek = stillPlanned(made, clock());
    await h.until(() => h.playhead() >= 25);
    made = window.__ticks.length;
    document.getElementById('reroll').click();
    const reroll = stillPlanned(made, clock());
    const rerolledAt = h.playhead();
    await h.until(() => h.playhead() >= rerolledAt + 1);
    const after = window.__ticks
      .slice(made)
      .filter((x) => x.stop > x.when)
      .map((x) => x.when - h.startAt());
    h.stop();
    return { seek, reroll, after, notes: h.maps().ExpertPlus.notes.map((n) => n.t) };
  });
  assert.deepEqual([again.seek, again.reroll], [0, 0], 'a seek and new maps take back the ticks planned before them');
  const newMoments = new Set(again.notes.map(key));
  assert.ok(again.after.length > 0, 'ticks go on after new maps');
  assert.deepEqual(
    again.after.filter((t) => !newMoments.has(key(t))),
    [],
    'after new maps the new notes tick',
  );
  assert.deepEqual(errors, []);
  await context.close();
});

// The timeline's pixels at one x, as [r, g, b] at the given display y.
async function timelinePixel(page, t, y) {
  const duration = await driver(page).duration();
  return page.evaluate(
    ([t, y, duration]) => {
      const c = document.getElementById('timeline');
      const ratio = c.width / c.clientWidth;
      const x = Math.floor((t / duration) * c.clientWidth * ratio);
      const d = c.getContext('2d', { willReadFrequently: true }).getImageData(x, Math.floor(y * ratio), 1, 1).data;
      return [d[0], d[1], d[2]];
    },
    [t, y, duration],
  );
}

for (const scale of [1, 2]) {
  test(`timeline at pixel ratio ${scale}: sections in their colours, the playhead at its time`, async () => {
    const context = await newContext(browser, { viewport: { width: 1440, height: 1000 }, deviceScaleFactor: scale });
    const page = await context.newPage();
    const { pageUrl } = await import('./support.mjs');
    await page.goto(pageUrl);
    await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 120000 });
    await chooseFile(page, fixture);
    await waitForStatus(page, /^Analyzed in/);
    const nw = driver(page);
    const sections = (await nw.sections()).map(({ start, end, level }) => ({ start, end, level }));
    const level = { calm: [0x1d, 0x2b, 0x5a], mid: [0x2b, 0x2a, 0x6e], high: [0x4a, 0x24, 0x77], peak: [0x6d, 0x1f, 0x63] };
    for (const s of sections) {
      // Above the loudness and under the label: the level colour itself.
      const mid = (s.start + s.end) / 2;
      const px = await timelinePixel(page, mid, 18);
      const lv = level[s.level];
      assert.ok(
        px.every((v, i) => Math.abs(v - lv[i]) <= 2),
        `${s.level} block at ${mid}: ${px} vs ${lv}`,
      );
    }
    const size = await page.evaluate(() => {
      const c = document.getElementById('timeline');
      return [c.width, c.height, c.clientWidth];
    });
    assert.deepEqual(size, [size[2] * scale, 190 * scale, size[2]], 'drawn at the device pixel ratio');
    // The playhead: white at its time after a frame.
    await nw.seek(12.5);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const white = await timelinePixel(page, 12.5, 186);
    assert.ok(
      white.every((v) => v > 180),
      `playhead at 12.5 s: ${white}`,
    );
    const beside = await timelinePixel(
      page,
      12.5 + 4 * ((await nw.duration()) / (await page.evaluate(() => document.getElementById('timeline').clientWidth))),
      186,
    );
    assert.ok(
      beside.every((v) => v < 180),
      `4 px beside the playhead: ${beside}`,
    );
    await page.screenshot({ path: join(artifacts, `timeline_ratio_${scale}.png`), clip: await page.locator('#timeline').boundingBox() });
    await context.close();
  });
}

test('timeline clicks seek, select sections, and Shift adds', async () => {
  const { page, errors, context, nw } = await loaded();
  const box = await page.locator('#timeline').boundingBox();
  const sections = (await nw.sections()).map(({ start, end }) => ({ start, end }));
  const duration = await nw.duration();
  const xOf = (t) => box.x + (t / duration) * box.width;
  const mid = (s) => (s.start + s.end) / 2;
  await page.mouse.click(xOf(mid(sections[0])), box.y + 30);
  assert.deepEqual(await nw.selection(), [0]);
  assert.ok(Math.abs((await state(page)).pos - mid(sections[0])) < (duration / box.width) * 2);
  await page.keyboard.down('Shift');
  await page.mouse.click(xOf(mid(sections[1])), box.y + 30);
  await page.keyboard.up('Shift');
  assert.deepEqual(await nw.selection(), [0, 1]);
  assert.ok(Math.abs((await state(page)).pos - mid(sections[1])) < (duration / box.width) * 2, 'Shift-click also seeks');
  // Below the strip a click only seeks.
  await page.mouse.click(xOf(5), box.y + 120);
  assert.deepEqual(await nw.selection(), [0, 1]);
  // Every icon is drawn: no button, chip or hint leans on a symbol or emoji font.
  const glyphs = await page.evaluate(() =>
    [...document.querySelectorAll('button, .chip, .hint, #secTitle')]
      .map((e) => e.textContent.match(/[\u2300-\u2bff\u{1f000}-\u{1ffff}]/gu))
      .filter(Boolean)
      .flat(),
  );
  assert.deepEqual(glyphs, []);
  assert.deepEqual(
    await page.evaluate(() =>
      ['playBtn', 'fsBtn', 'reroll', 'secSplit'].map((id) => {
        const icon = document.querySelector(`#${id} svg`);
        return [icon?.dataset.icon, (icon?.getBoundingClientRect().width ?? 0) > 10];
      }),
    ),
    [
      ['play', true],
      ['fullscreen', true],
      ['dice', true],
      ['scissors', true],
    ],
  );
  await page.screenshot({ path: join(artifacts, 'page_playing_sections.png'), fullPage: true });
  assert.deepEqual(errors, []);
  await context.close();
});

test('an imported map: a plain strip that only seeks', async () => {
  const { run, cli } = await import('./support.mjs');
  const zip = join(tmp.dir, 'level.zip');
  run(cli, ['map', fixture, '--title', 'Imported', '--difficulties', 'Expert', '-o', zip]);
  const { page, errors, nw } = await openPage(browser);
  await chooseFile(page, zip);
  await waitForStatus(page, /^Previewing/);
  const px = await timelinePixel(page, 10, 18);
  assert.deepEqual(px, [0x1b, 0x18, 0x40], `plain strip: ${px}`);
  const box = await page.locator('#timeline').boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + 30);
  const s = await state(page);
  assert.ok(Math.abs(s.pos - (await nw.duration()) / 2) < 0.5);
  assert.deepEqual(await nw.selection(), []);
  assert.equal(await page.isVisible('#secPanel'), false);
  assert.deepEqual(errors, []);
});
