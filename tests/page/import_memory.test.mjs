// The page's import when the core's memory runs out, under Node with the build's WebAssembly core:
// the module's memory is filled to its limit by the module's own allocator, then a level is
// opened. Whether the zip's bytes find no room or the import's own work finds none, the page is
// told "not enough memory to open this file", and once memory is free the same level opens whole.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildDir, cli, importPageModule, makeFixtureSong, run, tempDir } from './support.mjs';

const { PageCore, outOfMemory } = await importPageModule('wasm/core.ts');
const createNotewrightCore = createRequire(import.meta.url)(join(buildDir, 'wasm/notewright_core.js'));

// Takes every block the allocator can give, largest first, so that no later request of more
// than a few bytes succeeds; `keep` bytes are taken first as a block of their own.
function fillMemory(module, keep) {
  const blocks = [];
  const kept = keep ? module._malloc(keep) : 0;
  if (keep) assert.notEqual(kept, 0);
  for (let size = 1 << 30; size >= 16; size >>= 1) {
    for (let p = module._malloc(size); p; p = module._malloc(size)) blocks.push(p);
  }
  return { kept, release: () => blocks.forEach((p) => module._free(p)) };
}

test('a level opened when the core has no memory left says so, and opens whole once it has', async () => {
  const { dir, remove } = tempDir('nw-import-memory-');
  try {
    const level = join(dir, 'level.zip');
    run(cli, ['map', makeFixtureSong(join(dir, 'song.wav'), 8), '--difficulties', 'Normal,Hard', '-o', level]);
    const bytes = new Uint8Array(readFileSync(level));
    const module = await createNotewrightCore();
    const core = new PageCore(module);
    const whole = core.importZip(bytes);
    assert.deepEqual(
      whole.maps.map((m) => m.name),
      ['Standard Normal', 'Standard Hard'],
    );

    const cases = [
      // No room even for the zip's bytes.
      ['the zip', 0],
      // Room for the zip's bytes alone: the import itself runs out.
      ['the import', bytes.length],
    ];
    for (const [label, keep] of cases) {
      const memory = fillMemory(module, keep);
      if (memory.kept) module._free(memory.kept);
      assert.throws(() => core.importZip(bytes), { message: outOfMemory }, label);
      memory.release();
      // Nothing was written where it should not be: the same level reads back the same.
      assert.deepEqual(core.importZip(bytes), whole, label);
    }
    assert.equal(outOfMemory, 'not enough memory to open this file');
  } finally {
    remove();
  }
});
