// Bodies over a route's limit, sent by Chromium to the real host (`notewright serve`): the browser
// sends the whole body before it reads the answer, so the host's reason must survive the bytes it
// does not keep. Nothing of a refused body is written.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, openPage, serve } from './support.mjs';

const host = await serve({ DISPLAY: '', WAYLAND_DISPLAY: '', DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent' });
const browser = await launch();
test.after(async () => {
  await browser.close();
  await host.stop();
});

test("a body over its route's limit gets the host's answer, not a failed fetch", async () => {
  const { page, context } = await openPage(browser, host.url);
  const cases = [
    // 210 MiB announced: refused before a byte is kept.
    ['save', `save?dir=${encodeURIComponent(host.home)}&name=big.zip&overwrite=0`, 210 * 1048576, 'the level is larger than 200 MiB — nothing was saved'],
    ['settings', 'settings', 1048576, 'the settings are larger than 64 KiB — nothing was kept'],
    // The log keeps its first 16 KiB and answers nothing.
    ['log', 'log', 4 * 1048576, null],
  ];
  for (const [label, route, size, error] of cases) {
    const reply = await page.evaluate(
      async ({ route, size }) => {
        try {
          const r = await fetch(route, { method: 'POST', body: new Uint8Array(size).fill(120) });
          return { status: r.status, text: await r.text() };
        } catch (e) {
          return { status: 0, text: String(e) };
        }
      },
      { route, size },
    );
    if (error === null) {
      assert.equal(reply.status, 204, `${label}: ${reply.text}`);
    } else {
      assert.equal(reply.status, 200, `${label}: ${reply.text}`);
      assert.deepEqual(JSON.parse(reply.text), { ok: false, error }, label);
    }
  }
  assert.deepEqual(
    readdirSync(host.home).filter((n) => n.includes('big')),
    [],
  );
  const logged = readFileSync(join(host.dataDir, 'notewright.log'), 'utf8');
  assert.match(logged, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d x{16384}$/m);
  // The host still answers after the bodies it dropped.
  assert.equal(await page.evaluate(async () => (await fetch('fs/places')).status), 200);
  await context.close();
});
