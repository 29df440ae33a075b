// One export in WebKitGTK, the desktop window's engine, against the real host: the song decoded
// by the window's GStreamer, encoded by the worker's libvorbis, saved through the save dialog; the
// zip on disk is a valid level.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { cli, launchWebKit, makeFixtureSong, pageHandleSource, run, serve, tempDir } from './support.mjs';

const tmp = tempDir();
test.after(() => tmp.remove());

test('an export in WebKitGTK through the save dialog gives a valid level zip', async () => {
  const fixture = makeFixtureSong(join(tmp.dir, 'fixture.wav'));
  const clip = join(tmp.dir, 'clip.wav');
  run('ffmpeg', ['-v', 'error', '-y', '-i', fixture, '-t', '16', clip]);
  const host = await serve();
  const webkit = await launchWebKit();
  try {
    await webkit.go(host.url);
    const result = await webkit.run(
      `const [b64, done] = arguments;
       const $ = (id) => document.getElementById(id);
       const h = () => ${pageHandleSource}();
       const until = (test, then, limit = 240000) => {
         const started = Date.now();
         (function poll() {
           if (test()) then();
           else if (Date.now() - started > limit) done({ timedOut: true, status: $('status').textContent, status2: $('status2').textContent, msg: $('fbMsg').textContent });
           else setTimeout(poll, 100);
         })();
       };
       until(() => document.documentElement.dataset.ready === '1', () => {
         const raw = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
         const dt = new DataTransfer();
         dt.items.add(new File([raw], 'Notewright - WebKit Song.wav'));
         $('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
         until(() => /^Analyzed in|^Could not/.test($('status').textContent) && h().cover(), () => {
           $('exportBtn').click();
           until(() => !$('fb').classList.contains('hidden') && $('fbPath').value && $('fbMsg').textContent !== 'Opening…', () => {
             const dir = $('fbPath').value, name = $('fbName').value;
             $('fbSave').click();
             until(() => /^(Saved|Export failed)/.test($('status2').textContent), () => {
               const buffer = h().buffer();
               done({ status: $('status2').textContent, dir, name, duration: buffer.duration, rate: buffer.sampleRate });
             });
           });
         });
       });`,
      readFileSync(clip).toString('base64'),
    );
    assert.ok(!result.timedOut, JSON.stringify(result));
    assert.equal(result.name, 'Notewright - WebKit Song (Notewright).zip');
    const m = /^Saved (.+) — \d+\.\d MB · (\d+\.\d\d) s lead-in added so the grid lands on whole beats Show in folder$/.exec(result.status);
    assert.ok(m, result.status);
    const zip = m[1];
    assert.equal(zip, join(result.dir, result.name));
    assert.deepEqual(readdirSync(result.dir), [result.name]);

    run('unzip', ['-tq', zip]);
    const check = run(cli, ['check', zip]);
    assert.match(check, /^Tempo 126 BPM, 4 difficulties/m);
    const rows = check.split('\n').filter((l) => /^Standard (Normal|Hard|Expert|Expert\+) /.test(l));
    assert.equal(rows.length, 4, check);
    for (const row of rows) assert.match(row, / clean$/, row);
    const egg = join(tmp.dir, 'song.ogg');
    writeFileSync(egg, run('unzip', ['-p', zip, 'song.egg'], { encoding: 'buffer' }));
    const probe = JSON.parse(
      run('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_name,channels,sample_rate:format=format_name,duration', '-of', 'json', egg]),
    );
    assert.equal(probe.format.format_name, 'ogg');
    assert.equal(probe.streams[0].codec_name, 'vorbis');
    assert.equal(Number(probe.streams[0].sample_rate), result.rate);
    assert.ok(
      Math.abs(Number(probe.format.duration) - (result.duration + Number(m[2]))) < 0.01,
      `${probe.format.duration} s against ${result.duration} + ${m[2]} s`,
    );
  } finally {
    await webkit.close();
    await host.stop();
  }
});
