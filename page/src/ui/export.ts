// The export: the current maps become a finished level zip. The page asks for a target first (on
// the desktop its own save dialog, in a browser the save-file picker or a download), has the
// worker encode the song to Ogg Vorbis with the lead-in, lets the core build the level package,
// and saves it: through the host's "save" route, which writes the zip or installs the level into
// the game, or through the picked file or a download.
import type { LevelSet } from '../../wasm/core';
import { localStamp } from '../../wasm/core';
import type { MapRecord } from '../records';
import type { App } from './app';
import { drawCover } from './cover';
import { el, showError, showProgress, throttledProgress } from './dom';
import { fetchJson, hostLog, isDesktop, query } from './host';
import { type DesktopTarget, SaveDialog } from './save_dialog';
import { beatSaverUploadUrl } from './settings';
import { generationOptions, rememberExportName, rememberSaveDir } from './changes';

// The browser's save target: the proposed name, and the picked file when the picker was used.
export interface BrowserTarget {
  name: string;
  handle?: FileSystemFileHandle;
}

interface SaveReply {
  ok: boolean;
  error?: string;
  path?: string;
  installed?: boolean;
  exists?: boolean;
}

function errorText(e: unknown): string {
  return (e as Error)?.message ?? String(e);
}

function errorDetail(e: unknown): string {
  const err = e as Error | undefined;
  return err?.stack || err?.message || String(e);
}

// A 4-minute song is some 10 million samples a channel: they are copied a slice per task so
// that the page keeps drawing meanwhile.
const copySliceSamples = 1 << 20;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export async function copyChannel(buffer: AudioBuffer, channel: number): Promise<Float32Array<ArrayBuffer>> {
  const out = new Float32Array(buffer.length);
  for (let s = 0; s < buffer.length; s += copySliceSamples) {
    if (s > 0) await nextTask();
    buffer.copyFromChannel(out.subarray(s, Math.min(buffer.length, s + copySliceSamples)), channel, s);
  }
  return out;
}

type SavePicker = (options: { suggestedName: string; types: { description: string; accept: Record<string, string[]> }[] }) => Promise<FileSystemFileHandle>;

// The browser's save-file picker when there is one; without it (or when it fails for another
// reason than the user's cancel) the zip downloads under the proposed name.
export async function pickSaveFile(name: string): Promise<BrowserTarget | null> {
  const picker = (window as unknown as { showSaveFilePicker?: SavePicker }).showSaveFilePicker;
  if (typeof picker !== 'function') return { name };
  try {
    const handle = await picker.call(window, {
      suggestedName: name,
      types: [{ description: 'Beat Saber map', accept: { 'application/zip': ['.zip'] } }],
    });
    return { name, handle };
  } catch (e) {
    if ((e as DOMException)?.name === 'AbortError') return null;
    return { name };
  }
}

// Writes through the picked file (the browser commits it whole on close) or starts a download.
export async function writeSaveFile(target: BrowserTarget, bytes: Uint8Array): Promise<string> {
  if (target.handle) {
    const stream = await target.handle.createWritable();
    try {
      await stream.write(bytes as Uint8Array<ArrayBuffer>);
      await stream.close();
    } catch (e) {
      await stream.abort().catch(() => undefined);
      throw e;
    }
    return target.handle.name;
  }
  const url = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'application/zip' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = target.name;
  a.style.display = 'none';
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 30000);
  return target.name;
}

// The host takes levels of up to this size; a larger body is refused before it is read, which
// the browser would report only as a failed fetch.
const hostSaveLimit = 200 * 1048576;
export const tooLargeForHost = 'the level is larger than 200 MiB — nothing was saved';

// Asks whether to replace a level of that name that appeared after the dialog showed the folder.
export type AskReplace = (path: string) => boolean;
const askReplace: AskReplace = (path) => window.confirm(`“${path}” appeared there after you chose the folder (another save?). Replace it?`);

export async function saveViaHost(target: DesktopTarget, bytes: Uint8Array, ask: AskReplace = askReplace): Promise<SaveReply> {
  if (bytes.length > hostSaveLimit) throw new Error(tooLargeForHost);
  const send = (overwrite: boolean) =>
    fetchJson<SaveReply>(`save?${query({ dir: target.dir, name: target.name, overwrite: overwrite ? '1' : '0' })}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/zip' },
      body: bytes as Uint8Array<ArrayBuffer>,
    });
  let reply = await send(target.replace);
  if (!reply.ok && reply.exists) {
    if (!ask(reply.path ?? target.name)) throw new Error(`“${reply.path ?? target.name}” is there already — nothing was saved`);
    reply = await send(true);
  }
  if (!reply.ok) throw new Error(reply.error || 'save failed');
  return reply;
}

function revealLink(location: string): HTMLAnchorElement {
  const a = document.createElement('a');
  a.href = '#';
  a.textContent = 'Show in folder';
  a.addEventListener('click', (e) => {
    e.preventDefault();
    // The host answers nothing when the folder was shown, and why not when it could not be.
    fetch(`reveal?${query({ path: location })}`)
      .then(async (r) => {
        if (r.status === 204) return;
        const reply = (await r.json().catch(() => null)) as { ok?: boolean; error?: string } | null;
        throw new Error(reply?.error || (await r.text().catch(() => '')) || `${r.status}`);
      })
      .catch((err: unknown) => {
        hostLog(`reveal: ${(err as Error)?.message ?? err}`);
        showError('prog2', `Couldn’t show the folder: ${(err as Error)?.message ?? err}`);
      });
  });
  return a;
}

export class Exporter {
  private running = false;
  private readonly unwire: (() => void)[] = [];

  constructor(
    private readonly app: App,
    private readonly dialog: SaveDialog | null,
  ) {}

  attach(): this {
    const on = (id: string, handler: () => void) => {
      const target = el(id);
      target.addEventListener('click', handler);
      this.unwire.push(() => target.removeEventListener('click', handler));
    };
    on('exportBtn', () => void this.exportLevel());
    on('bsBtn', () => this.openUpload());
    if (this.dialog) {
      on('saveToBtn', () => void this.changeSaveFolder());
      this.dialog.showSaveTo();
      this.dialog.loadPlaces().catch((e: unknown) => hostLog(`places: ${errorText(e)}`));
    }
    return this;
  }

  dispose(): void {
    for (const off of this.unwire.splice(0)) off();
  }

  async exportLevel(): Promise<void> {
    const { S, core, worker } = this.app;
    if (!S.shown.maps || S.song.mode !== 'gen' || !S.song.A || !S.song.buffer || this.running) return;
    const analysis = S.song.A;
    this.running = true;
    try {
      const title = S.song.details.title.trim();
      const artist = S.song.details.artist.trim();
      const mapper = S.song.details.mapper.trim() || 'Notewright';
      const name = core.zipName(title, artist, mapper);
      rememberExportName(this.app, name);

      let target: DesktopTarget | BrowserTarget | null;
      try {
        target = this.dialog ? await this.dialog.chooseSaveTarget(name) : await pickSaveFile(name);
      } catch (e) {
        hostLog(`picker: ${errorDetail(e)}`);
        showError('prog2', `Couldn’t open the save browser: ${errorText(e)}`);
        return;
      }
      if (!target) return;

      const button = el<HTMLButtonElement>('exportBtn');
      button.disabled = true;
      try {
        const maps = S.shown.maps;
        const names = core.constants.difficulties.map((d) => d.name).filter((n) => maps[n]);
        const leadTime = S.shown.leadTime;
        const { pad } = core.beatTiming(leadTime);

        const buffer = S.song.buffer;
        showProgress('prog2', 0, 'Encoding audio to Ogg Vorbis…');
        const left = await copyChannel(buffer, 0);
        const right = await copyChannel(buffer, buffer.numberOfChannels > 1 ? 1 : 0);
        const report = throttledProgress((f, text) => showProgress('prog2', f, text));
        const reply = await worker.call(
          { kind: 'encode', channels: [left, right], sampleRate: buffer.sampleRate, pad },
          [left.buffer, right.buffer],
          (stage, p) => report(0.95 * p, `${stage}…`),
        );
        // A new analysis that finished meanwhile changed the beat grid the lead-in was made for.
        if (S.song.A !== analysis || S.song.buffer !== buffer) throw new Error('the song was analysed again meanwhile — export again');

        const sets: LevelSet[] = [{ characteristic: 'Standard', maps: this.mapsInStyle('flow', names) }];
        if (el<HTMLInputElement>('expPunch').checked) {
          sets.push({ characteristic: 'NoArrows', maps: this.mapsInStyle('punch', names) });
        }
        if (!S.song.coverBlob) await drawCover(this.app);
        const cover = S.song.coverBlob ? new Uint8Array(await S.song.coverBlob.arrayBuffer()) : new Uint8Array(0);
        const game = S.game;
        const details = {
          title,
          artist,
          mapper,
          environment: game.environment,
          previewLength: game.previewLength,
          ...(game.previewStart === null ? {} : { previewStart: game.previewStart }),
        };
        const zip = core.buildLevelPackage(details, sets, leadTime, reply.bytes, cover, localStamp(new Date()));

        showProgress('prog2', 0.98, 'Saving…');
        let location: string;
        let installed = false;
        if ('dir' in target) {
          const saved = await saveViaHost(target, zip);
          location = saved.path ?? target.name;
          installed = !!saved.installed;
        } else {
          location = await writeSaveFile(target, zip);
        }
        showProgress('prog2', null, core.savedText(installed ? 'Installed in Beat Saber:' : 'Saved', location, zip.length, pad));
        if (isDesktop) el('status2').append(' ', revealLink(location));
      } catch (e) {
        hostLog(`export: ${errorDetail(e)}`);
        showError('prog2', `Export failed: ${errorText(e)}`);
      } finally {
        button.disabled = false;
      }
    } finally {
      this.running = false;
    }
  }

  // The current maps when they are in that style already; otherwise the same difficulties made
  // again with the same options in that style.
  private mapsInStyle(style: 'flow' | 'punch', names: string[]): MapRecord[] {
    const { S, core } = this.app;
    const maps = S.shown.maps!;
    if (S.mapping.style === style) return names.map((n) => maps[n]!);
    const made = core.generate(names, { ...generationOptions(S.mapping), style }, S.song.A!.sections).maps;
    return names.map((n) => made[n]!).filter(Boolean);
  }

  private openUpload(): void {
    if (isDesktop) {
      fetch(`open?${query({ url: beatSaverUploadUrl })}`).catch(() => undefined);
    } else {
      window.open(beatSaverUploadUrl, '_blank', 'noopener,noreferrer');
    }
  }

  private async changeSaveFolder(): Promise<void> {
    if (!this.dialog) return;
    let target: DesktopTarget | null;
    try {
      target = await this.dialog.chooseSaveTarget(this.app.S.prefs.lastName || 'map.zip', 'Choose save folder', true);
    } catch (e) {
      hostLog(`picker: ${errorDetail(e)}`);
      showError('prog2', `Couldn’t open the save browser: ${errorText(e)}`);
      return;
    }
    if (!target) return;
    this.dialog.showSaveTo();
  }
}

// The export panel and, on the desktop, the save dialog, wired for the page's life.
export function wireExport(app: App): () => void {
  const dialog = isDesktop ? new SaveDialog(app.S.prefs, (dir) => rememberSaveDir(app, dir)).attach() : null;
  const exporter = new Exporter(app, dialog).attach();
  return () => {
    exporter.dispose();
    dialog?.dispose();
  };
}
