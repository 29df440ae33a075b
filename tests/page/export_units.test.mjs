// The save dialog's file sizes under Node. (The saved line and the lead-in are the core's, tested
// with it and in the WebAssembly agreement check.)
import test from 'node:test';
import assert from 'node:assert/strict';
import { importPageModule } from './support.mjs';

const dialog = await importPageModule('src/ui/save_dialog.ts');
const exporter = await importPageModule('src/ui/export.ts');

test('file sizes in the save dialog', () => {
  const cases = [
    [0, '1 KB'],
    [511, '1 KB'],
    [1536, '2 KB'],
    [900000, '879 KB'],
    [1048576, '1024 KB'],
    [1048577, '1.0 MB'],
    [15 * 1048576, '15.0 MB'],
  ];
  for (const [bytes, text] of cases) assert.equal(dialog.formatSize(bytes), text, String(bytes));
});

test("a level above the host's limit gets the host's own message before anything is sent", async () => {
  let sent = 0;
  globalThis.fetch = async () => {
    sent++;
    throw new TypeError('Failed to fetch');
  };
  const target = { dir: '/x', name: 'a.zip', game: false, replace: false };
  await assert.rejects(exporter.saveViaHost(target, new Uint8Array(200 * 1048576 + 1)), {
    message: 'the level is larger than 200 MiB — nothing was saved',
  });
  assert.equal(sent, 0);
});
