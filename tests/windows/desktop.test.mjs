// Notewright.exe under Wine. Wine has no WebView2, so the program's window cannot be made: the
// first test starts it as a user does and checks the missing-runtime message box on a virtual
// display; the second starts it with its test-only switch that serves the page without a window,
// and drives that page in Chromium on Linux from a song to a level installed through the save
// dialog into a Steam library of the Wine prefix, found through Steam's registry key.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { userInfo } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { artifacts, chooseFile, cli, launch, makeFixtureSong, openPage, run, tempDir, waitForStatus } from '../page/support.mjs';

const here = resolve(new URL('.', import.meta.url).pathname);
const wineRun = join(here, 'wine-run');
const prefix = process.env.NW_WINE_PREFIX;
const windowsDir = process.env.NW_WINDOWS_DIR;
const exe = join(windowsDir, 'Notewright.exe');
const wineEnv = { ...process.env, WINEPREFIX: prefix, WINEDEBUG: '-all' };
const driveC = join(prefix, 'drive_c');
const dataDir = () => join(driveC, 'users', userInfo().username, 'AppData/Local/Notewright');
mkdirSync(artifacts, { recursive: true });

// The Windows form of a Linux path: Wine shows the Linux root as drive Z.
const windowsPath = (p) => 'Z:' + p.replaceAll('/', '\\');

async function waitFor(what, check, seconds = 90) {
  for (let i = 0; i < seconds * 4; i++) {
    const value = check();
    if (value) return value;
    await sleep(250);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Ends every program of the prefix; nothing to end is no failure.
function endWine() {
  try {
    execFileSync('wineserver', ['-k'], { env: wineEnv, stdio: 'ignore' });
  } catch {}
}

// The prefix exists before the tests start: wine-run makes it on first use.
run(wineRun, ['cmd', '/c', 'exit'], { env: process.env });
test.after(() => endWine());

test('without WebView2 the program says what is missing, ends, and leaves only its data folder and crash log', async () => {
  rmSync(dataDir(), { recursive: true, force: true });
  const display = `:${90 + Math.floor(Math.random() * 9)}`;
  const xvfb = spawn('Xvfb', [display, '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  try {
    await sleep(1500);
    let stderr = '';
    const program = spawn(wineRun, [exe], { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'ignore', 'pipe'] });
    program.stderr.on('data', (d) => (stderr += d));
    const ended = new Promise((r) => program.once('exit', (code) => r(code)));
    const box = await waitFor('the message box', () => {
      try {
        return execFileSync('xdotool', ['search', '--name', '^Notewright$'], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' })
          .trim()
          .split('\n')[0];
      } catch {
        return '';
      }
    });
    await sleep(1500); // drawn
    execFileSync('import', ['-display', display, '-window', 'root', join(artifacts, 'windows-missing-webview.png')]);
    execFileSync('xdotool', ['key', '--window', box, 'Return'], { env: { ...process.env, DISPLAY: display } });
    assert.equal(await ended, 1);
    assert.match(
      stderr.replaceAll('\r\n', '\n'),
      /Notewright needs the Microsoft Edge WebView2 Runtime, which is normally built into Windows 10\/11\.\n\nInstall it from https:\/\/\S+ and try again\.\n\n\(the WebView2 runtime could not make a web view\)/,
    );
    assert.deepEqual(readdirSync(dataDir()), ['crash.log']);
  } finally {
    xvfb.kill();
    endWine();
  }
});

test('the Windows host serves the page, and a level made in Chromium is installed into the Steam library', async () => {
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

  const urlFile = join(tmp.dir, 'url.txt');
  const host = spawn(wineRun, [exe, '--serve-for-tests', windowsPath(urlFile)], { env: process.env, stdio: 'ignore' });
  const browser = await launch();
  try {
    const url = (await waitFor("the host's address", () => existsSync(urlFile) && readFileSync(urlFile, 'utf8'))).trim();
    assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/$/);
    const { page, errors } = await openPage(browser, url);
    assert.equal(await page.evaluate(() => window.NW_DESKTOP), true);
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
  } finally {
    await browser.close();
    host.kill();
    endWine();
    tmp.remove();
  }
});
