// The page's pure helpers and its worker link, under Node. The link is driven through a real
// MessageChannel, with the far port answering as a worker would (late, twice, or for the wrong id).
import test from 'node:test';
import assert from 'node:assert/strict';
import { MessageChannel } from 'node:worker_threads';
import { importPageModule } from './support.mjs';

const dom = await importPageModule('src/ui/dom.ts');
const format = await importPageModule('src/ui/format.ts');
const sections = await importPageModule('src/ui/sections.ts');
const settings = await importPageModule('src/ui/settings.ts');
const link = await importPageModule('src/ui/worker_link.ts');

test('times, tempos and markup', () => {
  assert.deepEqual([0, -5, 187.9, 765, 59.999].map(format.formatTime), ['0:00', '0:00', '3:07', '12:45', '0:59']);
  assert.equal(format.formatBpm(128), '128');
  assert.equal(format.formatBpm(127.5), '127.50');
  for (const [v, ok] of [
    [25, false],
    [30, false],
    [30.01, true],
    [399.9, true],
    [400, false],
    [450, false],
    [NaN, false],
  ]) {
    assert.equal(format.usableTempo(v, { min: 30, max: 400, openEnds: true }), ok, String(v));
  }
  assert.equal(format.usableTempo(1, { min: 1, max: 2, openEnds: false }), true);
  const limits = { locked: 0.03, loose: 0.06 };
  assert.deepEqual(
    [0, 0.029, 0.03, 0.059, 0.06, 0.139].map((p90) => format.gridFitLevel(p90, limits)),
    ['ok', 'ok', 'warn', 'warn', 'bad', 'bad'],
  );
  assert.equal(format.escapeHtml(`<b a="x">&`), '&lt;b a=&quot;x&quot;&gt;&amp;');
});

test('progress shows each new stage at once and moves within a stage at most four times a second', () => {
  let t = 0;
  const shown = [];
  const report = dom.throttledProgress(
    (f, text) => shown.push([f, text]),
    () => t,
  );
  // [time in ms, fraction, stage text, shown?]
  const steps = [
    [0, 0.1, 'Spectrum…', true],
    [100, 0.2, 'Spectrum…', false],
    [249, 0.3, 'Spectrum…', false],
    [250, 0.4, 'Spectrum…', true],
    [260, 0.5, 'Onsets…', true],
    [270, 0.6, 'Onsets…', false],
    [280, 0.7, 'Spectrum…', true],
    [600, 0.8, 'Spectrum…', true],
  ];
  for (const [at, f, text, expected] of steps) {
    t = at;
    const before = shown.length;
    report(f, text);
    assert.equal(shown.length > before, expected, `${text} at ${at} ms`);
  }
  assert.deepEqual(shown.at(-1), [0.8, 'Spectrum…']);
});

test('section overrides follow the sections by overlap of more than half', () => {
  const focus = { kick: 2, snare: 1, hat: 1, bass: 1, vocals: 0, melody: 1 };
  const old = [
    { start: 0, end: 10, focus, densityMult: 1.5 },
    { start: 10, end: 20, densityMult: 0 },
    { start: 20, end: 30, densityMult: 0.5 },
  ];
  const fresh = [
    { start: 0, end: 12 }, // 10 s of 12 in the first: carried
    { start: 12, end: 22 }, // 8 s in the second, which has no override
    { start: 22, end: 28 }, // inside the third: carried
    { start: 24, end: 40 }, // 6 s of 16: dropped
  ];
  sections.carryOverrides(old, fresh);
  assert.deepEqual(fresh[0].focus, focus);
  assert.notEqual(fresh[0].focus, focus, 'a copy, not the old object');
  assert.equal(fresh[0].densityMult, 1.5);
  assert.equal(fresh[1].focus, undefined);
  assert.equal(fresh[1].densityMult, undefined, 'a zero density is not carried');
  assert.equal(fresh[2].densityMult, 0.5);
  assert.equal(fresh[3].densityMult, undefined);
});

test('settings fall back when storage throws', () => {
  const broken = settings.makeSettingsStore(() => {
    throw new Error('SecurityError');
  });
  assert.equal(broken.get('nw.mapper', ''), '');
  assert.doesNotThrow(() => broken.set('nw.mapper', 'me'));
  const items = new Map();
  const store = settings.makeSettingsStore(() => ({ getItem: (k) => items.get(k) ?? null, setItem: (k, v) => items.set(k, v) }));
  assert.equal(store.get('nw.mapper', 'x'), 'x');
  store.set('nw.mapper', 'me');
  assert.equal(store.get('nw.mapper', ''), 'me');
});

// The far end of the channel, answering what it is told to.
function fakeWorker() {
  const { port1, port2 } = new MessageChannel();
  const received = [];
  port2.on('message', (m) => received.push(m));
  const waitFor = async (n) => {
    while (received.length < n) await new Promise((r) => setTimeout(r, 5));
  };
  port1.start();
  return { port: port1, received, waitFor, reply: (m) => port2.postMessage(m), close: () => (port1.close(), port2.close()) };
}

test('the worker link settles each request with its own reply only', async () => {
  const w = fakeWorker();
  const l = new link.WorkerLink(w.port);
  const progress = [];
  const first = l.call({ kind: 'analyze', mono: new Float32Array(4) }, [], (s, p) => progress.push([s, p]));
  const second = l.call({ kind: 'analyze', mono: new Float32Array(4), bpm: 70 });
  await w.waitFor(1);
  // Only the first is sent while it is pending.
  await new Promise((r) => setTimeout(r, 30));
  assert.equal(w.received.length, 1);
  const id1 = w.received[0].id;
  w.reply({ id: id1 + 1, kind: 'analysis', A: 'wrong' }); // not the pending request: dropped
  w.reply({ id: id1, kind: 'progress', stage: 'Tempo', p: 0.72 });
  w.reply({ id: id1, kind: 'analysis', A: 'first' });
  const r1 = await first;
  assert.equal(r1.A, 'first');
  assert.deepEqual(progress, [['Tempo', 0.72]]);
  await w.waitFor(2);
  const req2 = w.received[1];
  assert.equal(req2.bpm, 70);
  assert.notEqual(req2.id, id1);
  w.reply({ id: id1, kind: 'analysis', A: 'late duplicate' }); // an old reply never settles the new one
  w.reply({ id: req2.id, kind: 'error', message: 'The song is silent: there is nothing to map' });
  await assert.rejects(second, /The song is silent/);
  // A failed request leaves the link usable.
  const third = l.call({ kind: 'analyze', mono: new Float32Array(4) });
  await w.waitFor(3);
  w.reply({ id: w.received[2].id, kind: 'analysis', A: 'third' });
  assert.equal((await third).A, 'third');
  // A final reply of another kind than the request's settles it as a failure, not as a result.
  const fourth = l.call({ kind: 'encode', channels: [], sampleRate: 22050, pad: 0 });
  await w.waitFor(4);
  assert.equal(w.received[3].kind, 'encode');
  w.reply({ id: w.received[3].id, kind: 'analysis', A: 'not ogg' });
  await assert.rejects(fourth, /the worker answered "analysis" where "ogg" was due/);
  assert.equal(l.busy, false);
  l.dispose();
  w.close();
});
