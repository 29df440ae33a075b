// The 3D preview in real Chromium (WebGL through SwiftShader): a small hand-made map placed at
// chosen playhead times in both views, read back through the viewer and from the drawn pixels.
import test from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { artifacts, browserSuite, chooseFile, driver, openPage, pauseClock, waitForStatus } from './support.mjs';

const { browser, fixture } = await browserSuite();

// Left note at column 0 row 0 pointing down, right note at column 3 row 2 pointing up-left, a
// dot, an upright and an overhead wall, and two light events on the left beams.
const handMade = {
  notes: [
    { t: 2, col: 0, row: 0, dir: 1, hand: 0, double: false },
    { t: 3, col: 3, row: 2, dir: 4, hand: 1, double: false },
    { t: 4, col: 1, row: 1, dir: 8, hand: 0, double: false },
  ],
  walls: [
    { t: 5, dur: 1, col: 0, width: 1, type: 0 },
    { t: 6, dur: 0, col: 0, width: 4, type: 1 },
    { t: 7, dur: 2, col: 1, width: 2, type: 0, y: 1, h: 2 },
  ],
  events: [
    { t: 1, type: 2, value: 1 },
    { t: 8, type: 2, value: 0 },
  ],
  njs: 10,
};
const context = { duration: 20, beatTimes: [0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4], meter: 4, downPhase: 1, sections: [], loud: null };

async function freshPage() {
  const opened = await openPage(browser);
  await opened.nw.run(
    (h, [map, ctx]) => {
      h.viewer.setMap(map, ctx);
      h.setPos(0);
    },
    [handMade, context],
  );
  return opened;
}

// Renders at t and reports what the viewer placed, the WebGL error state, and the colour of the
// pixel at each visible note's projected centre.
function frameAt(page, t) {
  return driver(page).run((handle, t) => {
    const v = handle.viewer;
    v.render(t);
    const gl = v.renderer.getContext();
    const w = gl.drawingBufferWidth,
      h = gl.drawingBufferHeight;
    const notes = v.notes.map((n) => {
      // A note that has not come into view yet holds no objects.
      if (!n.group) return { visible: false, pos: null, world: null, rotZ: null, mark: null, markZ: null, pixel: null };
      const p = n.group.position.clone();
      n.group.parent.localToWorld(p);
      const ndc = p.clone().project(v.camera);
      // Around the projected centre (the mark covers the very middle): how many pixels are
      // red-dominant and how many blue-dominant.
      let pixel = null;
      if (n.group.visible) {
        const px = new Uint8Array(4 * 11 * 11);
        gl.readPixels(Math.round(((ndc.x + 1) / 2) * w) - 5, Math.round(((ndc.y + 1) / 2) * h) - 5, 11, 11, gl.RGBA, gl.UNSIGNED_BYTE, px);
        pixel = [0, 0];
        for (let i = 0; i < px.length; i += 4) {
          if (px[i] > px[i + 2] + 40) pixel[0]++;
          if (px[i + 2] > px[i] + 40) pixel[1]++;
        }
      }
      return {
        visible: n.group.visible,
        pos: n.group.position.toArray(),
        world: p.toArray(),
        rotZ: n.group.rotation.z,
        mark: n.mark.geometry.type,
        markZ: n.mark.position.z,
        pixel,
      };
    });
    const walls = v.walls.map((x) => ({
      visible: x.box.visible,
      pos: x.box.position.toArray(),
      size: [x.box.geometry.parameters.width, x.box.geometry.parameters.height, x.box.scale.z],
    }));
    return {
      notes,
      walls,
      trackZ: v.track.position.z,
      beams: v.lightMaterials.map((m) => m.color.toArray()),
      bursts: v.bursts.filter((b) => b.visible).map((b) => [b.material.color.getHexString(), b.material.opacity, b.scale.x]),
      clip: v.renderer.getContext() && v.notes.find((n) => n.cube)?.cube.material.clippingPlanes.map((p) => [p.normal.z, p.constant]),
      glError: gl.getError(),
    };
  }, t);
}

const close = (a, b, eps = 1e-6) => Math.abs(a - b) <= eps;
function assertVec(actual, expected, what) {
  assert.ok(
    actual.every((x, i) => close(x, expected[i], 1e-5)),
    `${what}: ${actual} vs ${expected}`,
  );
}

test('player view: positions, directions, walls, windows and hand colours', async () => {
  const { page, errors, context: c } = await freshPage();
  // Speed is the map's NJS (10). At t = 1.9 the first two notes are ahead of the player.
  let f = await frameAt(page, 1.9);
  assert.ok(close(f.trackZ, 19));
  assertVec(f.notes[0].pos, [-0.9, 0.3, -20], 'left note');
  assertVec(f.notes[1].pos, [0.9, 1.4, -30], 'right note');
  assert.ok(close(f.notes[0].rotZ, 0), 'down is unrotated');
  assert.ok(close(f.notes[1].rotZ, (-3 * Math.PI) / 4), 'up-left');
  assert.ok(close(f.notes[2].rotZ, 0), 'a dot is never turned');
  assert.deepEqual(
    f.notes.map((n) => n.mark),
    ['BufferGeometry', 'BufferGeometry', 'CircleGeometry'],
  );
  assert.ok(close(f.notes[0].markZ, 0.222));
  // Walls: upright rows 0-3, overhead rows 2-3 of zero length (depth 0.05), imported y 1 h 2.
  assertVec(f.walls[0].pos, [-0.9, 1.5 * 0.55 * 0.9, -55], 'upright wall');
  assertVec(f.walls[0].size, [0.6, 3 * 0.55 * 0.9, 10], 'upright size');
  assertVec(f.walls[1].pos, [0, 2 * 0.495 + 0.495 / 2, -60], 'overhead wall');
  assertVec(f.walls[1].size, [2.4, 0.495, 0.05], 'overhead size');
  assertVec(f.walls[2].pos, [0, 0.495 + 0.495, -80], 'imported wall');
  assertVec(f.walls[2].size, [1.2, 2 * 0.495, 20], 'imported size');
  // The player sees 60/10 + 0.2 = 6.2 s ahead and 0.08 s behind.
  assert.deepEqual(
    f.notes.map((n) => n.visible),
    [true, true, true],
  );
  assert.deepEqual(
    f.walls.map((w) => w.visible),
    [true, true, true],
  );
  // The cubes show their hands' colours at their centres.
  const [l, r] = [f.notes[0].pixel, f.notes[1].pixel];
  assert.ok(l[0] > 30 && l[1] === 0, `left cube is red: ${l}`);
  assert.ok(r[1] > 30 && r[0] === 0, `right cube is blue: ${r}`);
  assert.equal(f.clip.length, 0, 'no clipping in the player view');

  f = await frameAt(page, 2.07);
  assert.equal(f.notes[0].visible, true, 'still shown 0.07 s after its time');
  f = await frameAt(page, 2.09);
  assert.equal(f.notes[0].visible, false, 'gone 0.09 s after its time');
  f = await frameAt(page, 6.1);
  assert.deepEqual(
    f.walls.map((w) => w.visible),
    [false, false, true],
    'a wall goes once its end has passed',
  );
  f = await frameAt(page, -4.3);
  assert.deepEqual(
    f.notes.map((n) => n.visible),
    [false, false, false],
    'more than 6.2 s ahead',
  );
  assert.equal(f.glError, 0);
  await page.screenshot({ path: join(artifacts, 'preview_handmade_player.png') });
  assert.deepEqual(errors, []);
  await c.close();
});

test('hologram view: model speed, wider windows and clipping planes', async () => {
  const { page, errors, context: c, nw } = await freshPage();
  await nw.setView('holo');
  assert.equal(await page.evaluate(() => document.getElementById('orbitHint').classList.contains('hidden')), false);
  assert.deepEqual(await page.$$eval('#viewSeg button', (bs) => bs.map((b) => b.classList.contains('on'))), [false, true]);
  let f = await frameAt(page, 1);
  assert.ok(close(f.trackZ, 1.4));
  assertVec(f.notes[0].pos, [-0.9, 0.3, -2.8], 'note at 1.4 units per second');
  // The model is scaled by 0.42 and stands at (0, 1.2, 0.6).
  assertVec(f.notes[0].world, [-0.9 * 0.42, 1.2 + 0.3 * 0.42, 0.6 + 0.42 * (-2.8 + 1.4)], 'world place');
  assert.deepEqual(
    f.clip,
    [
      [1, 4.692],
      [-1, 1.776],
    ].map(([z, k]) => [z, f.clip.find((p) => p[0] === z)[1]]),
  );
  assert.ok(close(f.clip[0][1], 4.692, 1e-9) && close(f.clip[1][1], 1.776, 1e-9));
  // 9.5 s ahead, 2.5 s behind.
  f = await frameAt(page, 4.4);
  assert.deepEqual(
    f.notes.map((n) => n.visible),
    [true, true, true],
    '2.4 s after the first note',
  );
  f = await frameAt(page, 4.6);
  assert.equal(f.notes[0].visible, false, '2.6 s after the first note');
  f = await frameAt(page, -7.4);
  assert.deepEqual(
    f.notes.map((n) => n.visible),
    [true, false, false],
    '9.4 s before the first',
  );
  assert.equal(f.bursts.length, 0, 'no bursts in the hologram view');
  assert.equal(f.glError, 0);
  assert.deepEqual(errors, []);
  await c.close();
});

test('light events switch the beam groups; a silent window is dark', async () => {
  const { page, errors, context: c } = await freshPage();
  let f = await frameAt(page, 0.5);
  assert.deepEqual(f.beams[2], [0, 0, 0], 'before the first event');
  f = await frameAt(page, 1.5);
  assert.ok(f.beams[2][2] > 0.2 && f.beams[2][0] < f.beams[2][2], `left beams lit in the right colour: ${f.beams[2]}`);
  assert.deepEqual(
    [0, 1, 3, 4].map((g) => f.beams[g]),
    [
      [0, 0, 0],
      [0, 0, 0],
      [0, 0, 0],
      [0, 0, 0],
    ],
  );
  f = await frameAt(page, 3.95);
  assert.ok(f.beams[2][2] > 0.2, 'lit 2.95 s after its event');
  f = await frameAt(page, 4.0);
  assert.deepEqual(f.beams[2], [0, 0, 0], 'three seconds after its last event the group is dark');
  f = await frameAt(page, 8.2);
  assert.deepEqual(f.beams[2], [0, 0, 0], 'value 0 turns it off');
  assert.deepEqual(errors, []);
  await c.close();
});

test('bursts: a ring for notes passed within 0.25 s, in the hand colour, at most 16', async () => {
  const { page, errors, context: c } = await freshPage();
  let f = await frameAt(page, 2.1);
  assert.equal(f.bursts.length, 1);
  assert.equal(f.bursts[0][0], 'ff2a55', 'in the left hand colour');
  assert.ok(close(f.bursts[0][1], 1 - 0.1 / 0.25, 1e-6) && close(f.bursts[0][2], 1.5, 1e-6));
  f = await frameAt(page, 2.3);
  assert.equal(f.bursts.length, 0, 'a note 0.3 s ago has no ring');
  await driver(page).run((h) => {
    const notes = Array.from({ length: 20 }, (_, i) => ({ t: 5 + i * 0.01, col: i % 4, row: 0, dir: 1, hand: i % 2, double: false }));
    h.viewer.setMap({ notes, walls: [], events: [], njs: 16 }, {});
  });
  f = await frameAt(page, 5.2);
  assert.equal(f.bursts.length, 16);
  assert.deepEqual(errors, []);
  await c.close();
});

test('a generated map shows in both views; switching maps and views leaks nothing; dispose frees all', async () => {
  const { page, errors, context: c, nw } = await openPage(browser, undefined, { clock: true });
  await chooseFile(page, fixture);
  await waitForStatus(page, /^Analyzed in/);
  await pauseClock(page);
  const counts = () => nw.gpuMemory();
  for (const [view, t] of [
    ['player', 7.5],
    ['player', 16.2],
    ['player', 33],
    ['holo', 7.5],
    ['holo', 16.2],
    ['holo', 33],
  ]) {
    await nw.showAt(view, t);
    await page.clock.runFor(250);
    await page.locator('.stage').screenshot({ path: join(artifacts, `preview_fixture_${view}_${t}s.png`) });
  }
  // The fixture's Expert map with lights off: no beam is ever lit.
  await page.uncheck('#lights');
  await nw.remap();
  for (const t of [8, 16.5, 25]) {
    const f = await frameAt(page, t);
    assert.ok(
      f.beams.every((b) => b.every((x) => x === 0)),
      `dark at ${t}`,
    );
  }
  await page.check('#lights');
  await nw.remap();
  const lit = await frameAt(page, 16.5);
  assert.ok(
    lit.beams.some((b) => b.some((x) => x > 0)),
    'the lightshow lights the stage',
  );

  // The same map drawn once in each view: what the renderer holds for it.
  const settle = () =>
    nw.run((h) => {
      h.setTab('Expert');
      h.showMap();
      for (const v of ['holo', 'player']) {
        h.setView(v);
        h.viewer.render(12);
      }
    });
  const switchMaps = async () => {
    for (let i = 0; i < 20; i++) {
      await nw.run((h, i) => {
        h.setTab(['Normal', 'Hard', 'Expert', 'ExpertPlus'][i % 4]);
        h.showMap();
        h.viewer.render(10 + i);
        h.setView(i % 2 ? 'holo' : 'player');
        h.viewer.render(10 + i);
      }, i);
    }
  };
  // Shapes shared by every map (a bomb's, a chain link's) reach the renderer the first time a
  // map draws one: the count is taken once every map has been drawn.
  await switchMaps();
  await settle();
  const before = await counts();
  await switchMaps();
  await settle();
  assert.deepEqual(await counts(), before);
  await nw.run((h) => h.viewer.dispose());
  await page.clock.runFor(100);
  assert.deepEqual(await counts(), { geometries: 0, textures: 0 });
  assert.deepEqual(errors, []);
  await c.close();
});

test("an imported map shows the info tempo's beat grid and no section bands", async () => {
  const { context: c, nw } = await openPage(browser);
  const grid = await nw.run((h) => {
    const v = h.viewer;
    h.fakeLevel({ bpm: 120, duration: 2.1 });
    h.setMaps({ Hard: { notes: [], walls: [{ t: 0.5, dur: 1, col: 1, width: 1, type: 0, y: 1, h: 2 }], events: [], njs: 0 } });
    h.setTab('Hard');
    h.showMap();
    return { beats: v.ctx.beatTimes, speed: v.speed, meter: v.ctx.meter, sections: v.ctx.sections.length };
  });
  assert.deepEqual(grid, { beats: [0, 0.5, 1, 1.5, 2], speed: 16, meter: 4, sections: 0 });
  await c.close();
});

// Counts the preview's frames on a page whose clock stands still (`pauseClock`): frames come only
// as the test moves the page's clock on, so a change's frames and a still page's none are counted
// over the page's own time, however slowly a software renderer draws them.
async function countRenders(page) {
  await driver(page).run((h) => {
    const v = h.viewer;
    window.__renders = 0;
    const render = v.render.bind(v);
    v.render = (t) => {
      window.__renders++;
      render(t);
    };
  });
  const count = () => page.evaluate(() => window.__renders);
  return {
    // Runs `change(handle)` in the page and answers how many frames it brought over the next
    // 1.5 s of the page's clock.
    async after(change) {
      const before = await count();
      await driver(page).run(change);
      await page.clock.runFor(1500);
      return (await count()) - before;
    },
    // The frames drawn over the next `ms` of the page's clock.
    async still(ms = 1500) {
      const before = await count();
      await page.clock.runFor(ms);
      return (await count()) - before;
    },
  };
}

test('the frame loop draws while playing, seeking, orbiting and resizing, and not while nothing changes', async () => {
  const { page, errors, context: c, nw } = await openPage(browser, undefined, { clock: true });
  await chooseFile(page, fixture);
  await waitForStatus(page, /^Analyzed in/);
  await pauseClock(page);
  const renders = await countRenders(page);
  await renders.still(1000);
  assert.equal(await renders.still(), 0, 'a still page draws nothing');
  await nw.play();
  assert.ok((await renders.still(500)) >= 2, 'drawing while playing');
  await renders.after((h) => h.stop()); // the last frame, showing where it stopped
  assert.equal(await renders.still(), 0, 'stopped: still again');

  // One change, one frame (or two, when a change lands while a frame is on its way).
  for (const [what, change] of [
    ['a seek', (h) => h.seek(20)],
    ['another view', (h) => h.setView('holo')],
    ['another tab', () => document.querySelector('#tabs button[data-tab="Hard"]').click()],
  ]) {
    const n = await renders.after(change);
    assert.ok(n >= 1 && n <= 2, `${what}: ${n} frames`);
  }
  // A resize reaches the page when its layout is next worked out, on the browser's own time.
  const width = await page.evaluate(() => document.getElementById('preview').width);
  await page.setViewportSize({ width: 1300, height: 900 });
  await nw.until((_, w) => document.getElementById('preview').width !== w, width);
  assert.ok((await renders.still(2500)) >= 1, 'a resize draws');
  assert.equal(await renders.still(), 0);

  // Orbiting the hologram draws while the drag lasts and while the orbit eases out, then stops.
  const box = await page.locator('#preview').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) {
    await page.mouse.move(box.x + box.width / 2 + 12 * i, box.y + box.height / 2 + 2 * i);
    await page.clock.runFor(20);
  }
  await page.mouse.up();
  assert.ok((await renders.still(2000)) >= 1, 'orbiting draws');
  await page.clock.runFor(3000);
  assert.equal(await renders.still(), 0, 'once the orbit has settled nothing is drawn');
  await page.locator('.stage').screenshot({ path: join(artifacts, 'preview_idle_after_orbit.png') });
  assert.deepEqual(errors, []);
  await c.close();
});

test('a lost drawing context is reported on the stage and the preview draws again once it is restored', async () => {
  const { page, errors, context: c, nw } = await freshPage();
  const lose = await nw.run((h) => {
    const ext = h.viewer.renderer.getContext().getExtension('WEBGL_lose_context');
    window.__loseContext = ext;
    ext.loseContext();
    return !!ext;
  });
  assert.ok(lose);
  await page.waitForFunction(() => !document.getElementById('glLost').classList.contains('hidden'));
  assert.match(await page.textContent('#glLost'), /lost its graphics context/);
  await page.locator('.stage').screenshot({ path: join(artifacts, 'preview_context_lost.png') });
  // While lost a frame is no error.
  await nw.run((h) => h.viewer.render(1.9));
  await page.evaluate(() => window.__loseContext.restoreContext());
  await page.waitForFunction(() => document.getElementById('glLost').classList.contains('hidden'));
  const f = await frameAt(page, 1.9);
  const [l, r] = [f.notes[0].pixel, f.notes[1].pixel];
  assert.ok(l[0] > 30 && r[1] > 30, `the cubes are drawn again in their colours: ${l} ${r}`);
  assert.equal(f.glError, 0);
  assert.deepEqual(errors, []);
  await c.close();
});

test('the ring turns with the song time, not with the frames drawn', async () => {
  const { errors, context: c, nw } = await freshPage();
  const angles = await nw.run((h) => {
    const v = h.viewer;
    const events = [
      { t: 1, type: 8, value: 0 },
      { t: 2, type: 8, value: 0 },
    ];
    v.setMap({ notes: [], walls: [], events, njs: 10 }, {});
    const at = (t, frames = 1) => {
      for (let i = 0; i < frames; i++) v.render(t);
      return v.ring.rotation.z;
    };
    return { once: at(10), many: at(10, 30), before: at(0.5), between: at(2.5), back: at(10) };
  });
  const close6 = (a, b) => Math.abs(a - b) < 1e-6;
  assert.ok(close6(angles.once, angles.many) && close6(angles.once, angles.back), `${JSON.stringify(angles)}`);
  // 0.12 rad a second, and 0.24 rad a second more for 3 s after each ring event.
  assert.ok(close6(angles.before, 0.06), `before the events: ${angles.before}`);
  assert.ok(close6(angles.between, 0.3 + 0.24 * (1.5 + 0.5)), `between: ${angles.between}`);
  assert.ok(close6(angles.once, 1.2 + 0.24 * 6), `long after: ${angles.once}`);
  assert.deepEqual(errors, []);
  await c.close();
});

test('a frame of the player view allocates no objects: placing the notes, walls, bursts and lights of a long map', async () => {
  const { page, errors, context: c } = await openPage(browser);
  await chooseFile(page, fixture);
  await waitForStatus(page, /^Analyzed in/);
  await driver(page).run((h) => {
    h.setTab('ExpertPlus');
    h.showMap();
  });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.enable');
  // Warm the code up first so that what is measured is the optimised frame.
  await driver(page).run((h, n) => {
    const viewer = h.viewer;
    const d = h.analysis().duration;
    window.__probe = function frameProbe() {
      for (let i = 0; i < n; i++) viewer.update((i / n) * d);
    };
    window.__probe();
  }, 5000);
  await cdp.send('HeapProfiler.startSampling', {
    samplingInterval: 64,
    includeObjectsCollectedByMajorGC: true,
    includeObjectsCollectedByMinorGC: true,
  });
  await page.evaluate(() => window.__probe());
  const { profile } = await cdp.send('HeapProfiler.stopSampling');
  // Everything allocated beneath the probe, the probe's own loop left out.
  let total = 0;
  const under = (node, inside) => {
    const here = inside || node.callFrame.functionName === 'frameProbe';
    if (inside) total += node.selfSize;
    for (const child of node.children) under(child, here);
  };
  under(profile.head, false);
  // What is left is the engine boxing numbers, about 30 bytes a frame; a map, a colour or a
  // closure made each frame comes to 1 KB a frame.
  assert.ok(total < 250000, `${total} bytes allocated over 5000 frames`);
  assert.deepEqual(errors, []);
  await c.close();
});

test('the page put away takes off its listeners, stops the song and frees the preview', async () => {
  const { page, errors, context: c, nw } = await openPage(browser, undefined, { clock: true });
  await chooseFile(page, fixture);
  await waitForStatus(page, /^Analyzed in/);
  await pauseClock(page);
  const renders = await countRenders(page);
  await nw.play();
  // A moment of the song and of the page's timers: the tick timer and the frame loop are going.
  await nw.until((h) => h.playhead() >= 0.3);
  await page.clock.runFor(300);
  await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false })));
  const after = await nw.run((h) => ({
    playing: h.playing(),
    timer: h.tickTimer(),
    disposed: h.viewer.disposed,
    memory: { ...h.viewer.renderer.info.memory },
  }));
  assert.deepEqual(after, { playing: false, timer: null, disposed: true, memory: { geometries: 0, textures: 0 } });
  await renders.still(1000); // a frame already on its way
  assert.equal(await renders.still(), 0, 'no frame is drawn');
  await page.keyboard.press('Space');
  assert.equal(await nw.playing(), false, 'the keys are off');
  assert.deepEqual(errors, []);
  await c.close();
});
