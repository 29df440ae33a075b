// What the Windows tests share: the Wine prefix of the tests and its paths, waiting, ending
// the prefix's programs, and a virtual display to show windows on.
import { execFileSync } from 'node:child_process';
import { userInfo } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { run, startXvfb } from '../page/support.mjs';

const here = resolve(new URL('.', import.meta.url).pathname);
export const wineRun = join(here, 'wine-run');
export const prefix = process.env.NW_WINE_PREFIX;
export const windowsDir = process.env.NW_WINDOWS_DIR;
export const wineEnv = { ...process.env, WINEPREFIX: prefix, WINEDEBUG: '-all' };
export const driveC = join(prefix, 'drive_c');
export const userDir = join(driveC, 'users', userInfo().username);
export const dataDir = () => join(userDir, 'AppData/Local/Notewright');

// The Windows form of a Linux path: Wine shows the Linux root as drive Z.
export const windowsPath = (p) => 'Z:' + p.replaceAll('/', '\\');

export async function waitFor(what, check, seconds = 90) {
  for (let i = 0; i < seconds * 4; i++) {
    const value = check();
    if (value) return value;
    await sleep(250);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Ends every program of the prefix; nothing to end is no failure.
export function endWine() {
  try {
    execFileSync('wineserver', ['-k'], { env: wineEnv, stdio: 'ignore' });
  } catch {}
}

// The prefix exists before the tests start: wine-run makes it on first use.
export function makePrefix() {
  run(wineRun, ['cmd', '/c', 'exit'], { env: process.env });
}

// A virtual display for the prefix's windows, with xdotool to find windows and press keys and
// ImageMagick to take screenshots.
export async function virtualDisplay() {
  const { xvfb, display } = await startXvfb('1280x800x24');
  const env = { ...process.env, DISPLAY: display };
  return {
    display,
    env,
    // The first window whose title matches, or "" when there is none yet.
    find: (title) => {
      try {
        return execFileSync('xdotool', ['search', '--name', title], { env, encoding: 'utf8' }).trim().split('\n')[0];
      } catch {
        return '';
      }
    },
    key: (window, ...keys) => execFileSync('xdotool', ['key', '--window', window, ...keys], { env }),
    shoot: (path) => execFileSync('import', ['-display', display, '-window', 'root', path]),
    close: () => xvfb.kill(),
  };
}
