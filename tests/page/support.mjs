// What the page tests share: Chromium driven by playwright-core, the page file, the native
// command line, the fixture song, and `notewright serve` with a private data folder.
import { chromium } from 'playwright-core';
import test from 'node:test';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const root = resolve(here, '../..');
export const buildDir = resolve(process.env.NW_BUILD_DIR ?? join(root, 'build'));
export const pagePath = join(buildDir, 'page/notewright.html');
export const pageUrl = pathToFileURL(pagePath).href;
export const cli = join(buildDir, 'notewright');
export const artifacts = join(buildDir, 'artifacts');
mkdirSync(artifacts, { recursive: true });

export function tempDir(prefix = 'nw-page-') {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Chromium as root in a closed network: no sandbox, no background traffic; audio may start
// without a gesture so playback tests need no click.
export async function launch() {
  return chromium.launch({
    executablePath: process.env.NW_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu-sandbox',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--autoplay-policy=no-user-gesture-required',
      '--use-gl=angle',
      '--use-angle=swiftshader',
      '--enable-unsafe-swiftshader',
      '--allow-file-access-from-files',
    ],
  });
}

// What a file of browser tests starts with: a temporary folder, one Chromium, the fixture song in
// that folder. A failed test leaves its page open, so every test's pages are closed after it
// lest they slow the next one; the browser and the folder go when the file is done.
export async function browserSuite() {
  const tmp = tempDir();
  const browser = await launch();
  const fixture = makeFixtureSong(join(tmp.dir, 'fixture.wav'));
  test.afterEach(async () => {
    for (const c of browser.contexts()) await c.close();
  });
  test.after(async () => {
    await browser.close();
    tmp.remove();
  });
  return { tmp, browser, fixture };
}

// A browser context whose steps may take their time: two cores shared with a software renderer
// have slow moments that are not failures.
export async function newContext(browser, options = {}) {
  const context = await browser.newContext(options);
  context.setDefaultTimeout(120000);
  context.setDefaultNavigationTimeout(120000);
  return context;
}

// A page with its console errors and page errors collected. `init` runs in the page before the
// page's own script.
export async function openPage(browser, url = pageUrl, { viewport = { width: 1440, height: 1000 }, init } = {}) {
  const context = await newContext(browser, { viewport });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(`pageerror: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(`console: ${m.text()}`);
  });
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 120000 });
  return { context, page, errors };
}

export function run(program, args, options = {}) {
  return execFileSync(program, args, { encoding: 'utf8', maxBuffer: 1 << 28, ...options });
}

export function makeFixtureSong(path, seconds) {
  run(join(buildDir, 'make_fixture_song'), seconds ? [path, String(seconds)] : [path]);
  return path;
}

// Picks a file through the page's own file chooser, as a user does.
export async function chooseFile(page, path) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#drop')]);
  await chooser.setFiles(path);
}

// Waits until the status line says the work is over (or failed) and returns its text.
export async function waitForStatus(page, pattern, timeout = 120000) {
  await page.waitForFunction((source) => new RegExp(source).test(document.getElementById('status').textContent ?? ''), pattern.source, { timeout });
  return page.textContent('#status');
}

// A 22050 Hz 32-bit float stereo WAV of the page's own samples, for the command line.
export function floatWav(left, right) {
  const n = left.length;
  const data = Buffer.alloc(n * 8);
  for (let i = 0; i < n; i++) {
    data.writeFloatLE(left[i], i * 8);
    data.writeFloatLE(right[i], i * 8 + 4);
  }
  const h = Buffer.alloc(44);
  h.write('RIFF', 0);
  h.writeUInt32LE(36 + data.length, 4);
  h.write('WAVE', 8);
  h.write('fmt ', 12);
  h.writeUInt32LE(16, 16);
  h.writeUInt16LE(3, 20); // IEEE float
  h.writeUInt16LE(2, 22);
  h.writeUInt32LE(22050, 24);
  h.writeUInt32LE(22050 * 8, 28);
  h.writeUInt16LE(8, 32);
  h.writeUInt16LE(32, 34);
  h.write('data', 36);
  h.writeUInt32LE(data.length, 40);
  return Buffer.concat([h, data]);
}

// `notewright serve` with its own data folder and home; resolves to its address.
// `home` lets two runs share one data folder, as two launches of the program do; the caller
// removes it then.
export async function serve(env = {}, { home: sharedHome } = {}) {
  const home = sharedHome ? { dir: sharedHome, remove: () => {} } : tempDir('nw-serve-');
  const child = spawn(cli, ['serve'], {
    env: { ...process.env, HOME: home.dir, LOCALAPPDATA: join(home.dir, 'appdata'), ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const url = await new Promise((resolveUrl, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const line = out.split('\n')[0];
      if (out.includes('\n')) resolveUrl(line.trim());
    });
    child.on('exit', (code) => reject(new Error(`notewright serve ended with ${code}`)));
  });
  return {
    url,
    dataDir: join(home.dir, 'appdata', 'Notewright'),
    home: home.dir,
    async stop() {
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));
      home.remove();
    },
  };
}

// A page module compiled on its own for Node, for its pure functions.
export async function importPageModule(relPath) {
  const { build } = await import('esbuild');
  const r = await build({
    entryPoints: [join(root, 'page', relPath)],
    bundle: true,
    write: false,
    format: 'esm',
    platform: 'neutral',
    logLevel: 'error',
  });
  const url = `data:text/javascript;base64,${Buffer.from(r.outputFiles[0].text).toString('base64')}`;
  return import(url);
}

// The JavaScriptCore settings (NAME=VALUE) that notewright-desktop gives its web view, read out of
// the program itself so that WebKitGTK runs here as it runs in the desktop window.
export function desktopEngineEnv() {
  const program = join(buildDir, 'notewright-desktop');
  if (!existsSync(program)) return {};
  const text = readFileSync(program).toString('latin1');
  return Object.fromEntries([...text.matchAll(/\bJSC_(\w+)=([\w.]+)/g)].map((m) => [`JSC_${m[1]}`, m[2]]));
}

// WebKitGTK, the desktop window's engine, driven through its own WebDriver and MiniBrowser under
// a private virtual display, with the desktop window's engine settings unless `env` says
// otherwise. Returns a small client: go(url), run(script, ...args) (an async script whose last
// argument is the callback), and close().
export async function launchWebKit({ env = desktopEngineEnv() } = {}) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolveDisplay, reject) => {
    let out = '';
    xvfb.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolveDisplay(`:${out.trim()}`);
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  const port = 20000 + Math.floor(Math.random() * 20000);
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...env, DISPLAY: display, NO_AT_BRIDGE: '1' },
    stdio: 'ignore',
  });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, path, body) => {
    const r = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body ? JSON.stringify(body) : undefined,
    });
    const json = await r.json();
    if (json.value && json.value.error) throw new Error(`${json.value.error}: ${json.value.message}`);
    return json.value;
  };
  let session = null;
  for (let i = 0; i < 50 && !session; i++) {
    try {
      session = await call('POST', '/session', {
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': {
              binary: '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
              args: ['--automation'],
            },
          },
        },
      });
    } catch {
      await new Promise((r) => setTimeout(r, 200));
    }
  }
  if (!session) throw new Error('WebKitWebDriver did not start');
  const id = session.sessionId;
  await call('POST', `/session/${id}/timeouts`, { script: 300000 });
  return {
    go: (url) => call('POST', `/session/${id}/url`, { url }),
    run: (script, ...args) => call('POST', `/session/${id}/execute/async`, { script, args }),
    async close() {
      await call('DELETE', `/session/${id}`).catch(() => {});
      driver.kill();
      xvfb.kill();
    },
  };
}

// A Float32Array of the page (an expression such as 'window.__nw.S.mono'), moved as base64 text.
export async function pageFloats(page, expr) {
  const b64 = await page.evaluate((e) => {
    const a = new Function(`return ${e}`)();
    const bytes = new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }, expr);
  const buf = Buffer.from(b64, 'base64');
  return new Float32Array(buf.buffer, buf.byteOffset, buf.length / 4);
}
