// Notewright.exe under Wine. Wine has no WebView2, so the program's window cannot be made: started
// as a user starts it, the program says what is missing and offers the default browser instead.
// Declined, the program ends. Taken, the address reaches the browser through the system's opener
// (Wine's, which hands it to a stand-in for the Linux desktop's opener that records it), Chromium
// on Linux loads it and takes a song to a level installed through the save dialog into a Steam
// library of the Wine prefix, found through Steam's registry key; a second start shows the same
// page rather than serve another, and the program ends after its page has gone or on the page's
// quit button. Last, the window itself, made by a stand-in for the webview library that records
// every call (tests/windows/webview_standin.cpp).
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { artifacts, chooseFile, cli, launch, makeFixtureSong, openPage, run, tempDir, waitForStatus } from '../page/support.mjs';
import { dataDir, driveC, endWine, makePrefix, virtualDisplay, waitFor, windowsDir, windowsPath, wineRun } from './support.mjs';

const exe = join(windowsDir, 'Notewright.exe');
mkdirSync(artifacts, { recursive: true });
makePrefix();
test.after(() => endWine());

const offer =
  /Notewright needs the Microsoft Edge WebView2 Runtime, which is normally built into Windows 10\/11\.\n\nInstall it from https:\/\/\S+ and try again\.\n\n\(the WebView2 runtime could not make a web view\)\n\nYou can use Notewright in your default browser instead: it keeps running until you close its page or quit from it\.\n\nOpen Notewright in the browser now\?/;

// Notewright.exe started as a user starts it, on the display, with the Linux desktop's opener
// replaced by one that records each address it is given (one a line) in `opened`.
function startProgram(screen, tmpDir) {
  const bin = join(tmpDir, 'bin');
  mkdirSync(bin, { recursive: true });
  const opened = join(tmpDir, 'opened.txt');
  writeFileSync(join(bin, 'xdg-open'), '#!/bin/sh\nprintf \'%s\\n\' "$1" >>"$NW_OPENED"\n');
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const env = { ...screen.env, PATH: `${bin}:${process.env.PATH}`, NW_OPENED: opened };
  let stderr = '';
  const program = spawn(wineRun, [exe], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  program.stderr.on('data', (d) => (stderr += d));
  const ended = new Promise((r) => program.once('exit', (code) => r(code)));
  const openedLines = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
  return { ended, stderr: () => stderr.replaceAll('\r\n', '\n'), openedLines };
}

// The question box, answered with the keys given.
async function answerBox(screen, keys, shot) {
  const box = await waitFor('the message box', () => screen.find('^Notewright$'));
  await sleep(1500); // drawn
  if (shot) screen.shoot(shot);
  screen.key(box, ...keys);
}

test('without WebView2 the program says what is missing and offers the browser; declined, it ends and leaves only its data folder and crash log', async () => {
  rmSync(dataDir(), { recursive: true, force: true });
  const screen = await virtualDisplay();
  const tmp = tempDir('nw-windows-');
  try {
    const program = startProgram(screen, tmp.dir);
    await answerBox(screen, ['n'], join(artifacts, 'windows-missing-webview.png'));
    assert.equal(await program.ended, 1);
    assert.match(program.stderr(), offer);
    assert.deepEqual(program.openedLines(), []);
    assert.deepEqual(readdirSync(dataDir()), ['crash.log']);
  } finally {
    screen.close();
    endWine();
    tmp.remove();
  }
});

test('taken to the browser, the page installs a level into the Steam library; a second start shows the same page; the program ends after the page has gone', async () => {
  const tmp = tempDir('nw-windows-');
  const song = join(tmp.dir, 'Notewright - Fixture Song.wav');
  copyFileSync(makeFixtureSong(join(tmp.dir, 'fixture.wav')), song);
  // Steam as the registry names it, with the game in a second library of its list.
  const steam = join(driveC, 'Program Files (x86)/Steam');
  const levels = join(driveC, 'Games/SteamLibrary/steamapps/common/Beat Saber/Beat Saber_Data/CustomLevels');
  mkdirSync(join(steam, 'steamapps'), { recursive: true });
  mkdirSync(levels, { recursive: true });
  rmSync(join(levels, 'Fixture Install'), { recursive: true, force: true });
  writeFileSync(
    join(steam, 'steamapps/libraryfolders.vdf'),
    '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"C:\\\\Program Files (x86)\\\\Steam"\n\t}\n' +
      '\t"1"\n\t{\n\t\t"path"\t\t"C:\\\\Games\\\\SteamLibrary"\n\t}\n}\n',
  );
  run(wineRun, ['reg', 'add', 'HKCU\\Software\\Valve\\Steam', '/v', 'SteamPath', '/t', 'REG_SZ', '/d', 'c:/program files (x86)/steam', '/f'], {
    env: process.env,
  });

  const screen = await virtualDisplay();
  const program = startProgram(screen, tmp.dir);
  const browser = await launch();
  try {
    await answerBox(screen, ['Return']);
    const url = await waitFor('the address given to the browser', () => program.openedLines()[0]);
    assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/$/);
    assert.match(program.stderr(), offer);
    const { page, errors } = await openPage(browser, url);
    assert.equal(await page.evaluate(() => window.NW_DESKTOP), true);
    await page.waitForSelector('#quitBtn:not(.hidden)');
    await chooseFile(page, song);
    assert.match(await waitForStatus(page, /^Analyzed in|^Could not/), /^Analyzed in/);
    await page.waitForFunction(() => window.__nw.state.song.coverBlob !== null);

    await page.click('#exportBtn');
    await page.waitForFunction(() => !document.getElementById('fb').classList.contains('hidden'));
    await page.waitForFunction(() => document.getElementById('fbMsg').textContent !== 'Opening…');
    const side = await page.evaluate(() => [...document.querySelectorAll('#fbSide button')].map((b) => [b.className, b.title]));
    const gamePath = 'C:\\Games\\SteamLibrary\\steamapps\\common\\Beat Saber\\Beat Saber_Data\\CustomLevels';
    assert.ok(
      side.some(([kind, path]) => kind.startsWith('game') && path === gamePath),
      JSON.stringify(side),
    );
    assert.ok(
      side.some(([, path]) => path === 'C:\\'),
      JSON.stringify(side),
    );
    assert.ok(
      side.some(([, path]) => path === 'Z:\\'),
      JSON.stringify(side),
    );
    assert.ok(
      side.some(([, path]) => /^C:\\users\\[^\\]+\\Documents$/.test(path)),
      JSON.stringify(side),
    );

    await page.click('#fbSide button.game');
    await page.waitForFunction((p) => document.getElementById('fbPath').value === p, gamePath);
    await page.fill('#fbName', 'Fixture Install');
    await page.screenshot({ path: join(artifacts, 'windows-host-save-dialog.png') });
    await page.click('#fbSave');
    await page.waitForFunction(
      () =>
        /^(Saved|Installed in Beat Saber: |Export failed: )/.test(document.getElementById('status2').textContent) &&
        !document.getElementById('exportBtn').disabled,
      null,
      { timeout: 300000 },
    );
    const status = await page.textContent('#status2');
    assert.ok(status.startsWith(`Installed in Beat Saber: ${gamePath}\\Fixture Install — `), status);
    await page.screenshot({ path: join(artifacts, 'windows-host-installed.png') });

    const installed = join(levels, 'Fixture Install');
    assert.deepEqual(readdirSync(installed).sort(), [
      'ExpertPlusStandard.dat',
      'ExpertStandard.dat',
      'HardStandard.dat',
      'Info.dat',
      'NormalStandard.dat',
      'cover.jpg',
      'song.egg',
    ]);
    assert.deepEqual(readdirSync(levels), ['Fixture Install']);
    // The installed level, zipped again as it lies, passes the command line's own check.
    const zip = join(tmp.dir, 'installed.zip');
    run('zip', ['-q', '-j', zip, ...readdirSync(installed).map((f) => join(installed, f))]);
    const report = run(cli, ['check', zip]);
    assert.match(report, /Expert\+/);
    assert.deepEqual(errors, []);

    // A second start finds the running program and has the browser show its page.
    const second = startProgram(screen, tmp.dir);
    assert.equal(await second.ended, 0);
    // The opener hands the address on after the second start has ended.
    await waitFor('the second address', () => program.openedLines().length >= 2);
    assert.deepEqual(program.openedLines(), [url, url]);
    assert.equal(screen.find('^Notewright$'), '', 'no second question');

    // The page goes: the program ends a few seconds later, and so does its note for second starts.
    const closed = Date.now();
    await page.close();
    assert.equal(await program.ended, 0);
    console.log(`the program ended ${((Date.now() - closed) / 1000).toFixed(1)} s after its page closed`);
    assert.equal(existsSync(join(dataDir(), 'browser-page.txt')), false);
  } finally {
    await browser.close();
    screen.close();
    endWine();
    tmp.remove();
  }
});

test('the page in the browser ends the program with its quit button', async () => {
  const screen = await virtualDisplay();
  const tmp = tempDir('nw-windows-');
  const browser = await launch();
  try {
    const program = startProgram(screen, tmp.dir);
    await answerBox(screen, ['Return']);
    const url = await waitFor('the address given to the browser', () => program.openedLines()[0]);
    const { page, errors } = await openPage(browser, url);
    await page.waitForSelector('#quitBtn:not(.hidden)');
    await page.screenshot({ path: join(artifacts, 'windows-browser-page.png') });
    await page.click('#quitBtn');
    await page.waitForSelector('#hostEnded:not(.hidden)');
    assert.equal(await program.ended, 0);
    await page.screenshot({ path: join(artifacts, 'windows-browser-ended.png') });
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    screen.close();
    endWine();
    tmp.remove();
  }
});

test('the window: title, size, smallest size, icon, centred, the page navigated to, the profile folder, and a clean end on close (a stand-in web view)', async () => {
  const tmp = tempDir('nw-windows-');
  const app = join(tmp.dir, 'app');
  mkdirSync(app);
  copyFileSync(exe, join(app, 'Notewright.exe'));
  copyFileSync(join(windowsDir, 'standin/libwebview.dll'), join(app, 'libwebview.dll'));
  const record = join(tmp.dir, 'record.txt');
  const lines = () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
  endWine();
  const screen = await virtualDisplay();
  try {
    const program = spawn(wineRun, [windowsPath(join(app, 'Notewright.exe'))], {
      env: { ...screen.env, NW_WEBVIEW_RECORD: windowsPath(record) },
      stdio: 'ignore',
    });
    const ended = new Promise((r) => program.once('exit', (code) => r(code)));
    await waitFor('the window shown', () => lines().some((l) => l.startsWith('icons ')));
    const window = await waitFor('the window', () => screen.find('^Notewright — Halvard Studio$'));
    const said = lines();
    assert.match(said[0], /^create debug=0 parent=none userDataFolder=C:\\users\\[^\\]+\\AppData\\Local\\Notewright\\WebView2$/);
    // A 1280 x 800 screen: 82 % x 85 % raised to at least 1100 x 720; then the smallest size.
    assert.deepEqual(said.slice(1, 4), ['title Notewright — Halvard Studio', 'size 1100 720 hint=0', 'size 1000 680 hint=1']);
    const url = said[4].replace(/^navigate /, '');
    assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/$/);
    const page = await fetch(url);
    assert.equal(page.status, 200);
    assert.match(await page.text(), /window\.NW_DESKTOP=true/);
    const numbers = (name) =>
      said
        .find((l) => l.startsWith(`${name} `))
        .split(' ')
        .slice(1)
        .map(Number);
    assert.deepEqual(numbers('inside'), [1100, 720]);
    const [left, top, right, bottom] = numbers('frame');
    const [wl, wt, wr, wb] = numbers('workarea');
    assert.ok(Math.abs(left - wl - (wr - right)) <= 1 && Math.abs(top - wt - (wb - bottom)) <= 1, `centred: ${said.join(' | ')}`);
    assert.ok(said.includes('icons big=yes small=yes'), said.join(' | '));
    const geometry = execFileSync('xdotool', ['getwindowgeometry', window], { env: screen.env, encoding: 'utf8' });
    assert.match(geometry, /Geometry: 1100x720/);
    await sleep(1000);
    screen.shoot(join(artifacts, 'windows-standin-window.png'));

    // Closed as a user closes it: the program ends with 0 and its server with it.
    execFileSync('xdotool', ['windowfocus', window], { env: screen.env });
    execFileSync('xdotool', ['key', '--clearmodifiers', 'alt+F4'], { env: screen.env });
    assert.equal(await ended, 0);
    assert.deepEqual(lines().slice(-3), ['close', 'run ended', 'destroy']);
    await assert.rejects(fetch(url));
  } finally {
    screen.close();
    endWine();
    tmp.remove();
  }
});
