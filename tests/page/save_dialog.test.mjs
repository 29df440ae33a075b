// Export on the desktop form: real Chromium against the real host (`notewright serve` with a
// private home holding a Steam library with Beat Saber). The save dialog's places, folders, new
// folders, the replace warning and its keys; saving a zip, installing into the game, refusals by
// the host; "Show in folder", "Change…" and the upload button.
//
// The host opens folders and web pages through xdg-open, which hands them to $BROWSER when there
// is no desktop session: a small script in its place writes down what it was given.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { artifacts, chooseFile, cli, launch, makeFixtureSong, newContext, openPage, run, serve, tempDir, waitForStatus } from './support.mjs';

const tmp = tempDir();
const song = join(tmp.dir, 'Notewright - Fixture Song.wav');
copyFileSync(makeFixtureSong(join(tmp.dir, 'fixture.wav')), song);
const opened = join(tmp.dir, 'opened.txt');
const opener = join(tmp.dir, 'browser.sh');
writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
chmodSync(opener, 0o755);
const desktopless = { BROWSER: opener, DISPLAY: '', WAYLAND_DISPLAY: '', DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent' };

const host = await serve(desktopless);
const levels = join(host.home, '.local/share/Steam/steamapps/common/Beat Saber/Beat Saber_Data/CustomLevels');
mkdirSync(levels, { recursive: true });
const documents = join(host.home, 'Documents');
const maps = join(documents, 'Notewright');
const zipName = 'Notewright - Fixture Song (Notewright).zip';

const browser = await launch();
const { page, errors, context, nw } = await openPage(browser, host.url);
const requests = [];
page.on('request', (r) => {
  const u = new URL(r.url());
  if (u.protocol === 'http:') requests.push({ method: r.method(), route: u.pathname.split('/').pop(), query: Object.fromEntries(u.searchParams) });
});
const missing = [];
page.on('response', (r) => {
  if (r.status() >= 400) missing.push(`${r.status()} ${new URL(r.url()).pathname}`);
});
await chooseFile(page, song);
assert.match(await waitForStatus(page, /^Analyzed in|^Could not/), /^Analyzed in/);
await nw.coverReady();

const locked = [];
// A test that fails half-way leaves no dialog open for the next one.
test.afterEach(async () => {
  if (await page.isVisible('#fb')) await page.click('#fbCancel');
});
test.after(async () => {
  for (const dir of locked) unlock(dir);
  await context.close();
  await browser.close();
  await host.stop();
  tmp.remove();
});

// A folder that refuses new files even to root: immutable where the file system allows it.
function lock(dir) {
  if (process.getuid() === 0) execFileSync('chattr', ['+i', dir]);
  else chmodSync(dir, 0o555);
  locked.push(dir);
}
function unlock(dir) {
  if (process.getuid() === 0) execFileSync('chattr', ['-i', dir]);
  else chmodSync(dir, 0o755);
}

function formatSize(bytes) {
  return bytes > 1048576 ? `${(bytes / 1048576).toFixed(1)} MB` : `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

// What the dialog shows.
function dialog() {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    // An element's text, after the name of its drawn icon in brackets.
    const shown = (e) => {
      const icon = e.querySelector('svg[data-icon]');
      if (!icon) return e.textContent;
      return e.textContent ? `[${icon.dataset.icon}] ${e.textContent}` : `[${icon.dataset.icon}]`;
    };
    const name = $('fbName');
    return {
      open: !$('fb').classList.contains('hidden'),
      title: $('fbTitle').textContent,
      path: $('fbPath').value,
      name: name.value,
      nameShown: !name.classList.contains('hidden'),
      saveLabel: $('fbSave').textContent,
      nameSelected: document.activeElement === name && name.selectionStart === 0 && name.selectionEnd === name.value.length,
      up: !$('fbUp').disabled,
      msg: $('fbMsg').textContent,
      msgClass: $('fbMsg').className,
      side: [...$('fbSide').children].map((e) => (e.tagName === 'BUTTON' ? [shown(e), e.className, e.title] : [e.textContent, e.className])),
      list: [...$('fbList').children].map((e) => (e.children.length ? [...e.children].map(shown) : [e.textContent]).concat(e.className)),
    };
  });
}

// Opens the dialog with a click and waits for its first listing.
async function openDialog(button = '#exportBtn') {
  await page.click(button);
  await page.waitForFunction(() => !document.getElementById('fb').classList.contains('hidden'));
  await listed();
}

async function listed() {
  await page.waitForFunction(() => document.getElementById('fbMsg').textContent !== 'Opening…');
}

async function exported() {
  await page.waitForFunction(
    () =>
      /^(Saved|Installed in Beat Saber: |Export failed: )/.test(document.getElementById('status2').textContent) &&
      !document.getElementById('exportBtn').disabled,
    null,
    { timeout: 300000 },
  );
  return page.textContent('#status2');
}

// Only whole lines count: the opener's file exists, empty, a moment before its line is written.
function wholeLines() {
  return existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').slice(0, -1) : [];
}

async function openedLines(n) {
  const end = Date.now() + 15000;
  while (Date.now() < end) {
    const lines = wholeLines();
    if (lines.length >= n) return lines;
    await new Promise((r) => setTimeout(r, 100));
  }
  return wholeLines();
}

// Shows a folder in the open dialog by typing its path.
async function goTo(path) {
  await page.fill('#fbPath', path);
  await page.press('#fbPath', 'Enter');
  await page.waitForFunction((p) => document.getElementById('fbPath').value === p, path);
  await listed();
}

const savesSoFar = () => requests.filter((r) => r.route === 'save').length;

test('the dialog lists Places, Beat Saber and Drives and saves the zip into a folder; "Show in folder" reveals it', async () => {
  assert.equal(await page.textContent('#saveToPath'), maps, 'the save folder starts as the first place');
  assert.equal(await page.textContent('#status2'), '');
  await openDialog();
  const d = await dialog();
  assert.equal(d.title, 'Save map');
  assert.equal(d.name, zipName);
  assert.ok(d.nameSelected, 'the name is focused and selected');
  assert.equal(d.path, maps);
  assert.ok(d.up);
  assert.deepEqual(d.side, [
    ['Places', 'grp'],
    ['[folder] Notewright maps', 'on', maps],
    ['[folder] Documents', '', documents],
    ['[folder] Desktop', '', join(host.home, 'Desktop')],
    ['[folder] Downloads', '', join(host.home, 'Downloads')],
    ['Beat Saber', 'grp'],
    ['[game] Beat Saber (install)', 'game', levels],
    ['Drives', 'grp'],
    ...d.side.slice(8).map(([text, cls, title]) => {
      assert.equal(text, `[drive] ${title}`);
      return [text, cls, title];
    }),
  ]);
  assert.ok(d.side.length > 8, 'at least one drive');
  assert.deepEqual(d.list, [['Empty folder — saving here is fine.', 'fb-empty']]);
  assert.equal(d.msg, '');
  await page.screenshot({ path: join(artifacts, 'save_dialog_places.png') });

  await page.click('#fbSave');
  assert.equal((await dialog()).open, false);
  const status = await exported();
  const zip = join(maps, zipName);
  const m = /^Saved (.+) — (\d+\.\d) MB · \d+\.\d\d s lead-in added so the grid lands on whole beats Show in folder$/.exec(status);
  assert.ok(m, status);
  assert.equal(m[1], zip);
  assert.equal(m[2], (statSync(zip).size / 1048576).toFixed(1));
  run('unzip', ['-tq', zip]);
  assert.match(run(cli, ['check', zip]), /Expert\+ .* clean/);
  assert.deepEqual(readdirSync(maps), [zipName]);
  const save = requests.filter((r) => r.route === 'save').at(-1);
  // Nothing of that name was there: a level that appears meanwhile is not replaced unasked.
  assert.deepEqual(save, { method: 'POST', route: 'save', query: { dir: maps, name: zipName, overwrite: '0' } });
  assert.equal(JSON.parse(readFileSync(join(host.dataDir, 'config.json'), 'utf8')).lastDir, maps);
  assert.equal(await page.textContent('#saveToPath'), maps);

  const url = page.url();
  await page.click('#status2 a');
  // With a closing "/": the opener can only take it for a folder.
  assert.deepEqual(await openedLines(1), [`${maps}/`], 'the folder holding the zip is opened');
  assert.deepEqual(
    requests.filter((r) => r.route === 'reveal').map((r) => r.query),
    [{ path: zip }],
  );
  assert.equal(page.url(), url, 'the link does not navigate');
  await page.screenshot({ path: join(artifacts, 'save_dialog_saved.png'), fullPage: true });
});

test('a listed zip typed in another case shows the replace warning, and saving replaces it', async () => {
  await openDialog();
  const zip = join(maps, zipName);
  let d = await dialog();
  assert.deepEqual(d.list, [['[zip]', zipName, formatSize(statSync(zip).size), 'fb-item file']]);
  assert.equal(d.msg, `“${zipName}” already exists here — Save will replace it.`);
  for (const [typed, shown] of [
    ['notewright - FIXTURE song (notewright)', 'notewright - FIXTURE song (notewright).zip'],
    ['  NOTEWRIGHT - Fixture Song (Notewright).ZIP ', 'NOTEWRIGHT - Fixture Song (Notewright).ZIP'],
  ]) {
    await page.fill('#fbName', typed);
    d = await dialog();
    assert.equal(d.msg, `“${shown}” already exists here — Save will replace it.`);
    assert.equal(d.msgClass, 'fb-msg warn');
  }
  await page.screenshot({ path: join(artifacts, 'save_dialog_replace.png') });
  await page.fill('#fbName', 'Another Name');
  assert.equal((await dialog()).msg, '');
  // A click on the file takes its name.
  await page.click('#fbList .fb-item.file');
  d = await dialog();
  assert.equal(d.name, zipName);
  assert.equal(d.list[0].at(-1), 'fb-item file sel');
  assert.equal(d.msgClass, 'fb-msg warn');

  const before = statSync(zip).mtimeMs;
  await page.press('#fbName', 'Enter');
  assert.match(await exported(), /^Saved /);
  assert.ok(statSync(zip).mtimeMs > before, 'the zip was replaced');
  assert.deepEqual(readdirSync(maps), [zipName], 'nothing else was left');
});

test('an empty name is refused; the characters a file name cannot hold become "_"', async () => {
  const folder = join(host.home, 'Names');
  mkdirSync(folder);
  await openDialog();
  await goTo(folder);
  await page.fill('#fbName', '   ');
  await page.click('#fbSave');
  const d = await dialog();
  assert.equal(d.open, true, 'the dialog stays');
  assert.equal(d.msg, 'Give the file a name.');
  assert.equal(d.msgClass, 'fb-msg err');
  await page.fill('#fbName', ' A/B: "Mix"?.Zip ');
  await page.click('#fbSave');
  assert.match(await exported(), /^Saved .*\/Names\/A_B_ _Mix__\.Zip — /);
  assert.equal(requests.filter((r) => r.route === 'save').at(-1).query.name, 'A_B_ _Mix__.Zip');
  assert.deepEqual(readdirSync(folder), ['A_B_ _Mix__.Zip']);
});

test('saving into the game\'s custom-levels folder installs the level unpacked, under the name without ".zip"', async () => {
  await openDialog();
  await page.click('#fbSide button.game');
  await page.waitForFunction((p) => document.getElementById('fbPath').value === p, levels);
  let d = await dialog();
  assert.equal(d.msg, 'Beat Saber folder: the map is installed unzipped, ready to play in-game.');
  assert.equal(d.msgClass, 'fb-msg game');
  assert.deepEqual(
    d.side.find((s) => s[2] === levels),
    ['[game] Beat Saber (install)', 'game on', levels],
  );
  await page.fill('#fbName', 'Fixture Install');
  d = await dialog();
  assert.equal(d.msgClass, 'fb-msg game');
  await page.screenshot({ path: join(artifacts, 'save_dialog_game.png') });
  await page.click('#fbSave');
  const status = await exported();
  const installed = join(levels, 'Fixture Install');
  assert.match(status, new RegExp(`^Installed in Beat Saber: ${installed.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')} — \\d+\\.\\d MB · .* Show in folder$`));
  assert.deepEqual(requests.filter((r) => r.route === 'save').at(-1).query, { dir: levels, name: 'Fixture Install', overwrite: '0' });
  assert.deepEqual(readdirSync(levels), ['Fixture Install']);
  assert.deepEqual(readdirSync(installed).sort(), [
    'ExpertPlusStandard.dat',
    'ExpertStandard.dat',
    'HardStandard.dat',
    'Info.dat',
    'NormalStandard.dat',
    'cover.jpg',
    'song.egg',
  ]);
  assert.equal(await page.textContent('#saveToPath'), levels);

  // The proposed name goes as it is: the host drops its ".zip" for the level's folder.
  await openDialog();
  assert.deepEqual((await dialog()).list, [['[map]', 'Fixture Install', 'map', 'fb-item']]);
  await page.click('#fbSave');
  assert.match(await exported(), /^Installed in Beat Saber: .*\/Notewright - Fixture Song \(Notewright\) — /);
  assert.equal(requests.filter((r) => r.route === 'save').at(-1).query.name, zipName);
  assert.deepEqual(readdirSync(levels).sort(), ['Fixture Install', 'Notewright - Fixture Song (Notewright)']);

  // The same level again: the dialog warns that it is already in the game, and Save replaces it
  // in one step.
  await openDialog();
  await page.waitForFunction(() => document.getElementById('fbMsg').classList.contains('warn'));
  d = await dialog();
  assert.equal(d.msg, '“Notewright - Fixture Song (Notewright)” is already in Beat Saber — Save will replace it.');
  await page.screenshot({ path: join(artifacts, 'save_dialog_install_warning.png') });
  await page.fill('#fbName', 'Another Level');
  await page.waitForFunction(() => document.getElementById('fbMsg').classList.contains('game'));
  await page.fill('#fbName', zipName);
  await page.waitForFunction(() => document.getElementById('fbMsg').classList.contains('warn'));
  await page.click('#fbSave');
  assert.match(await exported(), /^Installed in Beat Saber: .*\/Notewright - Fixture Song \(Notewright\) — /);
  assert.deepEqual(requests.filter((r) => r.route === 'save').at(-1).query, { dir: levels, name: zipName, overwrite: '1' });
  assert.deepEqual(readdirSync(levels).sort(), ['Fixture Install', 'Notewright - Fixture Song (Notewright)']);
});

test('new folder: Escape drops only the new folder, a second Escape closes the dialog; Enter makes and opens it', async () => {
  const saves = savesSoFar();
  const status = await page.textContent('#status2');
  await openDialog();
  await page.click('#fbSide button[title="' + maps + '"]');
  await page.waitForFunction((p) => document.getElementById('fbPath').value === p, maps);
  await listed();

  await page.click('#fbNew');
  const field = await page.evaluate(() => {
    const input = document.querySelector('#fbList .fb-new input');
    return input && [input.value, document.activeElement === input, input.selectionEnd - input.selectionStart, input.parentElement.className];
  });
  assert.deepEqual(field, ['New folder', true, 'New folder'.length, 'fb-item sel fb-new']);
  await page.keyboard.press('Escape');
  await listed();
  let d = await dialog();
  assert.equal(d.open, true, 'the first Escape leaves the dialog open');
  assert.equal(await page.$('#fbList .fb-new'), null);
  assert.deepEqual(readdirSync(maps), [zipName]);
  await page.keyboard.press('Escape');
  assert.equal((await dialog()).open, false, 'the second Escape closes it');
  assert.equal(await page.textContent('#status2'), status, 'a closed dialog exports nothing');
  assert.equal(await page.isEnabled('#exportBtn'), true);

  await openDialog();
  await goTo(maps);
  await page.click('#fbNew');
  await page.keyboard.type('Set 1');
  await page.keyboard.press('Enter');
  await page.waitForFunction((p) => document.getElementById('fbPath').value === p, join(maps, 'Set 1'));
  await listed();
  assert.ok(statSync(join(maps, 'Set 1')).isDirectory());
  assert.deepEqual((await dialog()).list, [['Empty folder — saving here is fine.', 'fb-empty']]);

  await page.click('#fbUp');
  await page.waitForFunction((p) => document.getElementById('fbPath').value === p, maps);
  await listed();
  d = await dialog();
  assert.deepEqual(
    d.list.map((r) => r.slice(0, 2)),
    [
      ['[folder]', 'Set 1'],
      ['[zip]', zipName],
    ],
  );
  await page.click('#fbNew');
  await page.keyboard.type('Set 1');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('fbMsg').className === 'fb-msg err');
  d = await dialog();
  assert.equal(d.msg, 'Couldn’t make the folder: a folder with that name already exists');
  assert.deepEqual(
    d.list.map((r) => r[1]),
    ['Set 1', zipName],
    'the folder is listed again',
  );

  // Leaving the field makes the folder too.
  await page.click('#fbNew');
  await page.keyboard.type('Set 2');
  await page.click('#fbName');
  await page.waitForFunction((p) => document.getElementById('fbPath').value === p, join(maps, 'Set 2'));
  assert.ok(statSync(join(maps, 'Set 2')).isDirectory());

  await page.click('#fbCancel');
  assert.equal((await dialog()).open, false);
  assert.equal(savesSoFar(), saves, 'nothing was saved');
});

test('a folder the host cannot list shows why and keeps the previous listing', async () => {
  await openDialog();
  const before = await dialog();
  for (const [path, reason] of [
    [join(host.home, 'no such folder'), 'No such file or directory'],
    [join(maps, zipName), 'Not a directory'],
  ]) {
    await page.fill('#fbPath', `  ${path} `);
    await page.press('#fbPath', 'Enter');
    await page.waitForFunction(() => document.getElementById('fbMsg').className === 'fb-msg err');
    const d = await dialog();
    assert.equal(d.msg, `Can’t open that folder: open ${path}: ${reason}`);
    assert.equal(d.path, before.path, 'the path field shows the folder on show');
    assert.deepEqual(d.list, before.list);
    assert.equal(d.open, true);
  }
  // A press on the backdrop closes the dialog; one inside it does not.
  await page.click('#fbTitle');
  assert.equal((await dialog()).open, true);
  await page.mouse.click(5, 5);
  assert.equal((await dialog()).open, false);
});

test('a name that appears after the dialog showed the folder is asked about before it is replaced', async () => {
  for (const [folder, accept] of [
    ['Race lost', false],
    ['Race won', true],
  ]) {
    const dir = join(host.home, folder);
    mkdirSync(dir);
    await openDialog();
    await goTo(dir);
    assert.equal((await dialog()).msg, '', 'nothing there yet');
    // Another window saves the same name meanwhile.
    writeFileSync(join(dir, zipName), 'another save');
    const asked = [];
    page.once('dialog', (d) => {
      asked.push(d.message());
      void (accept ? d.accept() : d.dismiss());
    });
    await page.click('#fbSave');
    const status = await exported();
    assert.deepEqual(asked, [`“${join(dir, zipName)}” appeared there after you chose the folder (another save?). Replace it?`]);
    if (accept) {
      assert.match(status, /^Saved /);
      assert.notEqual(readFileSync(join(dir, zipName), 'utf8'), 'another save');
    } else {
      assert.equal(status, `Export failed: “${join(dir, zipName)}” is there already — nothing was saved`);
      assert.equal(readFileSync(join(dir, zipName), 'utf8'), 'another save');
    }
    assert.deepEqual(readdirSync(dir), [zipName]);
  }
});

test('a folder typed while the dialog opens wins over the listing it started with', async () => {
  const typed = join(host.home, 'Typed');
  mkdirSync(typed);
  // The start folder's listing comes late, after the user typed.
  let release;
  const held = new Promise((r) => (release = r));
  let first = true;
  await page.route(/\/fs\/list\?/, async (route) => {
    if (first) {
      first = false;
      await held;
    }
    await route.continue();
  });
  await page.click('#exportBtn');
  await page.waitForFunction(() => !document.getElementById('fb').classList.contains('hidden'));
  await page.fill('#fbPath', typed);
  release();
  await page.waitForFunction(() => document.getElementById('fbMsg').textContent !== 'Opening…');
  assert.equal((await dialog()).path, typed, 'the typed text stays');
  await page.press('#fbPath', 'Enter');
  await page.waitForFunction((p) => document.getElementById('fbPath').value === p && document.getElementById('fbMsg').textContent !== 'Opening…', typed);
  assert.deepEqual((await dialog()).list, [['Empty folder — saving here is fine.', 'fb-empty']]);
  await page.unroute(/\/fs\/list\?/);
});

test('a save the host refuses says "Export failed", leaves nothing behind and enables the button again', async () => {
  const readOnly = join(host.home, 'Read-only');
  mkdirSync(readOnly);
  lock(readOnly);
  await openDialog();
  await goTo(readOnly);
  await page.click('#fbSave');
  const status = await exported();
  assert.match(status, /^Export failed: open .*Read-only\/Notewright - Fixture Song \(Notewright\)\.zip: (Operation not permitted|Permission denied)$/);
  assert.deepEqual(readdirSync(readOnly), [], 'nothing half-written');
  assert.equal(await page.isEnabled('#exportBtn'), true);
  assert.equal(await page.isHidden('#prog2'), true);
  assert.equal(await page.$('#status2 a'), null);
  const log = readFileSync(join(host.dataDir, 'notewright.log'), 'utf8');
  assert.match(log, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d export: Error: open .*Read-only/m);
});

test('"Change…" sets the save folder without saving; the next export opens there', async () => {
  const saves = savesSoFar();
  const status = await page.textContent('#status2');
  await openDialog('#saveToBtn');
  let d = await dialog();
  assert.equal(d.title, 'Choose save folder');
  // Only a folder is chosen: no name field, and the button says so.
  assert.deepEqual([d.nameShown, d.saveLabel], [false, 'Use this folder']);
  await page.click(`#fbSide button[title="${documents}"]`);
  await page.waitForFunction((p) => document.getElementById('fbPath').value === p, documents);
  await listed();
  await page.click('#fbSave');
  assert.equal((await dialog()).open, false);
  assert.equal(await page.textContent('#saveToPath'), documents);
  assert.equal(await page.getAttribute('#saveToPath', 'title'), documents);
  // An export would have begun on the click, its button disabled and its status shown, before
  // the page's next task.
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  assert.equal(await page.isEnabled('#exportBtn'), true, 'no export began');
  assert.equal(savesSoFar(), saves, 'nothing was saved');
  assert.equal(await page.textContent('#status2'), status);
  assert.deepEqual(readdirSync(documents), ['Notewright']);

  await openDialog();
  d = await dialog();
  assert.equal(d.title, 'Save map');
  assert.equal(d.path, documents);
  assert.deepEqual([d.nameShown, d.saveLabel], [true, 'Save here'], 'a save names its file again');
  await page.click('#fbCancel');
});

test("the upload button asks the host to open BeatSaver's upload page", async () => {
  const before = (await openedLines(0)).length;
  await page.click('#bsBtn');
  const lines = await openedLines(before + 1);
  assert.equal(lines.at(-1), 'https://beatsaver.com/upload');
  assert.deepEqual(
    requests.filter((r) => r.route === 'open').map((r) => r.query),
    [{ url: 'https://beatsaver.com/upload' }],
  );
  // No request of the page went unanswered, and the console stayed clean.
  assert.deepEqual(missing, []);
  assert.deepEqual(errors, []);
});

test('when the places cannot be loaded the export says so and encodes nothing', async () => {
  // A host that ends while the page's first request for the places is on its way: the request
  // really fails, and so does the one the export makes.
  const gone = await serve(desktopless);
  const ctx = await newContext(browser, { viewport: { width: 1440, height: 1000 } });
  let held;
  const first = new Promise((resolve) => {
    ctx.route('**/fs/places', (route) => {
      if (held) return route.continue();
      held = route;
      resolve();
    });
  });
  const p = await ctx.newPage();
  await p.goto(gone.url);
  await p.waitForFunction(() => document.documentElement.dataset.ready === '1');
  await first;
  await gone.stop();
  await held.continue();
  await chooseFile(p, song);
  await p.waitForFunction(() => /^Analyzed in/.test(document.getElementById('status').textContent), null, { timeout: 120000 });
  assert.equal(await p.textContent('#saveToPath'), '—');
  await p.click('#exportBtn');
  await p.waitForFunction(() => document.getElementById('status2').textContent !== '');
  assert.match(await p.textContent('#status2'), /^Couldn’t open the save browser: \S/);
  assert.equal(await p.isHidden('#fb'), true);
  assert.equal(await p.isEnabled('#exportBtn'), true);
  assert.equal(await p.isHidden('#prog2'), true);
  await ctx.close();
});
