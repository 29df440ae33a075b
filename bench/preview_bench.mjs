// The preview's page-side cost per frame (placing, visibility, bursts, lights; the GPU draw left
// out) on a long song's Expert+ map with walls and lights, as the mean of 600 frames (median of five passes) in
// each view, beside the cost on a 40-second song's map in the same run: a dense map must not make a
// frame cost more for being long.
// usage: node bench/preview_bench.mjs [SECONDS=240]
import { join } from 'node:path';
import { chooseFile, launch, makeFixtureSong, openPage, tempDir, waitForStatus } from '../tests/page/support.mjs';

const seconds = Number(process.argv[2] ?? 240);
const tmp = tempDir('nw-bench-');
const browser = await launch();
try {
  const results = {};
  for (const [name, secs] of [
    ['short', 40],
    ['long', seconds],
  ]) {
    const song = makeFixtureSong(join(tmp.dir, `${name}.wav`), secs);
    const { page, context, nw } = await openPage(browser);
    await chooseFile(page, song);
    await waitForStatus(page, /^Analyzed in/, 600000);
    results[name] = await nw.run((h) => {
      const viewer = h.viewer;
      h.setTab('ExpertPlus');
      h.showMap();
      const map = h.maps().ExpertPlus;
      const out = { notes: map.notes.length, walls: map.walls.length, events: map.events.length };
      const duration = h.analysis().duration;
      for (const view of ['player', 'holo']) {
        h.setView(view);
        // The page's clock is coarse: time five passes of 600 frames, keep the median pass.
        const passes = [];
        for (let p = 0; p < 5; p++) {
          const t0 = performance.now();
          for (let i = 0; i < 600; i++) viewer.update((i / 600) * duration);
          passes.push((performance.now() - t0) / 600);
        }
        passes.sort((a, b) => a - b);
        out[view] = passes[2];
      }
      return out;
    });
    await context.close();
  }
  for (const [name, r] of Object.entries(results)) {
    console.log(
      `${name}: ${r.notes} notes, ${r.walls} walls, ${r.events} events; median update ${r.player.toFixed(3)} ms player, ${r.holo.toFixed(3)} ms hologram`,
    );
  }
  console.log(
    `long/short ratio: player ${(results.long.player / results.short.player).toFixed(2)}, hologram ${(results.long.holo / results.short.holo).toFixed(2)} (target under 2 ms per frame)`,
  );
} finally {
  await browser.close();
  tmp.remove();
}
