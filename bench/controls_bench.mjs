// What steering costs in headless Chromium: a slider drag (20 input events 16 ms apart) on a long
// song, from the last event to refreshed maps, stats and timeline and to the first frame after
// them (the 80 ms wait included); and drawTimeline for a 10-minute song at pixel ratio 2, with its
// static layers drawn afresh and copied; and one touch-up of picked notes, from the action to the
// map strip, the 3D preview, the stats and the flow badge showing it. Each beside a baseline of the
// same run: the bare remap and the bare wait.
// usage: node bench/controls_bench.mjs [SECONDS=240]
import { join } from 'node:path';
import { chooseFile, launch, makeFixtureSong, pageUrl, tempDir, waitForStatus } from '../tests/page/support.mjs';

const seconds = Number(process.argv[2] ?? 240);
const tmp = tempDir('nw-bench-');
const browser = await launch();
try {
  for (const [secs, scale] of [
    [seconds, 1],
    [600, 2],
  ]) {
    const song = makeFixtureSong(join(tmp.dir, `song${secs}.wav`), secs);
    const context = await browser.newContext({ viewport: { width: 1440, height: 1000 }, deviceScaleFactor: scale });
    const page = await context.newPage();
    await page.goto(pageUrl);
    await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 120000 });
    await chooseFile(page, song);
    await waitForStatus(page, /^Analyzed in/, 900000);
    const r = await page.evaluate(async () => {
      const { app, remap, S, state } = window.__nw;
      // The timeline keeps its static layers until what they show changes: drawn afresh after
      // a remap or a new selection (a new sections list stands for one), copied otherwise.
      // The loudness and lanes are kept apart again, until the song or the view changes (a new
      // loudness curve stands for one).
      const draws = [];
      const copies = [];
      const whole = [];
      for (let i = 0; i < 5; i++) {
        S.A.sections = S.A.sections.slice();
        let t0 = performance.now();
        app.views.drawTimeline();
        draws.push(performance.now() - t0);
        t0 = performance.now();
        app.views.drawTimeline();
        copies.push(performance.now() - t0);
        state.song.loud = state.song.loud.slice();
        S.A.sections = S.A.sections.slice();
        t0 = performance.now();
        app.views.drawTimeline();
        whole.push(performance.now() - t0);
      }
      const remaps = [];
      for (let i = 0; i < 5; i++) {
        const t0 = performance.now();
        remap();
        remaps.push(performance.now() - t0);
      }
      const drags = [];
      const framed = [];
      for (let k = 0; k < 3; k++) {
        let done = 0;
        let frame = 0;
        const draw = app.views.drawTimeline;
        const replan = app.views.replanTicks;
        app.views.drawTimeline = () => {
          draw();
          done = performance.now();
        };
        // The remap's last step; the frame it asked for is drawn before this one's callback.
        app.views.replanTicks = () => {
          replan();
          requestAnimationFrame(() => (frame = performance.now()));
        };
        const e = document.getElementById('walls');
        let last = 0;
        for (let i = 0; i < 20; i++) {
          e.value = String(0.2 + (k * 20 + i) * 0.005);
          e.dispatchEvent(new Event('input'));
          last = performance.now();
          await new Promise((r) => setTimeout(r, 16));
        }
        while (!done || !frame) await new Promise((r) => setTimeout(r, 5));
        app.views.drawTimeline = draw;
        app.views.replanTicks = replan;
        drags.push(done - last);
        framed.push(frame - last);
      }
      // A touch-up: a cut set on the notes of one moment mid-song, then the strip and the preview
      // drawn for it (the stats, the badge and the preview's objects are made in the edit itself).
      const edits = [];
      const tab = state.shown.tab;
      const notes = state.shown.maps[tab].notes;
      for (let i = 0; i < 7; i++) {
        const n = notes[Math.floor(((i + 1) * notes.length) / 9)];
        window.__nw.pickNotes([{ t: n.t, hand: n.hand, col: n.col, row: n.row }]);
        const t0 = performance.now();
        window.__nw.editNotes({ kind: 'cut', dir: i % 2 ? 2 : 3 });
        window.__nw.drawStrip();
        window.__nw.viewer.render(n.t);
        edits.push(performance.now() - t0);
      }
      const mid = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      return {
        draw: mid(draws),
        whole: mid(whole),
        copy: mid(copies),
        remap: mid(remaps),
        drag: mid(drags),
        framed: mid(framed),
        edit: mid(edits),
        notes: notes.length,
      };
    });
    console.log(
      `${secs} s song at pixel ratio ${scale}: drawTimeline ${r.draw.toFixed(1)} ms after a remap, ${r.whole.toFixed(1)} ms with every layer drawn (target < 30 ms), ` +
        `${r.copy.toFixed(1)} ms copying them; bare remap ${r.remap.toFixed(1)} ms; slider drag -> timeline refreshed ` +
        `${r.drag.toFixed(1)} ms, -> first frame ${r.framed.toFixed(1)} ms (80 ms wait + remap + frame; target < 150 ms); ` +
        `note edit -> strip, preview, stats and badge ${r.edit.toFixed(1)} ms on ${r.notes} notes ` +
        `(${(r.edit / r.remap).toFixed(2)} x the bare remap; target < 50 ms)`,
    );
    await context.close();
  }
} finally {
  await browser.close();
  tmp.remove();
}
