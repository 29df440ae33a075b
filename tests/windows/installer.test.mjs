// The Windows installer under Wine, in the tests' own prefix. Silently: it installs for this user
// alone (the program in %LOCALAPPDATA%\Programs\Notewright, a Start-menu entry, an entry among the
// installed programs), the program starts from there, and the silent uninstall takes all of that
// away and keeps the data folder. As a user sees it, on a virtual display: the pages to the
// finished one (a screenshot), and the uninstaller asking before it removes the data folder.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { artifacts, root, run, tempDir } from '../page/support.mjs';
import { dataDir, endWine, makePrefix, userDir, virtualDisplay, waitFor, windowsDir, windowsPath, wineEnv, wineRun } from './support.mjs';

const version = execFileSync(join(root, 'packaging/windows/version'), { encoding: 'utf8' }).trim();
const setup = join(process.env.NW_DIST_DIR, `Notewright-Setup-${version}.exe`);
const installDir = join(userDir, 'AppData/Local/Programs/Notewright');
const installDirWin = () => execFileSync('wine', ['winepath', '-w', installDir], { env: wineEnv, encoding: 'utf8' }).trim();
const shortcut = join(userDir, 'AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Notewright.lnk');
const uninstallKey = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Notewright';
const installed = ['Notewright.exe', 'README.txt', 'THIRD-PARTY-LICENSES.txt', 'Uninstall.exe', 'libwebview.dll'];

// The uninstall entry's values, or null when there is none.
function uninstallEntry() {
  try {
    const out = execFileSync('wine', ['reg', 'query', uninstallKey], { env: wineEnv, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    return Object.fromEntries([...out.matchAll(/^\s+(\w+)\s+REG_\w+\s+(.*?)\s*$/gm)].map((m) => [m[1], m[2]]));
  } catch {
    return null;
  }
}

function removeInstall() {
  rmSync(installDir, { recursive: true, force: true });
  rmSync(shortcut, { force: true });
  try {
    execFileSync('wine', ['reg', 'delete', uninstallKey, '/f'], { env: wineEnv, stdio: 'ignore' });
  } catch {}
}

makePrefix();
test.after(() => {
  endWine();
  removeInstall();
});

test('a silent install puts the program in place for this user, it starts from there, and a silent uninstall keeps only the data folder', async () => {
  assert.ok(existsSync(setup), setup);
  removeInstall();
  rmSync(dataDir(), { recursive: true, force: true });

  run(wineRun, [windowsPath(setup), '/S'], { env: process.env });
  assert.deepEqual(readdirSync(installDir).sort(), installed);
  assert.deepEqual(readFileSync(join(installDir, 'Notewright.exe')), readFileSync(join(windowsDir, 'Notewright.exe')));
  assert.deepEqual(readFileSync(join(installDir, 'libwebview.dll')), readFileSync(join(windowsDir, 'libwebview.dll')));
  // The Start-menu entry starts the installed program.
  const target = `${installDirWin()}\\Notewright.exe`;
  const link = readFileSync(shortcut);
  assert.ok(link.toString('latin1').includes(target) || link.toString('utf16le').includes(target), `shortcut to ${target}`);
  const entry = uninstallEntry();
  assert.equal(entry?.DisplayName, 'Notewright');
  assert.equal(entry?.DisplayVersion, version);
  assert.equal(entry?.Publisher, 'Halvard Studio');
  assert.equal(entry?.InstallLocation, installDirWin());
  assert.equal(entry?.UninstallString, `"${installDirWin()}\\Uninstall.exe"`);
  assert.equal(entry?.QuietUninstallString, `"${installDirWin()}\\Uninstall.exe" /S`);
  assert.equal(entry?.DisplayIcon, `${target},0`);

  // The installed program serves its page (the window itself needs WebView2, which Wine lacks).
  const tmp = tempDir('nw-installer-');
  try {
    const urlFile = join(tmp.dir, 'url.txt');
    const host = spawn(wineRun, [target, '--serve-for-tests', windowsPath(urlFile)], { env: process.env, stdio: 'ignore' });
    try {
      const url = (await waitFor("the host's address", () => existsSync(urlFile) && readFileSync(urlFile, 'utf8'))).trim();
      const page = await fetch(url);
      assert.equal(page.status, 200);
      assert.match(await page.text(), /<head><script>window\.NW_DESKTOP=true<\/script>/);
    } finally {
      host.kill();
      endWine();
    }
  } finally {
    tmp.remove();
  }
  writeFileSync(join(dataDir(), 'config.json'), '{"lastDir":"C:\\\\Levels"}\n');

  run(wineRun, [`${installDirWin()}\\Uninstall.exe`, '/S'], { env: process.env });
  // The uninstaller works from a copy of itself, which goes on after the first one has ended.
  await waitFor('the program folder to go', () => !existsSync(installDir));
  await waitFor('the uninstaller to end', () => {
    try {
      execFileSync('wineserver', ['-w'], { env: wineEnv, stdio: 'ignore', timeout: 60000 });
      return true;
    } catch {
      return false;
    }
  });
  assert.equal(existsSync(shortcut), false);
  assert.equal(uninstallEntry(), null);
  assert.deepEqual(readdirSync(dataDir()).sort(), ['config.json', 'crash.log']);
});

test('the installer shows its pages to the finished one, and the uninstaller removes the data folder only when asked to', async () => {
  removeInstall();
  mkdirSync(dataDir(), { recursive: true });
  writeFileSync(join(dataDir(), 'config.json'), '{}\n');
  // A Wine server still running for the registry tool would show the installer on no display.
  endWine();
  const screen = await virtualDisplay();
  try {
    spawn(wineRun, [windowsPath(setup)], { env: screen.env, stdio: 'ignore' });
    const installer = await waitFor('the installer', () => screen.find('^Notewright Setup$'));
    await sleep(1500);
    screen.key(installer, 'Return'); // Welcome: Next
    await sleep(1500);
    screen.key(installer, 'Return'); // Folder: Install
    await waitFor('the installed files', () => existsSync(join(installDir, 'Uninstall.exe')) && uninstallEntry());
    await sleep(3000); // the finished page drawn
    screen.shoot(join(artifacts, 'windows-installer-finished.png'));
    assert.deepEqual(readdirSync(installDir).sort(), installed);
    assert.ok(existsSync(shortcut));
    endWine();

    spawn(wineRun, [`${installDirWin()}\\Uninstall.exe`], { env: screen.env, stdio: 'ignore' });
    // The wizard's title ends in a space, the question's does not.
    const uninstaller = await waitFor('the uninstaller', () => screen.find('^Notewright Uninstall $'));
    await sleep(1500);
    screen.key(uninstaller, 'Return'); // Uninstall
    const question = await waitFor('the question about the data folder', () => screen.find('^Notewright Uninstall$'));
    await sleep(1500);
    screen.shoot(join(artifacts, 'windows-uninstall-question.png'));
    assert.equal(existsSync(installDir), false);
    assert.equal(existsSync(shortcut), false);
    assert.ok(existsSync(join(dataDir(), 'config.json')), 'nothing of the data folder removed before the answer');
    screen.key(question, 'y');
    await waitFor('the data folder to go', () => !existsSync(dataDir()));
    assert.equal(uninstallEntry(), null);
  } finally {
    endWine();
    screen.close();
  }
});
