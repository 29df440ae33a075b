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
// page's own script. With `clock`, the page's timers, performance.now() and animation frames are
// Playwright's fakes from before the page starts; they run with real time until a test pauses
// them (`pauseClock`) and moves them on by hand (`page.clock.runFor`).
/**
 * @param {import('playwright-core').Browser} browser
 * @param {string} [url]
 * @param {{ viewport?: { width: number, height: number }, init?: () => void, clock?: boolean }} [options]
 */
export async function openPage(browser, url = pageUrl, { viewport = { width: 1440, height: 1000 }, init, clock = false } = {}) {
  const context = await newContext(browser, { viewport });
  if (init) await context.addInitScript(init);
  if (clock) await context.clock.install();
  const page = await context.newPage();
  /** @type {string[]} */
  const errors = [];
  page.on('pageerror', (e) => errors.push(`pageerror: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(`console: ${m.text()}`);
  });
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1', null, { timeout: 120000 });
  return { context, page, errors, nw: driver(page) };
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

// A private X display of the given screen (e.g. "1600x1000x24"): the server's process and the
// display's name, once the server has said which it took.
export async function startXvfb(screen) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp'], {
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
  return { xvfb, display };
}

// WebKitGTK, the desktop window's engine, driven through its own WebDriver and MiniBrowser under
// a private virtual display, with the desktop window's engine settings unless `env` says
// otherwise. Returns a small client: go(url), run(script, ...args) (an async script whose last
// argument is the callback), and close().
export async function launchWebKit({ env = desktopEngineEnv() } = {}) {
  const { xvfb, display } = await startXvfb('1600x1000x24');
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

// A Float32Array of the page (what `pick` answers from the page's handle), moved as base64 text.
/**
 * @param {import('playwright-core').Page} page
 * @param {(h: PageHandle) => Float32Array} pick
 * @returns {Promise<Float32Array>}
 */
async function pageFloats(page, pick) {
  const b64 = await inPage(
    page,
    (h, source) => {
      const a = new Function(`return (${source})`)()(h);
      const bytes = new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(s);
    },
    pick.toString(),
  );
  const buf = Buffer.from(b64, 'base64');
  return new Float32Array(buf.buffer, buf.byteOffset, buf.length / 4);
}

// The page's debug handle, read in one place. The page offers `window.__nw` for tests: its
// state record `S` and a few verbs. The fields of `S` that the handle promises to keep are A,
// mono, right, maps, mode, tab, pos and playing, with viewer, setView, seek, play, stop and
// remap beside it; everything else the tests read (the song's buffer, the cover, the selection,
// the seed, timers, the app's views and worker) lives in the record's inner layout, which moves
// as the page grows. Those readers are gathered under "Outside the kept handle" below, so that a
// new layout is followed by editing them alone.
//
// `pageHandle` runs inside the page (it is sent as source, so it may use nothing from here) and
// answers the handle a test script sees; `driver(page)` wraps it for Node.

/**
 * @typedef {{ t: number, col: number, row: number, dir: number, hand: number, double: boolean }} Note
 * @typedef {{ notes: Note[], walls: object[], events: object[], njs: number, movement?: string, stats?: { leads: Record<string, number> } }} MapRecord
 * @typedef {{ start: number, end: number, startBar: number, endBar: number, label: string, level: string, intensity: number, focus?: Record<string, number> | null, densityMult?: number, autoFocus?: Record<string, number> }} Section
 * @typedef {{ start: number }} Bar
 * @typedef {{ bpm: number, duration: number, sections: Section[], bars: Bar[], [key: string]: unknown }} Analysis
 * @typedef {'player' | 'holo'} ViewMode
 * @typedef {'none' | 'gen' | 'zip'} Mode
 * @typedef {{ duration: number, sampleRate: number, numberOfChannels: number, getChannelData(c: number): Float32Array }} SongBuffer
 */

/**
 * What a script running in the page gets from `pageHandle()`.
 * @typedef {object} PageHandle
 * @property {any} viewer the preview's viewer
 * @property {() => Record<string, MapRecord> | null} maps
 * @property {(maps: Record<string, MapRecord> | null) => void} setMaps
 * @property {() => Analysis} analysis
 * @property {() => Float32Array} mono
 * @property {() => Float32Array} right
 * @property {() => Mode} mode
 * @property {() => string} tab
 * @property {(tab: string) => void} setTab
 * @property {() => number} pos
 * @property {(t: number) => void} setPos
 * @property {() => boolean} playing
 * @property {(t: number) => void} seek
 * @property {() => void} play
 * @property {() => void} stop
 * @property {(mode: ViewMode) => void} setView
 * @property {() => void} remap
 * @property {() => number[]} selection outside the kept handle
 * @property {() => SongBuffer} buffer outside the kept handle
 * @property {() => Blob | null} cover outside the kept handle
 * @property {() => number} seed outside the kept handle
 * @property {() => number | null} tickTimer outside the kept handle
 * @property {() => string | undefined} lastName outside the kept handle
 * @property {() => Record<string, number>} songFocus outside the kept handle
 * @property {(style: 'flow' | 'punch') => void} setStyle outside the kept handle
 * @property {(names: string[]) => void} setDifficulties outside the kept handle
 * @property {(level: { bpm: number, duration: number }) => void} fakeLevel outside the kept handle
 * @property {() => number} startAt outside the kept handle: the audio clock time of the song's 0
 * @property {() => number} audioTime outside the kept handle: the playing source's audio clock
 * @property {() => number} playhead outside the kept handle
 * @property {() => void} showMap outside the kept handle
 * @property {() => any} worker outside the kept handle
 * @property {() => { drawTimeline(): void, showMapInViewer(): void, playheadTime(): number }} views outside the kept handle: the drawn views, for benches to time and to wrap
 * @property {(cond: () => boolean) => Promise<void>} until polls a condition on the page's own timers, within one
 *   script (on a page whose clock is paused it would wait for ever: the driver's `until` polls from Node)
 */

/** @returns {PageHandle} */
function pageHandle() {
  /** @type {any} */
  const nw = /** @type {any} */ (window).__nw;
  // The state record behind the kept fields: song, mapping options, the maps shown, playback
  // and the host's preferences.
  const S = nw.state;
  return {
    viewer: nw.viewer,
    maps: () => nw.S.maps,
    setMaps: (maps) => (S.shown.maps = maps),
    analysis: () => nw.S.A,
    mono: () => nw.S.mono,
    right: () => nw.S.right,
    mode: () => nw.S.mode,
    tab: () => nw.S.tab,
    setTab: (tab) => (S.shown.tab = tab),
    pos: () => nw.S.pos,
    setPos: (t) => (S.playback.pos = t),
    playing: () => nw.S.playing,
    seek: (t) => nw.seek(t),
    play: () => nw.play(),
    stop: () => nw.stop(),
    setView: (mode) => nw.setView(mode),
    remap: () => nw.remap(),

    // Outside the kept handle: the state record's inner layout and the app's parts.
    selection: () => S.shown.sel,
    buffer: () => S.song.buffer,
    cover: () => S.song.coverBlob,
    seed: () => S.mapping.seed,
    tickTimer: () => S.playback.tickTimer,
    lastName: () => S.prefs.lastName,
    songFocus: () => S.mapping.songFocus,
    setStyle: (style) => (S.mapping.style = style),
    setDifficulties: (names) => (S.mapping.diffs = new Set(names)),
    fakeLevel: ({ bpm, duration }) => {
      S.song.loaded = { bpm };
      S.song.buffer = { duration };
    },
    startAt: () => S.playback.startAt,
    audioTime: () => S.playback.src.context.currentTime,
    // what the platform says the sound takes from the audio clock to the speakers
    outputDelay: () => {
      const c = S.playback.src.context;
      return (Number.isFinite(c.outputLatency) ? c.outputLatency : 0) + (Number.isFinite(c.baseLatency) ? c.baseLatency : 0);
    },
    playhead: () => nw.app.views.playheadTime(),
    showMap: () => nw.app.views.showMapInViewer(),
    worker: () => nw.app.worker,
    views: () => nw.app.views,

    until: (cond) =>
      new Promise((resolveWait) => {
        const poll = () => (cond() ? resolveWait() : setTimeout(poll, 5));
        poll();
      }),
  };
}

/** The handle's source, for scripts sent to a page by other means (WebKitGTK's WebDriver). */
export const pageHandleSource = `(${pageHandle})`;

/**
 * Runs `fn(handle, arg)` in the page and answers its result.
 * @template A, R
 * @param {import('playwright-core').Page} page
 * @param {(h: PageHandle, arg: A) => R | Promise<R>} fn
 * @param {A} [arg]
 * @returns {Promise<R>}
 */
export function inPage(page, fn, arg) {
  return page.evaluate(`(${fn})(${pageHandleSource}(), ${JSON.stringify(arg ?? null)})`);
}

/**
 * A typed driver of the page in `page`.
 * @param {import('playwright-core').Page} page
 */
export function driver(page) {
  /**
   * @template A, R
   * @param {(h: PageHandle, arg: A) => R | Promise<R>} fn
   * @param {A} [arg]
   * @returns {Promise<R>}
   */
  const run = (fn, arg) => inPage(page, fn, arg);
  return {
    run,
    /**
     * Waits until `fn(handle, arg)` holds in the page (polled from Node, so it works while the
     * page's own clock is paused).
     * @template A
     * @param {(h: PageHandle, arg: A) => unknown} fn
     * @param {A} [arg]
     * @param {number} [timeout]
     */
    async until(fn, arg, timeout = 120000) {
      const end = Date.now() + timeout;
      while (!(await run(fn, arg))) {
        if (Date.now() > end) throw new Error(`the page never met ${fn}`);
        await new Promise((r) => setTimeout(r, 20));
      }
    },
    /** @returns {Promise<Record<string, MapRecord>>} */
    maps: () => run((h) => h.maps()),
    /** @returns {Promise<string[]>} */
    mapNames: () => run((h) => Object.keys(h.maps() ?? {})),
    /** @param {string} diff @returns {Promise<Note[]>} */
    notes: (diff) => run((h, d) => h.maps()?.[d]?.notes ?? [], diff),
    /** @param {string} diff @returns {Promise<number>} */
    noteCount: (diff) => run((h, d) => h.maps()?.[d]?.notes.length ?? 0, diff),
    /** The maps as JSON text, to compare before and after. @returns {Promise<string>} */
    mapsText: () => run((h) => JSON.stringify(h.maps())),
    /** @returns {Promise<Analysis>} */
    analysis: () => run((h) => h.analysis()),
    /** @returns {Promise<Section[]>} */
    sections: () => run((h) => h.analysis().sections),
    /** @returns {Promise<number[]>} the bars' start times */
    bars: () => run((h) => h.analysis().bars.map((b) => b.start)),
    /** @returns {Promise<Mode>} */
    mode: () => run((h) => h.mode()),
    /** @returns {Promise<string>} */
    tab: () => run((h) => h.tab()),
    /** @returns {Promise<boolean>} */
    playing: () => run((h) => h.playing()),
    /** @returns {Promise<number>} where the song stands while stopped */
    position: () => run((h) => h.pos()),
    /** @returns {Promise<ViewMode>} */
    viewMode: () => run((h) => h.viewer.mode),
    /** @param {number} t */
    seek: (t) => run((h, x) => h.seek(x), t),
    play: () => run((h) => h.play()),
    stop: () => run((h) => h.stop()),
    /** @param {ViewMode} mode */
    setView: (mode) => run((h, m) => h.setView(m), mode),
    /** @param {ViewMode} mode @param {number} t */
    showAt: (mode, t) =>
      run((h, [m, x]) => {
        h.setView(m);
        h.seek(x);
      }, /** @type {[ViewMode, number]} */ ([mode, t])),
    remap: () => run((h) => h.remap()),
    /** The renderer's geometries and textures. @returns {Promise<{ geometries: number, textures: number }>} */
    gpuMemory: () => run((h) => ({ ...h.viewer.renderer.info.memory })),
    /** The page's analysis samples, mono and right. */
    async samples() {
      return { mono: await pageFloats(page, (h) => h.mono()), right: await pageFloats(page, (h) => h.right()) };
    },
    // Marks the maps shown now, for `mapsChanged` to compare against.
    markMaps: () => page.evaluate(`{ const h = ${pageHandleSource}(); window.__nwDriverMarked = h.maps(); }`),
    /** @returns {Promise<boolean>} whether new maps came since `markMaps` */
    mapsChanged: () => page.evaluate(`${pageHandleSource}().maps() !== window.__nwDriverMarked`),

    // Outside the kept handle.
    /** @returns {Promise<number[]>} the selected sections */
    selection: () => run((h) => h.selection()),
    /** @returns {Promise<number>} the song's length in seconds */
    duration: () => run((h) => h.buffer().duration),
    /** @returns {Promise<number>} */
    seed: () => run((h) => h.seed()),
    /** @returns {Promise<string | undefined>} the last proposed zip name */
    lastName: () => run((h) => h.lastName()),
    /** @returns {Promise<number>} the cover's size in bytes */
    coverSize: () => run((h) => h.cover()?.size ?? 0),
    /** Waits until the cover is drawn. */
    coverReady: () => page.waitForFunction(`${pageHandleSource}().cover() !== null`),
    /** @returns {Promise<number>} the playhead on the audio clock */
    playhead: () => run((h) => h.playhead()),
    /** Shows the current tab's map in the preview. */
    showMap: () => run((h) => h.showMap()),
  };
}

/** @typedef {ReturnType<typeof driver>} Driver */

// Pauses the page's faked clock where it stands (a page opened with `clock: true`). The clock
// runs with real time until then, and can only be paused at a time still to come: the margin
// covers the round trips in between, and jumping it fires nothing but what is due anyway.
/** @param {import('playwright-core').Page} page */
export async function pauseClock(page) {
  const now = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(now + 10000);
}
